// Entry points of the fuzz targets. Each takes one input of arbitrary bytes,
// runs the code under test on it from a clean state and stops the process
// (abort) when the code misbehaves: a crash, a sanitizer report or a broken
// invariant. libFuzzer calls them through LLVMFuzzerTestOneInput; the corpus
// replay test and morvane_fuzz_replay call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::fuzz {

// The input is a file: the PE probe, the import, export, overlay and
// certificate readers, the measurement of every histogram, the drawing of
// the images and the export file names of its sections.
int FuzzAnalysis(const std::uint8_t* data, std::size_t size);
// The input is an argument list split at zero bytes: the program's parameter
// definitions, the parse, the queries and the usage listing.
int FuzzParameters(const std::uint8_t* data, std::size_t size);
// The input is an update hand-over file: the trusted read and the line
// reader over it.
int FuzzHandOver(const std::uint8_t* data, std::size_t size);

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
  const char* name;  // also the name of its corpus folder
  FuzzEntry entry;
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"analysis", &FuzzAnalysis},
    {"params", &FuzzParameters},
    {"handover", &FuzzHandOver},
};

// Names the input being run, for the message of a failed check.
void SetFuzzInputName(const std::string& name);

// Stops the process with a message naming `what` and the current input
// when `ok` is false. Used for invariants the code under test must keep.
void FuzzCheck(bool ok, const char* what);

}  // namespace morvane::fuzz
