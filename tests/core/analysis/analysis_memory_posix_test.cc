// What an analysis is said to hold (AnalysisHeapBytes) against what the C
// library's heap gives for it, measured with mallinfo2: never less, and not
// far more, for analyses whose memory lies in different parts.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::Descriptor;
using test::PeImage;
using test::Sz;
using test::U16;
using test::U32;
using test::U64;

// Bytes in use in the heap: small blocks and blocks mapped on their own.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A PE32+ image importing `functions` distinct names of `length` bytes
// (and an ordinal) from each of `libraries` libraries with long names.
std::string ManyImports(std::size_t libraries, std::size_t functions, std::size_t length) {
  constexpr std::uint32_t kDescriptors = 0x1000;
  const std::uint32_t thunks = kDescriptors + static_cast<std::uint32_t>(20 * (libraries + 1) + 0x100);
  const std::uint32_t names = thunks + static_cast<std::uint32_t>(8 * (functions + 2) + 0x100);
  std::string table;
  std::string hint_names;
  std::string thunk_list;
  for (std::size_t f = 0; f < functions; ++f) {
    thunk_list += U64(names + hint_names.size());
    hint_names += U16(0) + Sz(std::string(length - 6, 'f') + std::to_string(100000 + f).substr(1));
  }
  thunk_list += U64((std::uint64_t{1} << 63) | 7) + U64(0);
  const auto dll_names = static_cast<std::uint32_t>(names + hint_names.size() + 0x100);
  std::string dlls;
  for (std::size_t l = 0; l < libraries; ++l) {
    table += Descriptor(thunks, static_cast<std::uint32_t>(dll_names + dlls.size()), 0);
    dlls += Sz("library-with-a-long-name-" + std::to_string(l) + ".dll");
  }
  table += std::string(20, '\0');
  return PeImage()
      .Directory(kImportDirectory, kDescriptors, static_cast<std::uint32_t>(table.size()))
      .At(kDescriptors, table)
      .At(thunks, thunk_list)
      .At(names, hint_names)
      .At(dll_names, dlls)
      .Bytes();
}

// A PE32+ image exporting `count` functions by name, every other one
// forwarded.
std::string ManyExports(std::size_t count) {
  constexpr std::uint32_t kDirectory = 0x1000;
  const auto n = static_cast<std::uint32_t>(count);
  const std::uint32_t addresses = kDirectory + 0x100;
  const std::uint32_t name_pointers = addresses + 4 * n;
  const std::uint32_t ordinals = name_pointers + 4 * n;
  const std::uint32_t strings = ordinals + 2 * n + 0x10;
  std::string text = Sz("exporting-library.dll");
  std::string address_table;
  std::string pointer_table;
  std::string ordinal_table;
  for (std::uint32_t i = 0; i < n; ++i) {
    pointer_table += U32(strings + static_cast<std::uint32_t>(text.size()));
    text += Sz("ExportedFunctionWithAName" + std::to_string(i));
    ordinal_table += U16(static_cast<std::uint16_t>(i));
    if (i % 2 == 0) {
      address_table += U32(strings + static_cast<std::uint32_t>(text.size()));  // inside the directory
      text += Sz("OTHERLIBRARY.ForwardedFunction" + std::to_string(i));
    } else {
      address_table += U32(0x900000 + i);
    }
  }
  const auto directory_size = static_cast<std::uint32_t>(strings + text.size() - kDirectory);
  const std::string directory = U32(0) + U32(0) + U16(0) + U16(0) + U32(strings) + U32(1) + U32(n) + U32(n) +
                                U32(addresses) + U32(name_pointers) + U32(ordinals);
  return PeImage()
      .Directory(kExportDirectory, kDirectory, directory_size)
      .At(kDirectory, directory)
      .At(addresses, address_table)
      .At(name_pointers, pointer_table)
      .At(ordinals, ordinal_table)
      .At(strings, text)
      .Bytes();
}

std::unique_ptr<FileAnalysis> Analyze(const std::string& bytes) {
  AnalyzeOptions options;
  options.sha256 = true;
  options.profile = true;
  options.threads = 1;
  auto analysis = std::make_unique<FileAnalysis>();
  EXPECT_EQ(AnalyzeBytes(bytes.data(), bytes.size(), "input.exe", options, analysis.get()), AnalyzeStatus::kOk);
  return analysis;
}

TEST(AnalysisMemory, TheEstimateCoversWhatTheHeapHoldsForAnAnalysis) {
  {
    // Only where the heap is glibc's own (not under a sanitizer's).
    const std::size_t before = HeapInUse();
    const auto block = std::make_unique<std::vector<char>>(std::size_t{1} << 20);
    if (HeapInUse() < before + (std::size_t{1} << 20)) GTEST_SKIP() << "mallinfo2 does not see this heap";
  }
  // Each with what shows the fixture holds what it is about.
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t parts;
    std::size_t (*count)(const FileAnalysis&);
  };
  const auto plans = [](const FileAnalysis& a) { return a.plans.size(); };
  const auto points = [](const FileAnalysis& a) { return a.profile ? a.profile->entropy.size() : 0; };
  const auto functions = [](const FileAnalysis& a) {
    std::size_t n = 0;
    if (a.imports) {
      for (const ImportedLibrary& library : a.imports->libraries) n += library.functions.size();
    }
    return n;
  };
  const auto exported = [](const FileAnalysis& a) { return a.exports ? a.exports->functions.size() : 0; };
  const Case cases[] = {
      {"a small executable", test::SamplePe(), 5, plans},
      {"98 sections", test::SamplePeWithSections(98), 100, plans},
      {"entropy profile of 1024 points", test::Filler(std::size_t{3} << 20, 7), 1024, points},
      {"10000 imports with long names", ManyImports(200, 50, 40), 200 * 51, functions},
      {"imports with names that fit inside their strings", ManyImports(50, 200, 10), 50 * 201, functions},
      {"4000 exports, half of them forwarded", ManyExports(4000), 4000, exported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Analyze(c.bytes);  // whatever is made once per process
    const std::size_t before = HeapInUse();
    const auto analysis = Analyze(c.bytes);
    const std::size_t held = HeapInUse() - before;
    ASSERT_EQ(c.count(*analysis), c.parts);
    const std::size_t estimate = AnalysisHeapBytes(*analysis);
    EXPECT_GE(estimate, held);
    EXPECT_LE(estimate, held + held / 2 + 4096);
  }
}

}  // namespace
}  // namespace morvane
