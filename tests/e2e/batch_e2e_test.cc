// Runs the built program over several inputs at once and compares what it
// gives with what single-file runs give for each input: JSON lines, save
// paths made from a pattern, the error lines of inputs that fail, and the
// command lines that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "platform/system_error.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using Json = nlohmann::ordered_json;
using test::Filler;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

// The system's code for a file that is not there: ENOENT on POSIX,
// ERROR_FILE_NOT_FOUND on Windows; both are 2.
constexpr int kNotFound = 2;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class BatchEndToEnd : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(MORVANE_BINARY, args, {}, dir_.path()); }

  void MakeFolder(const std::string& name) { std::filesystem::create_directories(dir_.File(name)); }

  // The .json document a single-file run writes for `input`.
  Json SingleFileDocument(const std::string& input) {
    const std::string save = "single.json";
    const ProcessResult result = Run({"-n", "-s", save, input});
    EXPECT_EQ(result.exit_code, 0) << input << "\n" << result.out;
    const Json doc = Json::parse(test::ReadFileBytes(dir_.File(save)));
    std::filesystem::remove(dir_.File(save));
    return doc;
  }

  // Checks that `line` is one line holding the single-file document of
  // `input`, key for key and in the same order.
  void ExpectLineIsDocument(const std::string& line, const std::string& input) {
    ASSERT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(Json::parse(line), SingleFileDocument(input)) << input;
  }

  // Checks that `args` end with exit code 2, `err` on standard error,
  // nothing on standard output and the folder as it was (`before`).
  void ExpectRefused(const std::vector<std::string>& args, const std::string& err,
                     const std::vector<std::string>& before) {
    std::string label;
    for (const auto& a : args) label += "[" + a + "]";
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exit_code, 2) << label;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.err, err) << label;
    EXPECT_EQ(test::ListDir(dir_.path()), before) << label;
  }

  TempDir dir_;
};

TEST_F(BatchEndToEnd, JsonLinesAreTheSingleFileDocumentsInInputOrder) {
  // More inputs than are in flight at once, a large one first so that the
  // small ones behind it are done before it, and one input given twice.
  std::vector<std::string> inputs;
  dir_.Write("big.bin", Filler(24u << 20, 1));
  inputs.push_back("big.bin");
  dir_.Write("prog.exe", test::SamplePe());
  inputs.push_back("prog.exe");
  for (unsigned i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    dir_.Write(name, Filler(1000 + 37 * i, i + 2));
    inputs.push_back(name);
  }
  inputs.push_back("prog.exe");

  std::vector<std::string> args{"-n", "-j"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const ProcessResult result = Run(args);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(Json::parse(lines[i])["path"], inputs[i]);
  }
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, inputs.size() - 1}) {
    ExpectLineIsDocument(lines[i], inputs[i]);
  }
  // Nothing is written besides standard output.
  EXPECT_FALSE(test::FileExists(dir_.File("prog.exe.json")));
}

TEST_F(BatchEndToEnd, FailedInputsGiveOneLineEachAndTheOthersTheirLines) {
  dir_.Write("a.bin", "first input");
  dir_.Write("empty.bin", "");
  dir_.Write("b.exe", test::SamplePe());
  MakeFolder("folder");
  const ProcessResult result = Run({"-n", "-j", "a.bin", "missing.bin", "empty.bin", "folder", "b.exe"});
  EXPECT_EQ(result.exit_code, 1);
  const std::vector<std::string> err = Lines(result.err);
  ASSERT_EQ(err.size(), 3u) << result.err;
  EXPECT_EQ(err[0], "morvane: missing.bin: can't open: " + SystemErrorText(kNotFound));
  EXPECT_EQ(err[1], "morvane: empty.bin: empty file");
  EXPECT_EQ(err[2].rfind("morvane: folder: can't open: ", 0), 0u) << err[2];
  EXPECT_GT(err[2].size(), std::string("morvane: folder: can't open: ").size());
  // No usage text: standard output holds the two lines and nothing else.
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  ExpectLineIsDocument(lines[0], "a.bin");
  ExpectLineIsDocument(lines[1], "b.exe");
}

TEST_F(BatchEndToEnd, PlaceholdersNameEachInputsFilesAsASingleFileRunWould) {
  MakeFolder("in/sub");
  MakeFolder("by_name");
  MakeFolder("by_path");
  MakeFolder("single");
  dir_.Write("in/prog.exe", test::SamplePe());
  dir_.Write("in/sub/data.bin", Filler(5000, 7));
  // A copy: every image of it is drawn as one of prog.exe's was.
  dir_.Write("in/copy.exe", test::SamplePe());
  const std::vector<std::string> inputs{"in/prog.exe", "in/sub/data.bin", "in/copy.exe"};

  ProcessResult result = Run({"-n", "-s", "by_name/{name}.png", inputs[0], inputs[1], inputs[2]});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  result = Run({"-n", "-s", "by_path/{path}.json", inputs[0], inputs[1], inputs[2]});
  EXPECT_EQ(result.exit_code, 0) << result.err;

  // The images of each input are the single-file run's files, byte for
  // byte and under the same names.
  for (const std::string& input : inputs) {
    const std::string name = std::filesystem::path(input).filename().string();
    ASSERT_EQ(Run({"-n", "-s", "single/" + name + ".png", input}).exit_code, 0);
  }
  const std::vector<std::string> single = test::ListDir(dir_.File("single"));
  EXPECT_EQ(test::ListDir(dir_.File("by_name")), single);
  EXPECT_GT(single.size(), 2u);  // the sections of prog.exe have files of their own
  for (const std::string& file : single) {
    EXPECT_EQ(test::ReadFileBytes(dir_.File("by_name/" + file)), test::ReadFileBytes(dir_.File("single/" + file)))
        << file;
  }

  // {path}: every folder separator of the input path becomes '_'.
  EXPECT_EQ(test::ListDir(dir_.File("by_path")),
            (std::vector<std::string>{"in_copy.exe.json", "in_prog.exe.json", "in_sub_data.bin.json"}));
  for (const std::string& input : inputs) {
    std::string flat = input;
    for (char& c : flat) c = c == '/' ? '_' : c;
    EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("by_path/" + flat + ".json"))), SingleFileDocument(input));
  }
}

// {sha256}: two inputs of one name get files of their own; the same
// content twice is the same name, which the second may not write.
TEST_F(BatchEndToEnd, Sha256NamesEachExportByItsContent) {
  MakeFolder("one");
  MakeFolder("two");
  MakeFolder("out");
  MakeFolder("img");
  dir_.Write("one/x.bin", "the first x");
  dir_.Write("two/x.bin", "the second x");
  dir_.Write("same.bin", "the first x");
  auto sha256 = [](const std::string& bytes) {
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.HexDigest();
  };
  const std::string first = sha256("the first x"), second = sha256("the second x");
  ProcessResult result = Run({"-n", "-s", "out/{sha256}.json", "one/x.bin", "two/x.bin", "same.bin"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: same.bin: can't write \"out/" + first +
                            ".json\": an earlier input of this run wrote that file\n");
  std::vector<std::string> expected{first + ".json", second + ".json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::ListDir(dir_.File("out")), expected);
  EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("out/" + first + ".json"))), SingleFileDocument("one/x.bin"));
  EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("out/" + second + ".json"))), SingleFileDocument("two/x.bin"));
  // Images, and one input alone: the pattern still names the files.
  result = Run({"-n", "-s", "img/{name}.{sha256}.png", "two/x.bin"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test::ListDir(dir_.File("img")), (std::vector<std::string>{"x.bin." + second + ".png"}));
}

TEST_F(BatchEndToEnd, JsonLinesAndSavePathTogetherGiveBoth) {
  dir_.Write("a.bin", "aaaa");
  dir_.Write("b.bin", "bbbbbb");
  const ProcessResult result = Run({"-n", "-j", "-s", "{name}.json", "a.bin", "b.bin"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Json::parse(lines[0]), Json::parse(test::ReadFileBytes(dir_.File("a.bin.json"))));
  EXPECT_EQ(Json::parse(lines[1]), Json::parse(test::ReadFileBytes(dir_.File("b.bin.json"))));
}

TEST_F(BatchEndToEnd, ALaterInputNeverReplacesWhatAnEarlierOneWrote) {
  MakeFolder("one");
  MakeFolder("two");
  MakeFolder("out");
  dir_.Write("one/x.bin", "the first x");
  dir_.Write("two/x.bin", "the second x, longer");
  dir_.Write("y.bin", "y");
  const ProcessResult result = Run({"-n", "-s", "out/{name}.json", "one/x.bin", "two/x.bin", "y.bin"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "morvane: two/x.bin: can't write \"out/x.bin.json\": an earlier input of this run wrote that file\n");
  EXPECT_EQ(test::ListDir(dir_.File("out")), (std::vector<std::string>{"x.bin.json", "y.bin.json"}));
  EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("out/x.bin.json"))), SingleFileDocument("one/x.bin"));
}

// An export that would land on another input of the run is refused,
// whatever the order: "a" would write a.json, which is read after it.
TEST_F(BatchEndToEnd, NoInputOfTheRunIsWrittenOver) {
  dir_.Write("a", "first input");
  dir_.Write("a.json", "second input, not JSON");
  const ProcessResult result = Run({"-n", "-s", "{name}.json", "a", "./a.json"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: a: can't write \"a.json\": it is an input of this run\n");
  EXPECT_EQ(test::ReadFileBytes(dir_.File("a.json")), "second input, not JSON");
  EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("a.json.json"))), SingleFileDocument("./a.json"));
}

TEST_F(BatchEndToEnd, LinesThatCannotBeUsedEndWithTwoBeforeAnythingIsWritten) {
  dir_.Write("a.bin", "aaaa");
  dir_.Write("b.bin", "bbbb");
  const std::vector<std::string> before = test::ListDir(dir_.path());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-n", "-s", "out.png", "a.bin", "b.bin"}, "morvane: several inputs need {name} or {path} in the save path\n"},
      {{"-n", "-j", "-s", "out.json", "a.bin", "b.bin"},
       "morvane: several inputs need {name} or {path} in the save path\n"},
      {{"-n", "a.bin", "b.bin"}, "morvane: nothing to write: give -j (--jsonl) or -s (--save) with a save path\n"},
      {{"-s", "{name}.png", "a.bin", "b.bin"},
       "morvane: the viewer shows one file: give -n (--nogui) for several inputs\n"},
      {{"-j", "a.bin"}, "morvane: -j (--jsonl) works without the viewer only: give -n (--nogui) as well\n"},
      {{"-n", "-j"}, "morvane: no input file given\n"},
  };
  for (const auto& c : cases) ExpectRefused(c.args, c.err, before);
}

// A run over several inputs writes its results to standard output, so a
// command line it cannot use is one line on standard error and nothing
// else, however the line goes wrong; the legacy form with several inputs
// ends as the framework form does.
TEST_F(BatchEndToEnd, SeveralInputsCommandLinesThatCannotBeUsedAreOneLine) {
  dir_.Write("a.bin", "aaaa");
  dir_.Write("b.bin", "bbbb");
  dir_.Write("-old.bin", "old");
  const std::vector<std::string> before = test::ListDir(dir_.path());
  const std::string dash = "morvane: unknown parameter '-old.bin': an input whose name begins with - goes after --\n";
  const std::string several = "morvane: several inputs need {name} or {path} in the save path\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-n", "-j", "a.bin", "-old.bin"}, dash},
      {{"-old.bin", "-n", "-j", "a.bin"}, dash},
      {{"-nj", "a.bin", "-old.bin"}, dash},
      {{"-n", "-s", "{name}.json", "-old.bin"}, dash},
      {{"-n", "a.bin", "b.bin", "--NOPE"}, "morvane: unknown parameter '--nope': an input whose name begins with - "
                                           "goes after --\n"},
      // A save switch without its save path.
      {{"-n", "-j", "a.bin", "-s"}, "morvane: -s (--save) needs a save path after it\n"},
      {{"-n", "-j", "-s", "", "a.bin"}, "morvane: -s (--save) needs a save path after it\n"},
      // The legacy form: as the framework form with the same inputs.
      {{"-nogui", "-save", "q.json", "a.bin", "b.bin"}, several},
      {{"-n", "-s", "q.json", "a.bin", "b.bin"}, several},
      {{"-save", "q.json", "a.bin", "b.bin"},
       "morvane: the viewer shows one file: give -n (--nogui) for several inputs\n"},
  };
  for (const auto& c : cases) ExpectRefused(c.args, c.err, before);
}

// "--" ends the options in both forms: what follows is an input, whatever
// it begins with.
TEST_F(BatchEndToEnd, DoubleDashEndsTheOptionsInEveryForm) {
  dir_.Write("a.bin", "aaaa");
  dir_.Write("-old.bin", "old");
  ProcessResult result = Run({"-n", "-j", "--", "a.bin", "-old.bin"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_EQ(Json::parse(lines[0])["path"], "a.bin");
  EXPECT_EQ(Json::parse(lines[1])["path"], "-old.bin");

  // One input, in the framework form and in the legacy form.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-n", "-s", "one.json", "--", "-old.bin"}, {"-nogui", "-save", "one.json", "--", "-old.bin"}}) {
    result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << result.out << result.err;
    EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("one.json")))["path"], "-old.bin") << args[0];
    std::filesystem::remove(dir_.File("one.json"));
  }

  // The legacy form with several inputs and a placeholder runs as the
  // framework form does.
  result = Run({"-nogui", "-save", "{name}.json", "--", "a.bin", "-old.bin"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("a.bin.json")))["path"], "a.bin");
  EXPECT_EQ(Json::parse(test::ReadFileBytes(dir_.File("-old.bin.json")))["path"], "-old.bin");
}

// An input whose files cannot be written is one line however many failed:
// the first failure and how many there were.
TEST_F(BatchEndToEnd, AnInputWhoseFilesCannotBeWrittenIsOneLine) {
  dir_.Write("prog.exe", test::SamplePe());
  dir_.Write("b.bin", "bbbb");
  MakeFolder("out/prog.exe.sec01..text.png");
  MakeFolder("out/prog.exe.sec03..data.png");
  const ProcessResult result = Run({"-n", "-s", "out/{name}.png", "prog.exe", "b.bin"});
  EXPECT_EQ(result.exit_code, 1);
  const std::vector<std::string> err = Lines(result.err);
  ASSERT_EQ(err.size(), 1u) << result.err;
  const std::string head = "morvane: prog.exe: can't write \"out/prog.exe.sec01..text.png\": ";
  EXPECT_EQ(err[0].rfind(head, 0), 0u) << err[0];
  const std::string tail = " (2 files failed)";
  ASSERT_GT(err[0].size(), head.size() + tail.size()) << err[0];
  EXPECT_EQ(err[0].substr(err[0].size() - tail.size()), tail) << err[0];
  // The files that could be written are, and the next input is done.
  EXPECT_TRUE(test::FileExists(dir_.File("out/prog.exe.sec02..rdata.png")));
  EXPECT_TRUE(test::FileExists(dir_.File("out/b.bin.png")));
}

// A save path in no known format: each input is checked as a single-file
// run checks it (its own failure comes first), then fails for the format
// alone; the other inputs are done. With -j the input still gives its line.
TEST_F(BatchEndToEnd, AnInputSavedInNoKnownFormatFailsAfterItsInputChecks) {
  dir_.Write("a.bin", "first input");
  dir_.Write("empty.bin", "");
  dir_.Write("b.png", "second input");
  const ProcessResult result = Run({"-n", "-s", "{name}", "a.bin", "missing.bin", "empty.bin", "b.png"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Lines(result.err), (std::vector<std::string>{
                                   "morvane: a.bin: can't save: unsupported image format \"bin\"",
                                   "morvane: missing.bin: can't open: " + SystemErrorText(kNotFound),
                                   "morvane: empty.bin: empty file",
                                   "morvane: b.png: can't write \"b.png\": it is an input of this run",
                               }));
  EXPECT_EQ(test::ReadFileBytes(dir_.File("b.png")), "second input");

  const ProcessResult json = Run({"-n", "-j", "-s", "{name}.gif", "a.bin", "missing.bin"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(Lines(json.err), (std::vector<std::string>{
                                 "morvane: a.bin: can't save: unsupported image format \"gif\"",
                                 "morvane: missing.bin: can't open: " + SystemErrorText(kNotFound),
                             }));
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 1u) << json.out;
  ExpectLineIsDocument(lines[0], "a.bin");
  EXPECT_FALSE(test::FileExists(dir_.File("a.bin.gif")));
}

// One input with a placeholder or -j is read the same way: one error line,
// no usage text.
TEST_F(BatchEndToEnd, OneInputWithAPlaceholderReportsInOneLine) {
  const ProcessResult result = Run({"-n", "-s", "{name}.png", "missing.bin"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "morvane: missing.bin: can't open: " + SystemErrorText(kNotFound) + "\n");
}

}  // namespace
}  // namespace morvane
