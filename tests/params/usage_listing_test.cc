/*
 * Compares the printed usage listing, byte for byte, with the text expected for various sets of
 * declarations. Each test declares parameters, captures what PrintProgramParameterUsage writes and
 * checks it against lines joined with CR LF. No arguments are parsed, so the output depends on the
 * declarations and the banner passed in. The expected text has a syntax line, then a mandatory and
 * an optional group, with named parameters ahead of unnamed ones and table walk order deciding the
 * rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "params/params.h"
#include "tests/params/params_fixture.h"

namespace morvane {
namespace {

using test::ParamsTest;

// This test program's file name, as the syntax line shows it.
constexpr const char* kProgram = MORVANE_TEST_FILE_NAME;

// The blank after the program name is there even when the syntax is empty, so Program("") ends in
// a blank, just as the printed line does.
std::string Program(const std::string& syntax) { return std::string("  ") + kProgram + " " + syntax; }

// The first declaration of any kind brings the help parameter, so these lines open the optional
// group in each test that declares something. The last, empty string is the blank line that closes
// an entry.
const std::string kHelpEntry[] = {"  -h, --help", "          Shows this help.", ""};

// Each named parameter sits in the table under two keys, such as s and save, yet is listed once.
// Help appears in the optional group but is left out of the syntax line.
TEST_F(ParamsTest, ListingOfTheProgramsDeclarations) {
  DeclareProgramParameters();
  // The line feed inside the banner is printed as it stands; only the end of the banner gets CR
  // LF.
  const std::string printed = Printed([] { PrintProgramParameterUsage("Line one\nLine two", false); });
  EXPECT_EQ(printed, Crlf({
                         "",
                         "Line one\nLine two",
                         "",
                         "Usage (syntax):",
                         Program("[-n] [-s _savefile_] [_inputfile_]"),
                         "",
                         "Parameters (mandatory):",
                         "",
                         "Parameters (optional):",
                         "  -h, --help",
                         "          Shows this help.",
                         "",
                         "  -n, --nogui",
                         "          Don't bring up any GUI",
                         "",
                         "  -s, --save _savefile_",
                         "          Save histogram to given file (i.e.: test.bmp, test.png or test.jpg)",
                         "",
                         "  _inputfile_",
                         "          File to analyze",
                         "",
                     }));
  // No banner: no banner line and no empty line after it.
  const std::string bare = Printed([] { PrintProgramParameterUsage("", false); });
  // The prefix cut off is the opening empty line and the banner line, 2 + 17 + 2 = 21 characters.
  // What remains starts with the empty line that followed the banner, which is the one that opens
  // a listing without a banner.
  EXPECT_EQ(bare, printed.substr(std::string("\r\nLine one\nLine two\r\n").size()));
}

// A filled mandatory group has no empty line straight after its heading; the blank line that
// closes its last entry separates it from the optional group. When the group is empty, a lone
// blank line takes that place. The syntax line shows mandatory parameters without brackets.
TEST_F(ParamsTest, MandatoryNamedParameterComesFirstAndFillsTheMandatoryGroup) {
  DeclareProgramParameters();
  AddProgramParameterDefinition("i", "input", true, true, "The input.", "file");
  const std::string printed = Printed([] { PrintProgramParameterUsage("", false); });
  EXPECT_EQ(printed, Crlf({
                         "",
                         "Usage (syntax):",
                         Program("-i _file_ [-n] [-s _savefile_] [_inputfile_]"),
                         "",
                         "Parameters (mandatory):",
                         "  -i, --input _file_",
                         "          The input.",
                         "",
                         "Parameters (optional):",
                         kHelpEntry[0],
                         kHelpEntry[1],
                         kHelpEntry[2],
                         "  -n, --nogui",
                         "          Don't bring up any GUI",
                         "",
                         "  -s, --save _savefile_",
                         "          Save histogram to given file (i.e.: test.bmp, test.png or test.jpg)",
                         "",
                         "  _inputfile_",
                         "          File to analyze",
                         "",
                     }));
}

// Being mandatory does not move an unnamed parameter ahead of named ones: the optional -v still
// comes first in the syntax line. In the groups below, _file_ is listed under the mandatory
// heading, without the brackets or a name.
TEST_F(ParamsTest, MandatoryUnnamedWithoutBracketsAfterNamedOnes) {
  AddProgramParameterDefinition("", "", true, true, "Needed.", "file");
  AddProgramParameterDefinition("v", "", false, false, "Verbose.", "");
  const std::string printed = Printed([] { PrintProgramParameterUsage("", false); });
  EXPECT_EQ(printed, Crlf({
                         "",
                         "Usage (syntax):",
                         Program("[-v] _file_"),
                         "",
                         "Parameters (mandatory):",
                         "  _file_",
                         "          Needed.",
                         "",
                         "Parameters (optional):",
                         kHelpEntry[0],
                         kHelpEntry[1],
                         kHelpEntry[2],
                         "  -v",  // no long name: no ", --"
                         "          Verbose.",
                         "",
                     }));
}

TEST_F(ParamsTest, OnlyTheHelpParameterLeavesASyntaxLineEndingInABlank) {
  // A declaration whose short name is longer than one character is never
  // listed; the help parameter comes with it.
  AddProgramParameterDefinition("xy", "", false, false, "Not listed.", "");
  // The xy declaration has no effect on the text except through the help parameter it brought
  // along. As help is not part of the syntax line either, nothing follows the program name there.
  const std::string printed = Printed([] { PrintProgramParameterUsage("", false); });
  EXPECT_EQ(printed, Crlf({"", "Usage (syntax):", Program(""), "", "Parameters (mandatory):", "",
                           "Parameters (optional):", kHelpEntry[0], kHelpEntry[1], kHelpEntry[2]}));
}

// Without a declaration there is no help parameter either, as that arrives with the first one. The
// group headings are then missing, and so is the empty line that otherwise follows the syntax
// line.
TEST_F(ParamsTest, NoDeclarationsEndTheListingAfterTheSyntaxLine) {
  const std::string printed = Printed([] { PrintProgramParameterUsage("B", false); });
  EXPECT_EQ(printed, Crlf({"", "B", "", "Usage (syntax):", Program("")}));
}

TEST_F(ParamsTest, UnnamedWithoutValueShowsEmptyBracketsAndABlankLine) {
  // The label "ignored" is dropped because the parameter takes no value. With neither a name nor a
  // label to show, the syntax line gets bare brackets and the entry's first line is only its
  // two-blank indent.
  AddProgramParameterDefinition("", "", false, false, "Flag-like.", "ignored");
  const std::string printed = Printed([] { PrintProgramParameterUsage("", false); });
  EXPECT_EQ(printed, Crlf({"", "Usage (syntax):", Program("[]"), "", "Parameters (mandatory):", "",
                           "Parameters (optional):", kHelpEntry[0], kHelpEntry[1], kHelpEntry[2], "  ",
                           "          Flag-like.", ""}));
}

// Unlike a named parameter, an unnamed one is shown for each key it is filed under, here {1} and
// target. Both the syntax line and the optional group repeat it, with identical text, so the
// output does not reveal which key came first.
TEST_F(ParamsTest, UnnamedWithALongNameShowsTwice) {
  AddProgramParameterDefinition("", "target", false, true, "Where.", "dir");
  // "{1}" is in bucket 391, "target" further on.
  const std::string printed = Printed([] { PrintProgramParameterUsage("", false); });
  EXPECT_EQ(printed, Crlf({"", "Usage (syntax):", Program("[_dir_] [_dir_]"), "", "Parameters (mandatory):", "",
                           "Parameters (optional):", kHelpEntry[0], kHelpEntry[1], kHelpEntry[2], "  _dir_",
                           "          Where.", "", "  _dir_", "          Where.", ""}));
}

// The buckets are {3} 5, {1} 391 and {2} 454, so the listing does not follow the order of
// declaration. Help, in bucket 104, is walked after {3} but still printed first, which shows that
// named parameters are listed before unnamed ones whatever their buckets.
TEST_F(ParamsTest, ThreeUnnamedShowThirdFirstSecond) {
  AddProgramParameterDefinition("", "", false, true, "One.", "one");
  AddProgramParameterDefinition("", "", false, true, "Two.", "two");
  AddProgramParameterDefinition("", "", false, true, "Three.", "three");
  const std::string printed = Printed([] { PrintProgramParameterUsage("", false); });
  EXPECT_EQ(printed,
            Crlf({"", "Usage (syntax):", Program("[_three_] [_one_] [_two_]"), "", "Parameters (mandatory):", "",
                  "Parameters (optional):", kHelpEntry[0], kHelpEntry[1], kHelpEntry[2], "  _three_",
                  "          Three.", "", "  _one_", "          One.", "", "  _two_", "          Two.", ""}));
}

}  // namespace
}  // namespace morvane
