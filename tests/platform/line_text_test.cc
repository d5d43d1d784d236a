#include "platform/line_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace morvane {
namespace {

// What a reader does to get the name back: every "\x" followed by two hex
// digits becomes the byte they give.
std::string Undo(const std::string& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(shown[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(shown[i + 3]))) {
      out += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += shown[i];
    }
  }
  return out;
}

// True when `text` holds nothing that ends or steers a line.
bool IsOneLine(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return false;
    }
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) return false;
  }
  return true;
}

TEST(OneLineNameTest, EscapesWhatEndsOrSteersALineAndNothingElse) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a.exe", "a.exe"},
      {"C:\\x\\new\\f.exe", "C:\\x\\new\\f.exe"},  // backslashes stay
      {"\\\\?\\C:\\a.dll", "\\\\?\\C:\\a.dll"},
      {"caf\xC3\xA9 \xFF.bin", "caf\xC3\xA9 \xFF.bin"},  // other bytes stay, UTF-8 or not
      {"x\nmorvane: a.exe: can't open", "x\\x0amorvane: a.exe: can't open"},
      {"\x1b[2J\r\t\x7f", "\\x1b[2J\\x0d\\x09\\x7f"},
      {"nel\xC2\x85 csi\xC2\x9B nbsp\xC2\xA0", "nel\\xc2\\x85 csi\\xc2\\x9b nbsp\xC2\xA0"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9 dash\xE2\x80\x94", "ls\\xe2\\x80\\xa8ps\\xe2\\x80\\xa9 dash\xE2\x80\x94"},
      // Text that would read as an escape is escaped itself.
      {"C:\\x0a\\f", "C:\\x5cx0a\\f"},
      {"\\xAB\\xg1\\x", "\\x5cxAB\\xg1\\x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneLineName(c.name), c.shown) << c.name;
    EXPECT_EQ(Undo(OneLineName(c.name)), c.name) << c.name;
  }
}

// Every name of up to four bytes from a set that holds each kind of byte
// above comes back whole and shows as one line.
TEST(OneLineNameTest, EveryShortNameComesBackAndIsOneLine) {
  static constexpr char kBytes[] = "\n\x1b\x7f\\xA0a\xC2\x85\x9F\xE2\x80\xA8\xFF";
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  std::vector<std::string> names{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : names) {
      if (static_cast<int>(name.size()) != length - 1) continue;
      for (const char c : alphabet) longer.push_back(name + c);
    }
    names.insert(names.end(), longer.begin(), longer.end());
  }
  for (const std::string& name : names) {
    const std::string shown = OneLineName(name);
    ASSERT_EQ(Undo(shown), name);
    ASSERT_TRUE(IsOneLine(shown)) << shown;
  }
}

}  // namespace
}  // namespace morvane
