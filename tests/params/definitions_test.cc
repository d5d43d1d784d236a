/*
 * Checks how declarations are filed in the definition table and how queries are answered after a
 * parse. The first test pins the bucket of a set of keys, and because walks go bucket by bucket,
 * those numbers explain the key orders expected further down. The ParamsTest cases share one
 * framework state, which the fixture resets around each test. A query finds something only after
 * the order declare, set arguments, parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/parameter_table.h"
#include "params/params.h"
#include "tests/params/params_fixture.h"

namespace morvane {
namespace {

using Keys = std::vector<std::string>;
using test::ParamsTest;

// The expected buckets agree with a hash that multiplies by 65599 before adding each character,
// taken modulo 512. Since 65599 leaves 63, "{1}" (123, 49, 125) gives 123 * 63 + 49 = 7798, which
// leaves 118, then 118 * 63 + 125 = 7559, which leaves 391. Other tests spell out key orders that
// rest on these buckets, so a changed hash breaks them too.
TEST(ParameterTableHashTest, BucketsOfKnownKeys) {
  const struct {
    std::string key;
    std::uint32_t bucket;
  } cases[] = {
      {"h", 104},    {"n", 110},     {"s", 115},     {"{1}", 391},   {"{2}", 454},
      {"{3}", 5},    {"{4}", 68},    {"{5}", 131},   {"help", 129},  {"save", 285},
      {"nogui", 346}, {"\x80", 384}, {"\xe9", 489},  {"\xff", 511},  {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParameterTableBucket(c.key), c.bucket) << c.key;
  // Bytes above 127 count negative: "\xff" + "a" is (-1) * 65599 + 97.
  EXPECT_EQ(ParameterTableHash("\xff" "a"), static_cast<std::uint32_t>(-65599 + 97));
}

TEST(ParameterTableTest, NewKeysGoToTheFrontOfTheirChainAndOverwritesKeepTheirPlace) {
  ParameterTable<int> table;
  // "{3}" and "\x05" share bucket 5; "{4}" is in 68, "a" in 97.
  table.Enter("a") = 1;
  table.Enter("{3}") = 2;
  table.Enter("{4}") = 3;
  table.Enter("\x05") = 4;
  table.Enter("{3}") = 5;  // overwrite
  Keys keys;
  std::vector<int> values;
  table.Walk([&](const std::string& key, int value) {
    keys.push_back(key);
    values.push_back(value);
  });
  // Lower buckets come first, and within bucket 5 the later "\x05" stands before "{3}". The
  // overwrite turned 2 into 5 without moving the entry, so five Enter calls leave four entries.
  EXPECT_EQ(keys, (Keys{"\x05", "{3}", "{4}", "a"}));
  EXPECT_EQ(values, (std::vector<int>{4, 5, 3, 1}));
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.Find("b"), nullptr);
}

TEST_F(ParamsTest, FirstDeclarationBringsTheHelpParameterAndWalksInBucketOrder) {
  AddProgramParameterDefinition("n", "nogui", false, false, "Don't bring up any GUI", "");
  // One call yields four entries, a short and a long key each for help and for the declaration.
  // The order is that of the buckets: h 104, n 110, help 129, nogui 346.
  EXPECT_EQ(WalkKeys(), (Keys{"h", "n", "help", "nogui"}));
  const ProgramParameterDefinition* help = ProgramParameters().ProgramParameterDefinitions.Find("help");
  // A null must end the test here, because the checks below dereference the pointer.
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->ShortName, "h");
  EXPECT_EQ(help->LongName, "help");
  EXPECT_FALSE(help->Mandatory);
  EXPECT_FALSE(help->TakesValue);
  EXPECT_EQ(help->HelpText, "Shows this help.");
  EXPECT_EQ(help->ValueLabel, "");

  DeclareProgramParameters();  // n again (overwritten in place), s, {1}
  EXPECT_EQ(WalkKeys(), (Keys{"h", "n", "s", "help", "save", "nogui", "{1}"}));
}

TEST_F(ParamsTest, UnnamedDeclarationsWalkThirdFirstSecond) {
  for (int i = 0; i < 5; ++i) AddProgramParameterDefinition("", "", false, true, "file", "f");
  // Buckets: {3} 5, {4} 68, h 104, help 129, {5} 131, {1} 391, {2} 454.
  EXPECT_EQ(WalkKeys(), (Keys{"{3}", "{4}", "h", "help", "{5}", "{1}", "{2}"}));
  // The help parameter is in the table as well, but it has names and so is not counted.
  EXPECT_EQ(ProgramParameters().UnnamedParameterCount, 5);
}

TEST_F(ParamsTest, NamesAreTrimmedLongNamesLowerCasedAndLabelsMade) {
  AddProgramParameterDefinition("  s ", " SAVE  ", false, true, " Save it ", "");
  AddProgramParameterDefinition("", "", false, true, "File to analyze", "inputfile");
  // A short name of one blank is empty after trimming, so this declaration is unnamed too and
  // takes the next key, {2}.
  AddProgramParameterDefinition(" ", "", true, false, "second unnamed", " padded ");
  const auto& table = ProgramParameters().ProgramParameterDefinitions;
  for (const char* key : {"s", "save"}) {
    const ProgramParameterDefinition* entry = table.Find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->ShortName, "s");
    EXPECT_EQ(entry->LongName, "save");
    EXPECT_TRUE(entry->TakesValue);
    EXPECT_EQ(entry->HelpText, " Save it ");  // help text is kept as given
    // The label was given as "", but a parameter that takes a value still needs one to show, hence
    // the default.
    EXPECT_EQ(entry->ValueLabel, "_value_");
  }
  EXPECT_EQ(table.Find("SAVE"), nullptr);
  const ProgramParameterDefinition* first = table.Find("{1}");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ShortName, "{1}");
  EXPECT_EQ(first->ValueLabel, "_inputfile_");
  const ProgramParameterDefinition* second = table.Find("{2}");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->Mandatory);
  EXPECT_EQ(second->ValueLabel, "");  // no value, no label
  // The empty long names of the unnamed declarations add no entry under the empty key.
  EXPECT_EQ(table.Find(""), nullptr);
}

TEST_F(ParamsTest, RedeclaringAKeyOverwritesFieldsButKeepsAnEarlierLabel) {
  AddProgramParameterDefinition("x", "", false, true, "first", "thing");
  AddProgramParameterDefinition("x", "", true, false, "second", "");
  const ProgramParameterDefinition* x = ProgramParameters().ProgramParameterDefinitions.Find("x");
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(x->Mandatory);
  EXPECT_FALSE(x->TakesValue);
  EXPECT_EQ(x->HelpText, "second");
  // The empty label of the second call does not clear the first one, even though the parameter no
  // longer takes a value.
  EXPECT_EQ(x->ValueLabel, "_thing_");
  // A long name equal to another declaration's short name shares its entry.
  AddProgramParameterDefinition("y", "x", false, false, "third", "");
  EXPECT_EQ(ProgramParameters().ProgramParameterDefinitions.Find("x")->ShortName, "y");
}

TEST_F(ParamsTest, QueriesBeforeAnyParseFindNothing) {
  DeclareProgramParameters();
  EXPECT_FALSE(ProgramParameterExists("n", 0));
  // Index 1 stands for {1}, which is declared here; being declared does not make a parameter exist
  // for queries.
  EXPECT_FALSE(ProgramParameterExists("", 1));
  EXPECT_EQ(ProgramParameterValue("s", 0), "");
  EXPECT_EQ(ProgramParameterParsingError(), "");
}

TEST_F(ParamsTest, QueriesFollowShortAndLongNames) {
  DeclareProgramParameters();

  SetArgs({"--SAVE", "out.png"});
  ASSERT_TRUE(ParseProgramParameters(false, false, "", false, true));
  // The parse stores the value under the form used in the arguments, here save. Asking for s still
  // finds it, since the definition links both names.
  EXPECT_TRUE(ProgramParameterExists("s", 0));
  EXPECT_TRUE(ProgramParameterExists("save", 0));
  EXPECT_TRUE(ProgramParameterExists("SAVE", 0));  // long names: any case
  EXPECT_FALSE(ProgramParameterExists("S", 0));    // short names: exact
  EXPECT_EQ(ProgramParameterValue("s", 0), "out.png");
  EXPECT_EQ(ProgramParameterValue("Save", 7), "out.png");  // index unused for names
  EXPECT_FALSE(ProgramParameterExists("?", 0));
  EXPECT_FALSE(ProgramParameterExists("nogui", 0));
  EXPECT_EQ(ProgramParameterValue("nogui", 0), "");
}

TEST_F(ParamsTest, ShortFormEntryWinsOverLongForm) {
  DeclareProgramParameters();
  SetArgs({"-s", "a", "--save", "b"});
  ASSERT_TRUE(ParseProgramParameters(false, false, "", false, true));
  // The two forms are stored under separate keys, s with "a" and save with "b". Whichever name is
  // asked for, the short key decides.
  EXPECT_EQ(ProgramParameterValue("save", 0), "a");
  EXPECT_EQ(ProgramParameterValue("s", 0), "a");
}

TEST_F(ParamsTest, UnnamedArgumentsAreQueriedByIndex) {
  DeclareProgramParameters();
  SetArgs({"In.bin"});
  ASSERT_TRUE(ParseProgramParameters(false, false, "", false, true));
  // Indexes of unnamed arguments count from 1, in step with the keys {1}, {2} and so on.
  EXPECT_FALSE(ProgramParameterExists("", 0));
  EXPECT_TRUE(ProgramParameterExists("", 1));
  EXPECT_EQ(ProgramParameterValue("", 1), "In.bin");
  EXPECT_FALSE(ProgramParameterExists("", 2));
}

TEST_F(ParamsTest, ValueGivenWithoutValueIsEmptyButPresent) {
  DeclareProgramParameters();
  SetArgs({"-s"});
  ASSERT_TRUE(ParseProgramParameters(false, false, "", false, true));
  EXPECT_TRUE(ProgramParameterExists("s", 0));
  // An absent parameter also gives "", so only ProgramParameterExists can tell the two cases
  // apart.
  EXPECT_EQ(ProgramParameterValue("s", 0), "");
}

}  // namespace
}  // namespace morvane
