/*
 * Checks the JSON text of an analysis in two ways: byte for byte against a document written out by
 * hand, and through a separate parser that must read the same values back. Analyses are filled in
 * directly, with Plan building each histogram, so no input file is read. The exact comparison
 * fixes layout, spacing and number forms, while the parsed one covers key order, nulls and large
 * counts. Expected entropies in the parsed test come from ByteEntropy, so that test checks how the
 * number is written, not the formula.
 */
#include "core/export/data_export.h"

#include <gtest/gtest.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/count/entropy.h"
#include "core/render/text_codec.h"

namespace morvane {
namespace {

using Json = nlohmann::ordered_json;

// The order is that of the document because ordered_json keeps keys as they were inserted; the
// default json type would sort them and hide a misplaced key.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The control character case gives its length, 9, because the text starts with a NUL that would
// otherwise end it. Slash, 0x7F and U+0081 are expected unescaped, and U+1F600 as four UTF-8
// bytes, not as a surrogate pair.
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

// A null `counts` makes a plan without data, which the JSON shows as null for both entropy and
// counts. Section-only fields are left for the caller to set.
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
  // Four bytes with shares 1/4, 1/4 and 1/2 give an entropy of 0.5 + 0.5 + 0.5 = 1.5. The
  // section's three equal bytes give 0, written without a decimal point.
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
  // The largest 32-bit value must come out as 4294967295; a signed conversion on the way would
  // print -1.
  analysis.header.timestamp = 0xFFFFFFFFu;
  analysis.header.entry_point = 0x1001;
  analysis.entry_section = 2;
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
  // Differs from the caption, so a mix-up of "name" and "full_name" shows. The é must appear as
  // the bytes C3 A9.
  analysis.plans[2].full_name = U".text$mn\u00e9";
  std::string counts_file, counts_text;
  // The comma goes before every value but the first, giving 256 numbers without spaces or a
  // trailing comma.
  for (int v = 0; v < 256; ++v) {
    counts_file += (v ? "," : "") + std::to_string(file[static_cast<std::size_t>(v)]);
    counts_text += (v ? "," : "") + std::to_string(text[static_cast<std::size_t>(v)]);
  }
  EXPECT_EQ(HistogramsJson(analysis),
            "{\n"
            "  \"file\": \"a.exe\",\n"
            "  \"size\": 4,\n"
            "  \"pe\": true,\n"
            "  \"path\": \"dir/a.exe\",\n"
            "  \"sha256\": \"" + std::string(64, 'f') + "\",\n"
            "  \"machine\": 332,\n"
            "  \"timestamp\": 4294967295,\n"
            "  \"entry_point\": 4097,\n"
            "  \"entry_section\": 2,\n"
            "  \"histograms\": [\n"
            "    {\"number\": 0, \"kind\": \"file\", \"name\": \"a.exe\", \"offset\": 0, \"size\": 4, \"percent\": 100, "
            "\"entropy\": 1.5, \"counts\": [" + counts_file + "]},\n"
            "    {\"number\": 1, \"kind\": \"section\", \"name\": \".bss\", \"offset\": -5, \"size\": 0, \"percent\": 0, "
            "\"entropy\": null, \"virtual_address\": 8192, \"virtual_size\": 16, \"characteristics\": 3221225600, "
            "\"full_name\": \".bss\", \"counts\": null},\n"
            "    {\"number\": 2, \"kind\": \"section\", \"name\": \".text\", \"offset\": 1, \"size\": 3, \"percent\": 75, "
            "\"entropy\": 0, \"virtual_address\": 4096, \"virtual_size\": 0, \"characteristics\": 1610612768, "
            "\"full_name\": \".text$mn\xC3\xA9\", \"counts\": [" + counts_text + "]}\n"
            "  ]\n"
            "}\n");
}

TEST(HistogramsJsonTest, ParsesStrictlyWithKeysInOrderAndEntropyReadsBackExactly) {
  ByteCounts counts{};
  for (std::size_t v = 0; v < 256; ++v) counts[v] = v * v + 1;
  counts[7] = std::uint64_t{1} << 53;  // above what a double holds exactly
  FileAnalysis analysis;
  analysis.size = 77;
  // Neither size matches the sum of the counts, yet both entropies must equal ByteEntropy(counts),
  // so entropy has to follow from the counts alone.
  analysis.plans = {Plan(HistogramKind::kFile, U"x\"y", 0, 77, 100, &counts),
                    Plan(HistogramKind::kRest, U"***REST***", -3, 9, 12, &counts)};
  const std::string text = HistogramsJson(analysis);
  const Json doc = Json::parse(text);  // throws on anything RFC 8259 does not allow
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"file", "size", "pe", "path", "sha256", "machine", "timestamp",
                                                 "entry_point", "entry_section", "histograms"}));
  // No path is set here, so the name has to come from the first plan's caption.
  EXPECT_EQ(doc["file"], "x\"y");
  EXPECT_EQ(doc["pe"], false);
  // Not PE and no digest asked for: every header field is null.
  for (const char* key : {"sha256", "machine", "timestamp", "entry_point", "entry_section"}) {
    EXPECT_TRUE(doc[key].is_null()) << key;
  }
  ASSERT_EQ(doc["histograms"].size(), 2u);
  for (const Json& h : doc["histograms"]) {
    // The file and rest kinds carry none of the four section keys, not even as nulls.
    EXPECT_EQ(Keys(h), (std::vector<std::string>{"number", "kind", "name", "offset", "size", "percent", "entropy",
                                                 "counts"}));
    ASSERT_EQ(h["counts"].size(), 256u);
    for (std::size_t v = 0; v < 256; ++v) EXPECT_EQ(h["counts"][v].get<std::uint64_t>(), counts[v]) << v;
    // Exact equality is intended: a shortest round-trip text parses back to the very same double.
    EXPECT_EQ(h["entropy"].get<double>(), ByteEntropy(counts));
  }
  EXPECT_EQ(doc["histograms"][1]["offset"], -3);
  EXPECT_EQ(doc["histograms"][1]["kind"], "rest");
  // Shortest round-trip form: the entropy's text is no longer than needed.
  const auto at = text.find("\"entropy\": ") + 11;
  // Takes the first histogram's number, up to the comma before the next key; this relies on
  // entropy not being the last key.
  const std::string written = text.substr(at, text.find(',', at) - at);
  char shortest[64];
  // Without a precision, to_chars writes the fewest digits that read back exactly. It adds no
  // terminating NUL, so the end pointer marks the length.
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, ByteEntropy(counts)).ptr;
  EXPECT_EQ(written, std::string(shortest, end));
}

}  // namespace
}  // namespace morvane
