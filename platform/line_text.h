// Names put into a line of text that a person or a script reads line by
// line: an error line, a warning. A name comes from the command line or the
// file system and may hold any byte, a line feed or a terminal's escape
// character included; written as it is, it could end the line early, start
// a second one that looks like another message, or steer the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// `name` with every byte that ends or steers a line written as "\xHH" (two
// lower-case hex digits): the C0 control characters 0x00-0x1F, DEL 0x7F,
// and the UTF-8 forms of the C1 control characters U+0080-U+009F and of
// the line and paragraph separators U+2028 and U+2029, byte by byte. So a
// name is always one line, and the line shows it unchanged when it holds
// none of these.
//
// The form can be undone: replace every "\x" followed by two hex digits by
// the byte they give. For that, a backslash of the name that is followed by
// "x" and two hex digits is written "\x5c" as well; every other backslash
// stays as it is, so folder separators and "\\?\" prefixes read as usual.
inline std::string OneLineName(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto byte_at = [&](std::size_t i) -> unsigned char {
    return i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
  };
  const auto is_hex = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  std::string out;
  out.reserve(name.size());
  const auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char b = byte_at(i);
    std::size_t run = 0;  // bytes of a sequence to escape, starting here
    if (b < 0x20 || b == 0x7F) {
      run = 1;
    } else if (b == 0xC2 && byte_at(i + 1) >= 0x80 && byte_at(i + 1) <= 0x9F) {
      run = 2;  // U+0080-U+009F
    } else if (b == 0xE2 && byte_at(i + 1) == 0x80 && (byte_at(i + 2) == 0xA8 || byte_at(i + 2) == 0xA9)) {
      run = 3;  // U+2028, U+2029
    } else if (b == '\\' && byte_at(i + 1) == 'x' && is_hex(byte_at(i + 2)) && is_hex(byte_at(i + 3))) {
      run = 1;
    }
    if (run == 0) {
      out += static_cast<char>(b);
      continue;
    }
    for (std::size_t k = 0; k < run; ++k) escape(byte_at(i + k));
    i += run - 1;
  }
  return out;
}

}  // namespace morvane
