// The built program's peak memory on files whose sections claim more than
// fits, measured with GNU time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::BuildPe;
using test::PeLayout;
using test::TempDir;

constexpr std::uint32_t kTwoGiB = 0x7FFFFFFF;
constexpr const char* kGnuTime = "/usr/bin/time";

// Peak resident size in KiB of one run of the program with `args`, or -1
// when it did not end with exit code 0. GNU time measures it: the parent of
// the measured process must be small, since a process's peak includes the
// memory of the process it was forked from.
long PeakKiBOfRun(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-f", "%M", "-o", dir.File("peak.txt"), MORVANE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  const auto r = test::RunProcess(kGnuTime, all);
  if (r.exit_code != 0) return -1;
  return std::stol(test::ReadFileBytes(dir.File("peak.txt")));
}

// Sections that claim 2 GiB each are counted, not allocated: the run stays
// far below the size of one claim (also with the sanitizers' overhead).
TEST(OddFilesEndToEnd, TwoGiBClaimsAreNotHeldInMemory) {
  TempDir dir;
  PeLayout pe;
  for (std::uint32_t i = 0; i < 4; ++i) pe.sections.push_back({"big", kTwoGiB, 0x200 + i, "x"});
  const std::string input = dir.Write("big.exe", BuildPe(pe));
  if (!test::FileExists(kGnuTime)) GTEST_SKIP() << kGnuTime << " is missing (scripts/bootstrap installs it)";
  const long peak = PeakKiBOfRun(dir, {"-n", "-s", dir.File("o.bmp"), input});
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 100 * 1024) << "peak KiB";
}

}  // namespace
}  // namespace morvane
