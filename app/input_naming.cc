#include "app/input_naming.h"

#include <string_view>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace morvane {
namespace {

constexpr std::string_view kName = "{name}";
constexpr std::string_view kPath = "{path}";

std::string FlatPath(std::string path) {
  for (char& c : path) {
    if (IsFolderSeparator(c)) c = '_';
  }
  return path;
}

}  // namespace

bool SavePatternHasPlaceholder(const std::string& pattern) {
  return pattern.find(kName) != std::string::npos || pattern.find(kPath) != std::string::npos;
}

std::string ExpandSavePattern(const std::string& pattern, const std::string& input) {
  const std::string_view text = pattern;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, kName.size()) == kName) {
      out += LastPathComponent(input);
      i += kName.size();
    } else if (text.substr(i, kPath.size()) == kPath) {
      out += FlatPath(input);
      i += kPath.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string InputErrorLine(const std::string& input, const std::string& what, int error_code) {
  return "morvane: " + input + ": " + what + ": " + SystemErrorText(error_code);
}

std::string InputProblemLine(const std::string& input, const std::string& text) {
  return "morvane: " + input + ": " + text;
}

}  // namespace morvane
