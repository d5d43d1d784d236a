// The logarithms behind the numbers and the pictures: the entropy (log2)
// and the logarithmic bar scale (ln). The C libraries of the two builds
// (glibc on Linux, MinGW-w64's on Windows) round their log and log2
// differently in the last bit now and then, which would make the same file
// print a different entropy, or draw a bar one pixel off at an exact half,
// depending on the build. These are computed here instead, by the same
// code in both builds, with nothing but IEEE double additions,
// multiplications and divisions, so both give the same doubles.
#pragma once

namespace morvane {

// ln(x), within 1 ulp of the exact value. NaN for x < 0 or NaN, -inf for 0,
// +inf for +inf; ln(1) = 0.
double NaturalLog(double x);

// log2(x), within 1 ulp of the exact value; exact for powers of two. The
// same special values as NaturalLog.
double BinaryLog(double x);

}  // namespace morvane
