// Small text helpers shared by the framework's sources.
#pragma once

#include <string>

namespace morvane::params_detail {

// Drops spaces (only spaces) from both ends.
inline std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// "{n}", the key of the n-th unnamed parameter.
inline std::string UnnamedKey(long long number) {
  std::string key = std::to_string(number);
  key.insert(key.begin(), '{');
  key.push_back('}');
  return key;
}

}  // namespace morvane::params_detail
