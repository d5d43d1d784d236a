#include "app/input_naming.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace morvane {
namespace {

TEST(InputNamingTest, PlaceholdersBecomeTheInputsNameAndFlatPath) {
  // '\' separates folders on Windows only; elsewhere it is part of a name.
  const bool backslash_separates = IsFolderSeparator('\\');
  EXPECT_TRUE(IsFolderSeparator('/'));
  const struct {
    std::string pattern, input, expanded, expanded_with_backslash;
  } cases[] = {
      {"out/{name}.png", "samples/a/prog.exe", "out/prog.exe.png", "out/prog.exe.png"},
      {"out/{path}.json", "samples/a/prog.exe", "out/samples_a_prog.exe.json", "out/samples_a_prog.exe.json"},
      {"{path}", "/abs/x.dll", "_abs_x.dll", "_abs_x.dll"},
      {"{name}-{name}.{path}", "d/f", "f-f.d_f", "f-f.d_f"},
      {"o/{name}.bmp", "C:\\bin\\k.dll", "o/C:\\bin\\k.dll.bmp", "o/k.dll.bmp"},
      {"o/{path}.bmp", "C:\\bin/k.dll", "o/C:\\bin_k.dll.bmp", "o/C:_bin_k.dll.bmp"},
      {"o/{name}.png", "plain", "o/plain.png", "o/plain.png"},
      {"o/{name}.png", "dir/", "o/.png", "o/.png"},
      // Text put in for a placeholder is not expanded again; other braces stay.
      {"{name}", "d/{path}", "{path}", "{path}"},
      {"{nam}{Name}{ path}{}{name", "x/y", "{nam}{Name}{ path}{}{name", "{nam}{Name}{ path}{}{name"},
      {"{{name}}", "x/y", "{y}", "{y}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandSavePattern(c.pattern, c.input), backslash_separates ? c.expanded_with_backslash : c.expanded)
        << c.pattern << " with " << c.input;
  }
}

TEST(InputNamingTest, APatternWithoutPlaceholderIsRecognised) {
  const struct {
    std::string pattern;
    bool has;
  } cases[] = {
      {"out.png", false}, {"{nam}.png", false}, {"{NAME}.png", false}, {"", false},
      {"{name}", true},   {"a/{path}.json", true}, {"x{name", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SavePatternHasPlaceholder(c.pattern), c.has) << c.pattern;
}

TEST(InputNamingTest, ErrorLineNamesTheInputTheStepAndTheSystemsReason) {
  // 2 is "no such file" both as errno and as a Windows error code.
  const std::string reason = SystemErrorText(2);
  EXPECT_EQ(InputErrorLine("in/x.exe", "cannot open", 2), "morvane: in/x.exe: cannot open: " + reason);
}

}  // namespace
}  // namespace morvane
