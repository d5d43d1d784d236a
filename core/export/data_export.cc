/*
 * Turns one finished analysis into a single JSON text by appending to one string from top to
 * bottom, so the order of the statements is the order of the keys. Small append helpers write
 * numbers, optional values, count arrays and the import and export tables, and text of varying
 * content goes through the JSON string escaper after being decoded to code points. A separate
 * function adds up an upper limit for the same document without building it. The two are tied only
 * by arithmetic: a key, array or longer text added to the writer must also fit the allowances of
 * the bound.
 */
#include "core/export/data_export.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "core/count/entropy.h"
#include "core/render/text_codec.h"

namespace morvane {
namespace {

void AppendInteger(std::string& out, std::int64_t value) { out += std::to_string(value); }

// Tests presence, not value: a stored 0 is written as 0, and only an empty optional becomes null.
template <typename T>
void AppendOptional(std::string& out, const std::optional<T>& value) {
  if (value) {
    out += std::to_string(*value);
  } else {
    out += "null";
  }
}

// The shortest text that reads back as the same double.
void AppendDouble(std::string& out, double value) {
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // the conversion cannot run out of room and its error code is not looked at. to_chars adds no
  // terminator, hence the append up to result.ptr.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// Two lower-case hex digits per byte.
std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    // Without the cast, a platform with signed char would read 0xE9 as -23, and the shift would
    // give a negative index into the digits. As unsigned it splits into 14 and 9, giving "e9".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// The position in the array is the byte value, so zero counts are written too and none may be
// skipped.
void AppendCounts(std::string& out, const ByteCounts& counts) {
  out += '[';
  for (std::size_t v = 0; v < counts.size(); ++v) {
    if (v > 0) out += ',';
    out += std::to_string(counts[v]);
  }
  out += ']';
}

// A name as stored in the file (8-bit), as JSON text.
std::string JsonName(const std::string& bytes) { return JsonString(DecodeDisplayName(bytes)); }

// The null is written without quotes, which keeps a missing name apart from an empty one, written
// as "".
std::string JsonOptionalName(const std::optional<std::string>& bytes) { return bytes ? JsonName(*bytes) : "null"; }

// An analysis without import data gives null, while one whose library list is empty gives [].
void AppendImports(std::string& out, const std::optional<PeImports>& imports) {
  if (!imports) {
    out += "null";
    return;
  }
  out += '[';
  bool first = true;
  for (const ImportedLibrary& library : imports->libraries) {
    out += first ? "" : ", ";
    first = false;
    out += "{\"dll\": " + JsonName(library.dll) + ", \"functions\": [";
    for (std::size_t i = 0; i < library.functions.size(); ++i) {
      const ImportedFunction& function = library.functions[i];
      if (i > 0) out += ", ";
      // An ordinal takes precedence over the name: ordinal 17 becomes the string "ord17", so the
      // array holds strings only.
      out += function.ordinal ? "\"ord" + std::to_string(*function.ordinal) + "\"" : JsonName(function.name);
    }
    out += "]}";
  }
  out += ']';
}

// Each function keeps its numeric ordinal, with null for a name or forwarder it lacks, so entries
// without a name still appear.
void AppendExports(std::string& out, const std::optional<PeExports>& exports) {
  if (!exports) {
    out += "null";
    return;
  }
  out += "{\"name\": " + JsonOptionalName(exports->name) + ", \"functions\": [";
  for (std::size_t i = 0; i < exports->functions.size(); ++i) {
    const ExportedFunction& function = exports->functions[i];
    if (i > 0) out += ", ";
    out += "{\"ordinal\": " + std::to_string(function.ordinal) + ", \"name\": " + JsonOptionalName(function.name) +
           ", \"forwarder\": " + JsonOptionalName(function.forwarder) + "}";
  }
  out += "]}";
}

}  // namespace

std::string JsonString(std::u32string_view text) {
  const std::string utf8 = EncodeUtf8(text);
  std::string out = "\"";
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast keeps the bytes of multi-byte UTF-8 out of this branch: é is C3 A9, both
        // negative as signed char and so below 0x20. They are copied unchanged, which JSON allows.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::size_t HistogramsJsonBound(const FileAnalysis& analysis) {
  // A code point is at most 6 bytes as JSON ("\u001f"), a byte of a path
  // at most one code point; a count or another integer at most 20 digits
  // and a sign, an entropy at most 24 characters. The fixed text of the
  // document (keys, punctuation, line breaks and indentation) is well
  // within 4 KiB, that of one histogram, an import, an export within 512
  // bytes, that of an entropy point within 32.
  constexpr std::size_t kCharacter = 6;
  // 256 entries of 20 digits, a sign and a comma: 5632 bytes.
  constexpr std::size_t kCounts = 256 * 22;
  // The 64 covers the hex digits of the SHA-256. Each path byte counts 6 for the escaped text and
  // 2 more for the hex copy in "path_bytes".
  std::size_t bytes = 4096 + 64 + (kCharacter + 2) * analysis.path.size() + kCounts;  // the overlay's counts
  if (!analysis.plans.empty()) bytes += kCharacter * analysis.plans[0].caption.size();  // "file"
  for (const HistogramPlan& h : analysis.plans) {
    bytes += 512 + kCounts + kCharacter * (h.caption.size() + h.full_name.size());
  }
  if (analysis.imports) {
    for (const ImportedLibrary& library : analysis.imports->libraries) {
      bytes += 512 + kCharacter * library.dll.size();
      // The 32 also covers an import by ordinal, whose name may be empty: quotes, "ord", up to 20
      // digits and the separator come to 27.
      for (const ImportedFunction& function : library.functions) bytes += 32 + kCharacter * function.name.size();
    }
    bytes += analysis.imports->imphash.size();
  }
  if (analysis.exports) {
    if (analysis.exports->name) bytes += kCharacter * analysis.exports->name->size();
    for (const ExportedFunction& function : analysis.exports->functions) {
      bytes += 512 + kCharacter * (function.name ? function.name->size() : 0) +
               kCharacter * (function.forwarder ? function.forwarder->size() : 0);
    }
  }
  // The profile fills two arrays: the entropy points, at most 24 characters and a comma each, and
  // the "byte_entropy" numbers, for which the second term stands.
  if (analysis.profile) bytes += 32 * analysis.profile->entropy.size() + kCounts;
  return bytes;
}

std::string HistogramsJson(const FileAnalysis& analysis, JsonLayout layout) {
  const bool indented = layout == JsonLayout::kIndented;
  // The line break and indentation before a key or an element: none on one
  // line, where a comma is followed by one space instead.
  const std::string top = indented ? "\n  " : "";
  const std::string next = indented ? ",\n  " : ", ";
  const std::string element = indented ? "\n    " : "";
  const std::string next_element = indented ? ",\n    " : ", ";
  const std::u32string_view file = analysis.plans.empty() ? std::u32string_view() : analysis.plans[0].caption;
  std::string out = "{" + top + "\"file\": " + JsonString(file) + next + "\"size\": ";
  AppendInteger(out, analysis.size);
  out += next + "\"pe\": ";
  out += analysis.is_pe ? "true" : "false";
  out += next + "\"pe_signature\": ";
  out += analysis.pe_signature ? "true" : "false";
  out += next + "\"path\": " + JsonString(DecodeDisplayName(analysis.path));
  // A name that is not UTF-8 is shown as Windows-1252 text, which another
  // name may equal: its exact bytes tell the two apart.
  if (!IsUtf8(analysis.path)) out += next + "\"path_bytes\": \"" + HexBytes(analysis.path) + "\"";
  out += next + "\"sha256\": ";
  out += analysis.sha256.empty() ? "null" : "\"" + analysis.sha256 + "\"";
  out += next + "\"machine\": ";
  AppendOptional(out, analysis.header.machine);
  out += next + "\"timestamp\": ";
  AppendOptional(out, analysis.header.timestamp);
  out += next + "\"entry_point\": ";
  AppendOptional(out, analysis.header.entry_point);
  out += next + "\"entry_section\": ";
  AppendOptional(out, analysis.entry_section);
  const PeHeaderFields& header = analysis.header;
  // Widening every field to one optional type lets a single loop print them all; an empty field
  // stays empty and comes out as null. The table's order is the order of the keys.
  const std::pair<const char*, std::optional<std::uint64_t>> fields[] = {
      {"file_characteristics", header.file_characteristics},
      {"number_of_sections", header.number_of_sections},
      {"pointer_to_symbol_table", header.pointer_to_symbol_table},
      {"number_of_symbols", header.number_of_symbols},
      {"magic", header.magic},
      {"image_base", header.image_base},
      {"size_of_image", header.size_of_image},
      {"size_of_headers", header.size_of_headers},
      {"checksum", header.checksum},
      {"subsystem", header.subsystem},
      {"dll_characteristics", header.dll_characteristics},
  };
  for (const auto& [key, value] : fields) {
    out += next + "\"" + key + "\": ";
    AppendOptional(out, value);
  }
  out += next + "\"imports\": ";
  AppendImports(out, analysis.imports);
  out += next + "\"imphash\": ";
  out += analysis.imports ? "\"" + analysis.imports->imphash + "\"" : "null";
  out += next + "\"exports\": ";
  AppendExports(out, analysis.exports);
  out += next + "\"overlay\": ";
  if (analysis.overlay) {
    out += "{\"offset\": " + std::to_string(analysis.overlay->offset) + ", \"size\": " +
           std::to_string(analysis.overlay->size) + ", \"entropy\": ";
    // Entropy and chi-square are worked out here from the counts, so they agree with the "counts"
    // array in the same object.
    AppendDouble(out, ByteEntropy(analysis.overlay_counts));
    out += ", \"chi_square\": ";
    AppendDouble(out, ByteChiSquare(analysis.overlay_counts));
    out += ", \"counts\": ";
    AppendCounts(out, analysis.overlay_counts);
    out += '}';
  } else {
    out += "null";
  }
  out += next + "\"certificate\": ";
  if (analysis.certificate) {
    out += "{\"offset\": " + std::to_string(analysis.certificate->offset) + ", \"size\": " +
           std::to_string(analysis.certificate->size) + "}";
  } else {
    out += "null";
  }
  out += next + "\"histograms\": [";
  for (std::size_t i = 0; i < analysis.plans.size(); ++i) {
    const HistogramPlan& h = analysis.plans[i];
    out += (i == 0 ? element : next_element) + "{\"number\": ";
    // The number is the index in the plans, the same one the image export puts in section file
    // names: plan 3, if a section, is number 3 here and ".sec03." there.
    AppendInteger(out, static_cast<std::int64_t>(i));
    out += ", \"kind\": \"";
    out += HistogramKindName(h.kind);
    out += "\", \"name\": " + JsonString(h.caption) + ", \"offset\": ";
    AppendInteger(out, h.offset);
    out += ", \"size\": ";
    AppendInteger(out, h.size);
    out += ", \"percent\": ";
    AppendInteger(out, h.percent);
    out += ", \"entropy\": ";
    // Without data, entropy, chi-square and counts are all null, but the keys stay, so a reader
    // can tell "no data" from counts of zero.
    if (h.has_data) {
      AppendDouble(out, ByteEntropy(h.counts));
      out += ", \"chi_square\": ";
      AppendDouble(out, ByteChiSquare(h.counts));
    } else {
      out += "null, \"chi_square\": null";
    }
    // These four keys exist only for sections; other kinds leave them out instead of writing null.
    if (h.kind == HistogramKind::kSection) {
      out += ", \"virtual_address\": " + std::to_string(h.virtual_address);
      out += ", \"virtual_size\": " + std::to_string(h.virtual_size);
      out += ", \"characteristics\": " + std::to_string(h.characteristics);
      out += ", \"full_name\": " + JsonString(h.full_name);
    }
    if (h.has_data) {
      out += ", \"counts\": ";
      AppendCounts(out, h.counts);
      out += '}';
    } else {
      out += ", \"counts\": null}";
    }
  }
  // The closing bracket gets its own line only after at least one element, so an empty list stays
  // "[]".
  if (indented && !analysis.plans.empty()) out += "\n  ";
  out += "]" + next + "\"entropy_profile\": ";
  if (analysis.profile) {
    out += "{\"window\": ";
    AppendInteger(out, analysis.profile->window);
    out += ", \"entropy\": [";
    for (std::size_t i = 0; i < analysis.profile->entropy.size(); ++i) {
      if (i > 0) out += ',';
      AppendDouble(out, analysis.profile->entropy[i]);
    }
    out += "]}";
  } else {
    out += "null";
  }
  out += next + "\"byte_entropy\": ";
  // Depends on the same profile as "entropy_profile", so the two keys are null together.
  if (analysis.profile) {
    out += '[';
    for (std::size_t i = 0; i < analysis.profile->byte_entropy.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(analysis.profile->byte_entropy[i]);
    }
    out += ']';
  } else {
    out += "null";
  }
  // Only the indented layout ends with a line break; the one-line form contains none at all, since
  // breaks inside strings are escaped.
  out += indented ? "\n}\n" : "}";
  return out;
}

// The returned words are the "kind" values in the document, so changing one changes the output
// format. The switch has no default, which lets compilers warn about an enumerator without a case;
// the last return serves values outside the listed ones.
const char* HistogramKindName(HistogramKind kind) {
  switch (kind) {
    case HistogramKind::kFile: return "file";
    case HistogramKind::kSection: return "section";
    case HistogramKind::kRest: return "rest";
  }
  return "file";
}

}  // namespace morvane
