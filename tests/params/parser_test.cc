#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "params/params.h"
#include "tests/params/params_fixture.h"

namespace morvane {
namespace {

using Values = std::map<std::string, std::string>;
using test::ParamsTest;

Values StoredValues() {
  const auto& stored = ProgramParameters().ProgramParameterValues;
  return Values(stored.begin(), stored.end());
}

struct ParseCase {
  std::vector<std::string> args;
  bool result;
  Values stored;
  std::string error;  // the whole error text, "" for none
};

// The program's own call: nothing printed, an empty list is fine, a help
// request is a failure.
const ParseCase kProgramCases[] = {
    {{}, true, {}, ""},
    {{"-n", "-s", "out.png", "in.bin"}, true, {{"n", ""}, {"s", "out.png"}, {"{1}", "in.bin"}}, ""},
    {{"in.bin", "--SAVE", "Out.PNG"}, true, {{"{1}", "in.bin"}, {"save", "Out.PNG"}}, ""},
    {{"-s", "out.png"}, true, {{"s", "out.png"}}, ""},
    {{"-ns", "out.png"}, true, {{"n", ""}, {"s", ""}, {"{1}", "out.png"}}, ""},
    {{"-s", "-n"}, true, {{"s", "-n"}}, ""},
    {{"-s"}, true, {{"s", ""}}, ""},
    {{"-s=out.png"}, false, {}, "Unknown parameter '-s=out.png'!"},
    {{"--save=out.png"}, false, {}, "Unknown parameter '--save=out.png'!"},
    {{"--NOPE", "x"}, false, {}, "Unknown parameter '--nope'!"},
    {{"-N"}, false, {}, "Unknown parameter '-N'!"},
    {{"-?"}, false, {}, "Unknown parameter '-?'!"},
    {{"-"}, false, {}, "Unknown parameter '-'!"},
    {{"--"}, false, {}, "Unknown parameter '--'!"},
    {{"a.bin", "b.bin"}, false, {{"{1}", "a.bin"}}, "Unknown parameter 'b.bin'!"},
    {{"-h"}, false, {{"h", ""}}, ""},
    {{"--Help", "in.bin"}, false, {{"help", ""}, {"{1}", "in.bin"}}, ""},
    {{"-n", "-x", "-s", "out.png"}, false, {{"n", ""}}, "Unknown parameter '-x'!"},
    // Beyond the table: a group with one undeclared letter stores nothing of
    // the group, a long form finds a short name, an empty argument is an
    // unnamed one.
    {{"-n", "-nsq"}, false, {{"n", ""}}, "Unknown parameter '-nsq'!"},
    {{"--n", "--S", "x"}, true, {{"n", ""}, {"s", "x"}}, ""},
    {{"in.bin", ""}, false, {{"{1}", "in.bin"}}, "Unknown parameter ''!"},
    // The unnamed declaration's key is a name like any other, so its long
    // form takes the next argument as its value, or none when given last.
    {{"--{1}", "in.bin"}, true, {{"{1}", "in.bin"}}, ""},
    {{"--{1}"}, true, {{"{1}", ""}}, ""},
    {{"--{2}"}, false, {}, "Unknown parameter '--{2}'!"},
};

TEST_F(ParamsTest, ProgramCallGivesResultValuesAndErrorText) {
  for (const ParseCase& c : kProgramCases) {
    ResetProgramParameters();
    DeclareProgramParameters();
    SetArgs(c.args);
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    bool result = !c.result;
    const std::string printed = Printed([&] { result = ParseProgramParameters(false, false, "banner", false, true); });
    EXPECT_EQ(result, c.result) << label;
    EXPECT_EQ(StoredValues(), c.stored) << label;
    EXPECT_EQ(ProgramParameterParsingError(), c.error) << label;
    EXPECT_EQ(printed, "") << label;
    EXPECT_EQ(ProgramParameters().ProgramParameterBanner, "banner") << label;
    EXPECT_EQ(CallstackDepth(), 0) << label;
  }
}

// With further unnamed arguments allowed, every unnamed argument past the
// declared one is one more value under the next key, wherever it stands;
// named parameters and errors are read as before, and the listing stays
// the same.
TEST_F(ParamsTest, FurtherUnnamedArgumentsAreStoredInOrderWhenAllowed) {
  const struct {
    std::vector<std::string> args;
    bool result;
    Values stored;
    std::string error;
  } cases[] = {
      {{"a.bin", "b.bin"}, true, {{"{1}", "a.bin"}, {"{2}", "b.bin"}}, ""},
      {{"-n", "a", "-s", "x.png", "b", "c"},
       true,
       {{"n", ""}, {"{1}", "a"}, {"s", "x.png"}, {"{2}", "b"}, {"{3}", "c"}},
       ""},
      {{"a", "b", "-x", "c"}, false, {{"{1}", "a"}, {"{2}", "b"}}, "Unknown parameter '-x'!"},
      {{"a", "--{2}", "b"}, false, {{"{1}", "a"}}, "Unknown parameter '--{2}'!"},
  };
  DeclareProgramParameters();
  const std::string listing = Printed([] { ShowProgramParameterUsage(); });
  for (const auto& c : cases) {
    ResetProgramParameters();
    DeclareProgramParameters();
    ProgramParameters().FurtherUnnamedArguments = true;
    SetArgs(c.args);
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(ParseProgramParameters(false, false, "", false, true), c.result) << label;
    EXPECT_EQ(StoredValues(), c.stored) << label;
    EXPECT_EQ(ProgramParameterParsingError(), c.error) << label;
  }
  EXPECT_EQ(Printed([] { ShowProgramParameterUsage(); }), listing);
}

// With "--" ending the options, everything after the first "--" is an
// unnamed argument, a name that begins with "-" and a second "--" included;
// a "--" that is the value of a parameter before it is that value, and
// before the first "--" arguments are read as ever.
TEST_F(ParamsTest, DoubleDashEndsTheOptionsWhenAllowed) {
  const struct {
    std::vector<std::string> args;
    bool result;
    Values stored;
    std::string error;
  } cases[] = {
      {{"-n", "--", "-old.exe", "--", "-n"},
       true,
       {{"n", ""}, {"{1}", "-old.exe"}, {"{2}", "--"}, {"{3}", "-n"}},
       ""},
      {{"--"}, true, {}, ""},
      {{"-s", "--", "a"}, true, {{"s", "--"}, {"{1}", "a"}}, ""},
      {{"-s", "--", "--", "-x"}, true, {{"s", "--"}, {"{1}", "-x"}}, ""},
      {{"-x", "--", "a"}, false, {}, "Unknown parameter '-x'!"},
      {{"--", "-h"}, true, {{"{1}", "-h"}}, ""},  // a file named -h, not help
  };
  DeclareProgramParameters();
  const std::string listing = Printed([] { ShowProgramParameterUsage(); });
  for (const auto& c : cases) {
    ResetProgramParameters();
    DeclareProgramParameters();
    ProgramParameters().FurtherUnnamedArguments = true;
    ProgramParameters().DoubleDashEndsOptions = true;
    SetArgs(c.args);
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(ParseProgramParameters(false, false, "", false, true), c.result) << label;
    EXPECT_EQ(StoredValues(), c.stored) << label;
    EXPECT_EQ(ProgramParameterParsingError(), c.error) << label;
  }
  EXPECT_EQ(Printed([] { ShowProgramParameterUsage(); }), listing);
}

TEST_F(ParamsTest, WithShowUsageTheListingIsPrintedExactlyForFailures) {
  for (const ParseCase& c : kProgramCases) {
    ResetProgramParameters();
    DeclareProgramParameters();
    SetArgs(c.args);
    bool result = !c.result;
    const std::string printed = Printed([&] { result = ParseProgramParameters(true, false, "", false, true); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed.find("Usage (syntax):") != std::string::npos, !c.result) << printed;
  }
}

TEST_F(ParamsTest, HelpIsAFailureOnlyWhenAskedSoButAlwaysShowsTheListing) {
  DeclareProgramParameters();
  SetArgs({"-h"});
  bool result = false;
  const std::string printed = Printed([&] { result = ParseProgramParameters(true, false, "", false, false); });
  EXPECT_TRUE(result);
  EXPECT_NE(printed.find("Usage (syntax):"), std::string::npos);
}

TEST_F(ParamsTest, QuestionMarkCountsAsHelpWhenDeclared) {
  DeclareProgramParameters();
  AddProgramParameterDefinition("?", "", false, false, "Also help.", "");
  SetArgs({"-?"});
  EXPECT_FALSE(ParseProgramParameters(false, false, "", false, true));
  EXPECT_EQ(ProgramParameterParsingError(), "");
}

TEST_F(ParamsTest, EmptyListFailsWhenAskedSoOrWhenSomethingIsMandatory) {
  DeclareProgramParameters();
  SetArgs({});
  EXPECT_TRUE(ParseProgramParameters(false, false, "", false, true));
  EXPECT_FALSE(ParseProgramParameters(false, true, "", false, true));

  AddProgramParameterDefinition("i", "input", true, true, "Input", "file");
  EXPECT_FALSE(ParseProgramParameters(false, false, "", false, true));
  // With arguments present a missing mandatory parameter is not noticed.
  SetArgs({"-n"});
  EXPECT_TRUE(ParseProgramParameters(false, false, "", false, true));
}

TEST_F(ParamsTest, LaterParsesAddToValuesAndKeepAnEarlierError) {
  DeclareProgramParameters();
  SetArgs({"-x"});
  EXPECT_FALSE(ParseProgramParameters(false, false, "", false, true));
  SetArgs({"-n"});
  EXPECT_TRUE(ParseProgramParameters(false, false, "", false, true));
  EXPECT_EQ(ProgramParameterParsingError(), "Unknown parameter '-x'!");
  SetArgs({"-s", "b"});
  EXPECT_TRUE(ParseProgramParameters(false, false, "", false, true));
  EXPECT_EQ(StoredValues(), (Values{{"n", ""}, {"s", "b"}}));
  SetArgs({"-s"});  // an earlier value under the key becomes ""
  EXPECT_TRUE(ParseProgramParameters(false, false, "", false, true));
  EXPECT_EQ(ProgramParameterValue("s", 0), "");
}

TEST_F(ParamsTest, ShowProgramParameterUsagePrintsForAnAcceptableLineWithTheStoredBanner) {
  DeclareProgramParameters();
  SetArgs({"in.bin"});
  ASSERT_TRUE(ParseProgramParameters(false, false, "The banner", false, true));
  const std::string printed = Printed([] { ShowProgramParameterUsage(); });
  EXPECT_EQ(printed.rfind("\r\nThe banner\r\n\r\nUsage (syntax):\r\n", 0), 0u) << printed;
  EXPECT_FALSE(ProgramParameters().ProgramParameterForceUsage);
  EXPECT_EQ(ProgramParameters().ProgramParameterBanner, "The banner");

  // Without a parse before it there is no banner.
  ResetProgramParameters();
  DeclareProgramParameters();
  const std::string bare = Printed([] { ShowProgramParameterUsage(); });
  EXPECT_EQ(bare.rfind("\r\nUsage (syntax):\r\n", 0), 0u) << bare;
}

}  // namespace
}  // namespace morvane
