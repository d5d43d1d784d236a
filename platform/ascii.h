// ASCII case folding for command-line switches, parameter names and file
// endings. Bytes outside A-Z are left as they are, whatever the locale (the
// GUI toolkit sets one from the environment).
#pragma once

#include <string>

namespace morvane {

inline std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace morvane
