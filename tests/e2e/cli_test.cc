// Runs the built program and compares everything it prints on standard
// output, byte for byte, and its exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

const std::string kBanner = std::string("morvane ") + MORVANE_EXPECTED_VERSION +
                            " - produces a byte-usage-histogram for the given file\n"
                            "Author  : The morvane authors\n"
                            "Licence : MIT";

const std::string kListingBody = Crlf({
    "Usage (syntax):",
    std::string("  ") + MORVANE_BINARY_NAME + " [-c] [-j] [-l] [-n] [-s _savefile_] [-v] [_inputfile_]",
    "",
    "Parameters (mandatory):",
    "",
    "Parameters (optional):",
    "  -c, --sheet",
    "          Save one page per input: entropy along the file and every histogram",
    "",
    "  -h, --help",
    "          Shows this help.",
    "",
    "  -j, --jsonl",
    "          Write each input's data export as one JSON line to standard output",
    "",
    "  -l, --log",
    "          Draw the bars on a logarithmic scale (ln(1 + count))",
    "",
    "  -n, --nogui",
    "          Don't bring up any GUI",
    "",
    "  -s, --save _savefile_",
    "          Save histogram to given file (i.e.: test.bmp, test.png or test.jpg)",
    "",
    "  -v, --version",
    "          Shows the version and ends.",
    "",
    "  _inputfile_",
    "          File to analyze",
    "",
});

const std::string kLegacyBlock = Crlf({
    "Note: Executing morvane without any parameters activates full GUI-mode.",
    "",
    "> or use the legacy command-line-interface (deprecated):",
    ">",
    "> Syntax     : morvane -options file",
    "> Options    : -nogui ......... don't bring up any GUI",
    ">              -save file ..... save histogram to given file (bmp, png or jpg)",
    ">              -h ............. this help",
    "",
});

// The usage text as a framework command line shows it (banner above the
// listing) and as a legacy one does (no parse took place, so no banner).
const std::string kFrameworkUsage = Crlf({"", kBanner, ""}) + kListingBody + kLegacyBlock;
const std::string kLegacyUsage = Crlf({""}) + kListingBody + kLegacyBlock;

std::string WithMessage(const std::string& usage, const std::string& message) {
  return usage + Crlf({message, ""});
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("real.bin", std::string(3000, 'A') + std::string(1000, '\x7f'));
    dir_.Write("empty.bin", "");
  }

  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(MORVANE_BINARY, args, {}, dir_.path()); }

  void ExpectRun(const std::vector<std::string>& args, const std::string& out, int exit_code) {
    std::string label;
    for (const auto& a : args) label += "[" + a + "]";
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exit_code, exit_code) << label << "\n" << result.err;
    EXPECT_EQ(result.out, out) << label;
  }

  TempDir dir_;
};

TEST_F(CliTest, HelpRequestsPrintTheUsageTextAndEndWithZero) {
  for (const char* help : {"-h", "--help", "--HELP"}) ExpectRun({help}, kFrameworkUsage, 0);
  ExpectRun({"--help", "real.bin"}, kFrameworkUsage, 0);
  ExpectRun({"-nogui", "-h"}, kLegacyUsage, 0);
}

TEST_F(CliTest, VersionRequestsPrintOneLineAndEndWithZero) {
  const std::string version = Crlf({std::string("morvane ") + MORVANE_EXPECTED_VERSION});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-v"}, {"--version"}, {"--VERSION"}, {"-n", "-v", "missing.bin"}, {"-nv"}}) {
    ExpectRun(args, version, 0);
  }
  // A help request still wins: the parse fails before the version is read.
  ExpectRun({"-h", "-v"}, kFrameworkUsage, 0);
  // The legacy loop knows no such switch.
  ExpectRun({"-nogui", "-v", "in.exe"}, WithMessage(kLegacyUsage, "ERROR: Unknown parameter \"-v\"!"), 2);
}

TEST_F(CliTest, UnknownFrameworkParameterPrintsTheParserErrorAndEndsWithTwo) {
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"-x", "in.exe"}, "-x"},
      {{"-?", "in.exe"}, "-?"},
      {{"--NOPE", "x"}, "--nope"},
      {{"-h", "-x"}, "-x"},  // a help request with a bad argument is still an error
  };
  for (const auto& c : cases) {
    ExpectRun(c.args, kFrameworkUsage + Crlf({"", "Unknown parameter '" + c.shown + "'!"}), 2);
  }
}

// A second input is one more input, not an unknown parameter; without -n
// the line cannot be used, which one line on standard error says.
TEST_F(CliTest, SecondInputWithoutNoGuiIsOneErrorLineAndEndsWithTwo) {
  const ProcessResult result = Run({"a.bin", "b.bin"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "morvane: the viewer shows one file: give -n (--nogui) for several inputs\n");
}

TEST_F(CliTest, RunEndingMessagesInFrameworkModeComeAfterTheUsageTextWithBanner) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    int exit_code;
  } cases[] = {
      {{"-n"}, "ERROR: No file given to produce histogram from!", 2},
      {{"-n", "in.exe"}, "ERROR: No file given to save histogram to!", 2},
      {{"-n", "-s"}, "ERROR: No file given to produce histogram from!", 2},
      {{"-n", "-s", "out.png", "missing.bin"}, "ERROR: Can't open file \"missing.bin\"!", 1},
      {{"-n", "-s", "out.png", "empty.bin"}, "ERROR: Empty file \"empty.bin\"!", 1},
      {{"-n", "-s", "out.gif", "real.bin"}, "ERROR: Unsupported imageformat \"gif\"", 1},
      {{"-n", "-s", "nodir/out.bmp", "real.bin"}, "ERROR: Can't write file \"nodir/out.bmp\"", 1},
  };
  for (const auto& c : cases) ExpectRun(c.args, WithMessage(kFrameworkUsage, c.message), c.exit_code);
}

TEST_F(CliTest, RunEndingMessagesInLegacyModeComeAfterTheUsageTextWithoutBanner) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    int exit_code;
  } cases[] = {
      {{"-nogui", "-x", "in.exe"}, "ERROR: Unknown parameter \"-x\"!", 2},
      {{"-nogui", "-save", "out.bmp", "-l", "in.exe"}, "ERROR: Unknown parameter \"-l\"!", 2},
      {{"-nogui", "-save"}, "ERROR: No file given to produce histogram from!", 2},
      {{"-nogui", "in.exe"}, "ERROR: No file given to save histogram to!", 2},
      {{"-nogui", "-save", "out.png", "missing.bin"}, "ERROR: Can't open file \"missing.bin\"!", 1},
      {{"-nogui", "-save", "out.png", "empty.bin"}, "ERROR: Empty file \"empty.bin\"!", 1},
      {{"-nogui", "-save", "out.gif", "real.bin"}, "ERROR: Unsupported imageformat \"gif\"", 1},
      {{"-nogui", "-save", "nodir/out.bmp", "real.bin"}, "ERROR: Can't write file \"nodir/out.bmp\"", 1},
  };
  for (const auto& c : cases) ExpectRun(c.args, WithMessage(kLegacyUsage, c.message), c.exit_code);
}

// Legacy mode only for an argument that is exactly a legacy switch (in any
// case); the long forms and paths that merely contain the letters go to the
// framework. The input file is missing, so each run ends in the analysis
// before any window, and the banner shows which reading took the line.
TEST_F(CliTest, ModeChoiceNeedsAnExactLegacySwitch) {
  ExpectRun({"-SAVE", "x.bmp", "f.exe"}, WithMessage(kLegacyUsage, "ERROR: Can't open file \"f.exe\"!"), 1);
  ExpectRun({"-NoGui", "-save", "x.bmp", "f.exe"}, WithMessage(kLegacyUsage, "ERROR: Can't open file \"f.exe\"!"), 1);
  ExpectRun({"--nogui", "--save", "x.png", "f.exe"}, WithMessage(kFrameworkUsage, "ERROR: Can't open file \"f.exe\"!"),
            1);
  ExpectRun({"-n", "-s", "out.png", "my-saves/f.exe"},
            WithMessage(kFrameworkUsage, "ERROR: Can't open file \"my-saves/f.exe\"!"), 1);
  ExpectRun({"-n", "-s", "out.png", "C:\\my-nogui-saves\\f.exe"},
            WithMessage(kFrameworkUsage, "ERROR: Can't open file \"C:\\my-nogui-saves\\f.exe\"!"), 1);
  ExpectRun({"--save=out.png"}, kFrameworkUsage + Crlf({"", "Unknown parameter '--save=out.png'!"}), 2);
  // The legacy loop still rejects the long forms when a real legacy switch
  // chose it.
  ExpectRun({"-nogui", "--save", "x.png", "f.exe"}, WithMessage(kLegacyUsage, "ERROR: Unknown parameter \"--save\"!"),
            2);
}

}  // namespace
}  // namespace morvane
