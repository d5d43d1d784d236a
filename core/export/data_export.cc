#include "core/export/data_export.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "core/count/entropy.h"
#include "core/render/text_codec.h"

namespace morvane {
namespace {

void AppendInteger(std::string& out, std::int64_t value) { out += std::to_string(value); }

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
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

const char* KindName(HistogramKind kind) {
  switch (kind) {
    case HistogramKind::kFile: return "file";
    case HistogramKind::kSection: return "section";
    case HistogramKind::kRest: return "rest";
  }
  return "file";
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
  out += next + "\"path\": " + JsonString(DecodeDisplayName(analysis.path));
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
  out += next + "\"histograms\": [";
  for (std::size_t i = 0; i < analysis.plans.size(); ++i) {
    const HistogramPlan& h = analysis.plans[i];
    out += (i == 0 ? element : next_element) + "{\"number\": ";
    AppendInteger(out, static_cast<std::int64_t>(i));
    out += ", \"kind\": \"";
    out += KindName(h.kind);
    out += "\", \"name\": " + JsonString(h.caption) + ", \"offset\": ";
    AppendInteger(out, h.offset);
    out += ", \"size\": ";
    AppendInteger(out, h.size);
    out += ", \"percent\": ";
    AppendInteger(out, h.percent);
    out += ", \"entropy\": ";
    if (h.has_data) {
      AppendDouble(out, ByteEntropy(h.counts));
    } else {
      out += "null";
    }
    if (h.kind == HistogramKind::kSection) {
      out += ", \"virtual_address\": " + std::to_string(h.virtual_address);
      out += ", \"virtual_size\": " + std::to_string(h.virtual_size);
      out += ", \"characteristics\": " + std::to_string(h.characteristics);
      out += ", \"full_name\": " + JsonString(h.full_name);
    }
    if (h.has_data) {
      out += ", \"counts\": [";
      for (std::size_t v = 0; v < h.counts.size(); ++v) {
        if (v > 0) out += ',';
        out += std::to_string(h.counts[v]);
      }
      out += "]}";
    } else {
      out += ", \"counts\": null}";
    }
  }
  if (!indented) {
    out += "]}";
  } else {
    out += analysis.plans.empty() ? "]\n}\n" : "\n  ]\n}\n";
  }
  return out;
}

}  // namespace morvane
