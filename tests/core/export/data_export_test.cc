#include "core/export/data_export.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/count/entropy.h"
#include "core/render/text_codec.h"

namespace morvane {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(JsonStringTest, EscapesWhatJsonRequiresAndWritesUtf8) {
  const struct {
    std::u32string text;
    std::string json;
  } cases[] = {
      {U".text", R"(".text")"},
      {U"", R"("")"},
      {U"a\"b\\c/d", R"("a\"b\\c/d")"},
      {std::u32string(U"\0\x01\b\t\n\f\r\x1f\x7f", 9), R"("\u0000\u0001\b\t\n\f\r\u001f)" "\x7f\""},
      {U"\u20AC\u0178\u0081", "\"\xE2\x82\xAC\xC5\xB8\xC2\x81\""},
      {U"\U0001F600", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    const std::string json = JsonString(c.text);
    EXPECT_EQ(json, c.json);
    // And a strict parser reads the same text back.
    std::string utf8 = Json::parse(json).get<std::string>();
    EXPECT_EQ(utf8, EncodeUtf8(c.text));
  }
}

HistogramPlan Plan(HistogramKind kind, std::u32string caption, std::int64_t offset, std::int64_t size,
                   std::int64_t percent, const ByteCounts* counts) {
  HistogramPlan plan;
  plan.kind = kind;
  plan.caption = std::move(caption);
  plan.offset = offset;
  plan.size = size;
  plan.percent = percent;
  plan.has_data = counts != nullptr;
  if (counts) plan.counts = *counts;
  return plan;
}

TEST(HistogramsJsonTest, TheWholeDocumentOfASmallPe) {
  ByteCounts file{};
  file['M'] = 1;
  file['Z'] = 1;
  file[0] = 2;
  ByteCounts text{};
  text[0x90] = 3;
  FileAnalysis analysis;
  analysis.path = "dir/a.exe";
  analysis.size = 4;
  analysis.is_pe = true;
  analysis.sha256 = std::string(64, 'f');
  analysis.header.machine = 0x14C;
  analysis.header.timestamp = 0xFFFFFFFFu;
  analysis.header.entry_point = 0x1001;
  analysis.entry_section = 2;
  analysis.pe_signature = true;
  analysis.header.file_characteristics = 0x2022;
  analysis.header.number_of_sections = 2;
  analysis.header.pointer_to_symbol_table = 0;
  analysis.header.number_of_symbols = 0;
  analysis.header.magic = 0x20B;
  analysis.header.image_base = 0x140000000;
  analysis.header.size_of_image = 0x3000;
  analysis.header.size_of_headers = 0x400;
  analysis.header.checksum = 0xABCDEF;
  analysis.header.subsystem = 3;
  analysis.header.dll_characteristics = 0x160;
  analysis.imports = PeImports{{{"KERNEL32.dll", {{"ExitProcess", std::nullopt}, {"", 17}}}, {"caf\xE9.dll", {}}},
                               "0123456789abcdef0123456789abcdef"};
  analysis.exports = PeExports{"a.exe", {{1, "f", std::nullopt}, {3, std::nullopt, "NTDLL.X"}}};
  analysis.overlay = DataRange{2, 2};
  analysis.overlay_counts[0] = 2;
  analysis.certificate = DataRange{3, 1};
  analysis.plans = {
      Plan(HistogramKind::kFile, U"a.exe", 0, 4, 100, &file),
      Plan(HistogramKind::kSection, U".bss", -5, 0, 0, nullptr),
      Plan(HistogramKind::kSection, U".text", 1, 3, 75, &text),
  };
  analysis.plans[1].virtual_address = 0x2000;
  analysis.plans[1].virtual_size = 0x10;
  analysis.plans[1].characteristics = 0xC0000080u;
  analysis.plans[1].full_name = U".bss";
  analysis.plans[2].virtual_address = 0x1000;
  analysis.plans[2].virtual_size = 0;
  analysis.plans[2].characteristics = 0x60000020u;
  analysis.plans[2].full_name = U".text$mn\u00e9";
  analysis.profile.emplace();
  analysis.profile->window = 256;
  analysis.profile->entropy = {1.5};
  analysis.profile->byte_entropy[0] = 3;  // row 0: nibbles 0x0 and 0x4 (M, Z)
  analysis.profile->byte_entropy[4] = 1;
  std::string counts_file, counts_text, counts_overlay = "2", byte_entropy = "3,0,0,0,1";
  for (int i = 5; i < 256; ++i) byte_entropy += ",0";
  for (int v = 0; v < 256; ++v) {
    counts_file += (v ? "," : "") + std::to_string(file[static_cast<std::size_t>(v)]);
    counts_text += (v ? "," : "") + std::to_string(text[static_cast<std::size_t>(v)]);
    if (v > 0) counts_overlay += ",0";
  }
  // chi-square = 256 x sum(count^2) / n - n: 256 x 6 / 4 - 4 = 380 for the
  // file, 256 x 9 / 3 - 3 = 765 for .text, 256 x 4 / 2 - 2 = 510 for the
  // overlay.
  EXPECT_EQ(HistogramsJson(analysis),
            "{\n"
            "  \"file\": \"a.exe\",\n"
            "  \"size\": 4,\n"
            "  \"pe\": true,\n"
            "  \"pe_signature\": true,\n"
            "  \"path\": \"dir/a.exe\",\n"
            "  \"sha256\": \"" + std::string(64, 'f') + "\",\n"
            "  \"machine\": 332,\n"
            "  \"timestamp\": 4294967295,\n"
            "  \"entry_point\": 4097,\n"
            "  \"entry_section\": 2,\n"
            "  \"file_characteristics\": 8226,\n"
            "  \"number_of_sections\": 2,\n"
            "  \"pointer_to_symbol_table\": 0,\n"
            "  \"number_of_symbols\": 0,\n"
            "  \"magic\": 523,\n"
            "  \"image_base\": 5368709120,\n"
            "  \"size_of_image\": 12288,\n"
            "  \"size_of_headers\": 1024,\n"
            "  \"checksum\": 11259375,\n"
            "  \"subsystem\": 3,\n"
            "  \"dll_characteristics\": 352,\n"
            "  \"imports\": [{\"dll\": \"KERNEL32.dll\", \"functions\": [\"ExitProcess\", \"ord17\"]}, "
            "{\"dll\": \"caf\xC3\xA9.dll\", \"functions\": []}],\n"
            "  \"imphash\": \"0123456789abcdef0123456789abcdef\",\n"
            "  \"exports\": {\"name\": \"a.exe\", \"functions\": [{\"ordinal\": 1, \"name\": \"f\", \"forwarder\": null}, "
            "{\"ordinal\": 3, \"name\": null, \"forwarder\": \"NTDLL.X\"}]},\n"
            "  \"overlay\": {\"offset\": 2, \"size\": 2, \"entropy\": 0, \"chi_square\": 510, \"counts\": [" +
                counts_overlay + "]},\n"
            "  \"certificate\": {\"offset\": 3, \"size\": 1},\n"
            "  \"histograms\": [\n"
            "    {\"number\": 0, \"kind\": \"file\", \"name\": \"a.exe\", \"offset\": 0, \"size\": 4, \"percent\": 100, "
            "\"entropy\": 1.5, \"chi_square\": 380, \"counts\": [" + counts_file + "]},\n"
            "    {\"number\": 1, \"kind\": \"section\", \"name\": \".bss\", \"offset\": -5, \"size\": 0, \"percent\": 0, "
            "\"entropy\": null, \"chi_square\": null, \"virtual_address\": 8192, \"virtual_size\": 16, \"characteristics\": 3221225600, "
            "\"full_name\": \".bss\", \"counts\": null},\n"
            "    {\"number\": 2, \"kind\": \"section\", \"name\": \".text\", \"offset\": 1, \"size\": 3, \"percent\": 75, "
            "\"entropy\": 0, \"chi_square\": 765, \"virtual_address\": 4096, \"virtual_size\": 0, \"characteristics\": 1610612768, "
            "\"full_name\": \".text$mn\xC3\xA9\", \"counts\": [" + counts_text + "]}\n"
            "  ],\n"
            "  \"entropy_profile\": {\"window\": 256, \"entropy\": [1.5]},\n"
            "  \"byte_entropy\": [" + byte_entropy + "]\n"
            "}\n");
  // One line: the same keys and values without line breaks.
  const std::string line = HistogramsJson(analysis, JsonLayout::kOneLine);
  EXPECT_EQ(line.substr(line.rfind("]}], ")),
            "]}], \"entropy_profile\": {\"window\": 256, \"entropy\": [1.5]}, \"byte_entropy\": [" + byte_entropy + "]}");
}

// The bound holds for the largest text each part can give: the widest
// numbers, names of control characters (six bytes each as JSON), a path
// that is not UTF-8 (its bytes in hex as well), and for an empty analysis.
TEST(HistogramsJsonTest, TheBoundIsNeverBelowTheDocument) {
  ByteCounts widest{};
  widest.fill(~std::uint64_t{0});
  FileAnalysis analysis;
  analysis.path = std::string(300, '\x01') + std::string(300, '\xFF');
  analysis.size = std::numeric_limits<std::int64_t>::min();
  analysis.is_pe = true;
  analysis.sha256 = std::string(64, 'f');
  analysis.header.machine = 0xFFFF;
  analysis.header.timestamp = 0xFFFFFFFFu;
  analysis.header.entry_point = 0xFFFFFFFFu;
  analysis.entry_section = ~std::size_t{0};
  HistogramPlan section = Plan(HistogramKind::kSection, std::u32string(8, U'\x1f'), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), &widest);
  section.full_name = std::u32string(4096, U'\x1f');
  section.virtual_address = section.virtual_size = section.characteristics = 0xFFFFFFFFu;
  analysis.plans = {Plan(HistogramKind::kFile, std::u32string(600, U'\x1f'), 0, 1, 100, &widest)};
  for (int i = 0; i < 99; ++i) analysis.plans.push_back(section);
  for (const std::size_t plans : {std::size_t{0}, std::size_t{1}, analysis.plans.size()}) {
    FileAnalysis part = analysis;
    part.plans.resize(plans);
    for (const JsonLayout layout : {JsonLayout::kIndented, JsonLayout::kOneLine}) {
      const std::string text = HistogramsJson(part, layout);
      EXPECT_LE(text.size(), HistogramsJsonBound(part)) << plans;
      // Not so loose that it says nothing: within twice the largest text.
      if (plans == analysis.plans.size()) {
        EXPECT_GT(2 * text.size(), HistogramsJsonBound(part));
      }
    }
  }
}

TEST(HistogramsJsonTest, ParsesStrictlyWithKeysInOrderAndEntropyReadsBackExactly) {
  ByteCounts counts{};
  for (std::size_t v = 0; v < 256; ++v) counts[v] = v * v + 1;
  counts[7] = std::uint64_t{1} << 53;  // above what a double holds exactly
  FileAnalysis analysis;
  analysis.size = 77;
  analysis.plans = {Plan(HistogramKind::kFile, U"x\"y", 0, 77, 100, &counts),
                    Plan(HistogramKind::kRest, U"***REST***", -3, 9, 12, &counts)};
  const std::string text = HistogramsJson(analysis);
  const Json doc = Json::parse(text);  // throws on anything RFC 8259 does not allow
  const std::vector<std::string> null_when_not_pe = {
      "sha256",        "machine",           "timestamp",          "entry_point",          "entry_section",
      "file_characteristics", "number_of_sections", "pointer_to_symbol_table", "number_of_symbols", "magic",
      "image_base",    "size_of_image",     "size_of_headers",    "checksum",             "subsystem",
      "dll_characteristics",  "imports",     "imphash",            "exports",              "overlay",
      "certificate"};
  std::vector<std::string> keys = {"file", "size", "pe", "pe_signature", "path"};
  keys.insert(keys.end(), null_when_not_pe.begin(), null_when_not_pe.end());
  keys.insert(keys.end(), {"histograms", "entropy_profile", "byte_entropy"});
  EXPECT_EQ(Keys(doc), keys);
  EXPECT_EQ(doc["file"], "x\"y");
  EXPECT_EQ(doc["pe"], false);
  EXPECT_EQ(doc["pe_signature"], false);
  // Not PE and no digest or profile asked for: every header field is null.
  for (const std::string& key : null_when_not_pe) EXPECT_TRUE(doc[key].is_null()) << key;
  for (const char* key : {"entropy_profile", "byte_entropy"}) EXPECT_TRUE(doc[key].is_null()) << key;
  ASSERT_EQ(doc["histograms"].size(), 2u);
  for (const Json& h : doc["histograms"]) {
    EXPECT_EQ(Keys(h), (std::vector<std::string>{"number", "kind", "name", "offset", "size", "percent", "entropy",
                                                 "chi_square", "counts"}));
    ASSERT_EQ(h["counts"].size(), 256u);
    for (std::size_t v = 0; v < 256; ++v) EXPECT_EQ(h["counts"][v].get<std::uint64_t>(), counts[v]) << v;
    EXPECT_EQ(h["entropy"].get<double>(), ByteEntropy(counts));
    EXPECT_EQ(h["chi_square"].get<double>(), ByteChiSquare(counts));
  }
  EXPECT_EQ(doc["histograms"][1]["offset"], -3);
  EXPECT_EQ(doc["histograms"][1]["kind"], "rest");
  // Shortest round-trip form: the entropy's text is no longer than needed.
  const auto at = text.find("\"entropy\": ") + 11;
  const std::string written = text.substr(at, text.find(',', at) - at);
  char shortest[64];
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, ByteEntropy(counts)).ptr;
  EXPECT_EQ(written, std::string(shortest, end));
}

}  // namespace
}  // namespace morvane
