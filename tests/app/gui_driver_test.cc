// The driver's uses of the GUI, in process, with a GUI that records what it
// was asked and answers from the test: the open-file dialog, the viewer and
// its closing save prompt, the unsupported-format message box, and runs
// without GUI that must never touch it.
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/driver.h"
#include "app/run_state.h"
#include "morvane/morvane.h"
#include "viewer/gui.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

struct ViewerCall {
  bool is_pe = false;
  std::size_t histograms = 0;
  std::size_t thumbnails = 0;
  std::vector<Image> images;  // the histograms the window was given
};

// The histograms of `path`, drawn the way the program draws them.
std::vector<Image> ImagesOf(const std::string& path) {
  FileAnalysis analysis;
  EXPECT_EQ(AnalyzeFile(path, AnalyzeOptions{}, &analysis), AnalyzeStatus::kOk);
  return DrawHistograms(analysis).images;
}

// The viewer got exactly the histograms of the file, full size.
void ExpectTheImagesOf(const std::vector<Image>& shown, const std::string& path) {
  const std::vector<Image> expected = ImagesOf(path);
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    EXPECT_EQ(shown[k].width, 256) << k;
    EXPECT_EQ(shown[k].height, 200) << k;
    EXPECT_TRUE(shown[k].pixels == expected[k].pixels) << k;
  }
}

class RecordingGui final : public Gui {
 public:
  std::string AskOpenFile(const std::string& title) override {
    calls.push_back("open: " + title);
    if (open_throws) throw std::bad_alloc();
    return open_answer;
  }
  void ShowMessage(const std::string& title, const std::string& text) override {
    calls.push_back("message: " + title + ": " + text);
  }

  std::string open_answer;
  bool open_throws = false;
  std::function<void()> while_open;  // what happens while the window is open
  // The closing save prompt: unset answers No, set answers Yes and then
  // this path in the save dialog.
  std::optional<std::string> save_answer;
  std::vector<std::string> calls;
  std::optional<ViewerCall> viewer;

 private:
  bool ShowViewerUntilClosed(const ViewerModel& model) override {
    calls.push_back("viewer");
    ViewerCall call;
    call.is_pe = model.is_pe;
    call.histograms = model.histograms.size();
    call.thumbnails = model.thumbnails ? model.histograms.size() : 0;
    call.images = model.histograms;
    viewer = call;
    if (while_open) while_open();
    return true;
  }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    calls.push_back("yes/no: " + title + ": " + text);
    return save_answer.has_value();
  }
  std::string AskSaveFile(const std::string& title) override {
    calls.push_back("save: " + title);
    return save_answer.value_or("");
  }
};

// The closing save prompt's questions, as the recording GUI lists them.
const std::string kAskToSave = "yes/no: morvane: Do you want to save this histogram(s) to a file?";
const std::string kAskSaveFile = "save: Enter a filename for saving (+ .bmp, .png or .jpg) ...";

class GuiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramState(); }
  void TearDown() override { ResetProgramState(); }
  int Run(std::vector<std::string> args) {
    ResetProgramState();
    args.insert(args.begin(), "morvane");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return RunProgram(static_cast<int>(argv.size()), argv.data(), &gui_);
  }

  RecordingGui gui_;
  TempDir dir_;
};

TEST_F(GuiDriverTest, NoArgumentsAsksForTheFileThenShowsItAndSavesWhatThePromptChose) {
  gui_.open_answer = dir_.Write("prog.exe", test::SamplePe());
  gui_.save_answer = dir_.File("out.bmp");
  EXPECT_EQ(Run({}), kExitOk);
  EXPECT_EQ(gui_.calls, (std::vector<std::string>{"open: Select a file to generate histogram(s) for", "viewer",
                                                  kAskToSave, kAskSaveFile}));
  ASSERT_TRUE(gui_.viewer);
  // Whole file, three sections and the rest: five histograms and thumbnails.
  EXPECT_TRUE(gui_.viewer->is_pe);
  EXPECT_EQ(gui_.viewer->histograms, 5u);
  EXPECT_EQ(gui_.viewer->thumbnails, 5u);
  ExpectTheImagesOf(gui_.viewer->images, gui_.open_answer);
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{"out.Rest.bmp", "out.bmp", "out.sec01..text.bmp", "out.sec02..rdata.bmp",
                                      "out.sec03..data.bmp", "prog.exe"}));
}

TEST_F(GuiDriverTest, ViewerModelFollowsTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    bool is_pe;
    std::size_t histograms, thumbnails;
  };
  test::PeLayout no_sections;
  no_sections.number_of_sections = 0;
  test::PeLayout no_rest;
  no_rest.sections = {{".text", 0x200, 0x200, std::string(0x200, 'A')}, {".data", 0x100, 0x400, "xyz"}};
  const Case cases[] = {
      {"not a PE", "hello, world", false, 1, 0},
      {"PE without sections", test::BuildPe(no_sections), true, 1, 0},
      {"PE without rest", test::BuildPe(no_rest), true, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui_.viewer.reset();
    gui_.calls.clear();
    const std::string input = dir_.Write("in.bin", c.bytes);
    EXPECT_EQ(Run({input}), kExitOk);
    EXPECT_EQ(gui_.calls, (std::vector<std::string>{"viewer", kAskToSave}));
    ASSERT_TRUE(gui_.viewer);
    EXPECT_EQ(gui_.viewer->is_pe, c.is_pe);
    EXPECT_EQ(gui_.viewer->histograms, c.histograms);
    EXPECT_EQ(gui_.viewer->thumbnails, c.thumbnails);
    ExpectTheImagesOf(gui_.viewer->images, input);
  }
  // Nothing was saved: the prompt was answered No.
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"in.bin"});
}

TEST_F(GuiDriverTest, ANameEndingInJsonTypedInTheSaveDialogWritesTheDataExportOnly) {
  const std::string input = dir_.Write("prog.exe", test::SamplePe());
  gui_.save_answer = dir_.File("Data.Json");
  EXPECT_EQ(Run({input}), kExitOk);
  EXPECT_EQ(gui_.calls, (std::vector<std::string>{"viewer", kAskToSave, kAskSaveFile}));
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"Data.Json", "prog.exe"}));
  const auto doc = nlohmann::json::parse(test::ReadFileBytes(dir_.File("Data.Json")));
  EXPECT_EQ(doc["file"], "prog.exe");
  ASSERT_EQ(doc["histograms"].size(), 5u);
  EXPECT_EQ(doc["histograms"][4]["kind"], "rest");
}

TEST_F(GuiDriverTest, CancelledOpenDialogEndsWithTheCannotOpenMessage) {
  gui_.open_answer = "";
  EXPECT_EQ(Run({}), kExitFailed);
  EXPECT_EQ(gui_.calls, std::vector<std::string>{"open: Select a file to generate histogram(s) for"});
}

TEST_F(GuiDriverTest, UnsupportedFormatWithGuiShowsAMessageBoxAndEndsNormally) {
  const std::string input = dir_.Write("prog.exe", test::SamplePe());
  const std::string save = dir_.File("out.gif");
  // A save path on the command line is taken without the closing prompt.
  gui_.save_answer = dir_.File("prompted.bmp");
  EXPECT_EQ(Run({"-s", save, input}), kExitOk);
  EXPECT_EQ(gui_.calls,
            (std::vector<std::string>{"viewer", "message: morvane: ERROR: Unsupported imageformat \"gif\""}));
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"prog.exe"});
}

TEST_F(GuiDriverTest, RunsWithoutGuiNeverTouchIt) {
  const std::string input = dir_.Write("prog.exe", test::SamplePe());
  EXPECT_EQ(Run({"-n", "-s", dir_.File("a.bmp"), input}), kExitOk);
  EXPECT_EQ(Run({"-nogui", "-save", dir_.File("b.bmp"), input}), kExitOk);
  // Unsupported format without GUI goes to the console, not a message box.
  EXPECT_NE(Run({"-n", "-s", dir_.File("c.gif"), input}), kExitOk);
  EXPECT_TRUE(gui_.calls.empty()) << gui_.calls.front();
  EXPECT_TRUE(test::FileExists(dir_.File("a.bmp")));
  EXPECT_TRUE(test::FileExists(dir_.File("b.bmp")));
}

TEST_F(GuiDriverTest, AnInputRewrittenWhileTheWindowIsOpenDoesNotChangeTheExport) {
  // What the original file exports, for comparison.
  TempDir reference;
  ASSERT_EQ(Run({"-n", "-s", reference.File("ref.bmp"), reference.Write("prog.exe", test::SamplePe())}), kExitOk);

  const std::string input = dir_.Write("prog.exe", test::SamplePe());
  test::PeLayout other;
  other.sections = {{"OTHER", 0x10, 0x200, std::string(0x10, 'o')}};
  gui_.while_open = [&] { dir_.Write("prog.exe", test::BuildPe(other)); };
  gui_.save_answer = dir_.File("out.bmp");
  EXPECT_EQ(Run({input}), kExitOk);
  // Names, number of files and pixels are those of the file that was drawn.
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{"out.Rest.bmp", "out.bmp", "out.sec01..text.bmp", "out.sec02..rdata.bmp",
                                      "out.sec03..data.bmp", "prog.exe"}));
  for (const std::string name : {".sec01..text.bmp", ".sec03..data.bmp", ".Rest.bmp"}) {
    EXPECT_EQ(test::ReadFileBytes(dir_.File("out" + name)), test::ReadFileBytes(reference.File("ref" + name))) << name;
  }
}

TEST_F(GuiDriverTest, AnUnexpectedFailureEndsWithItsReasonNotAnAbort) {
  gui_.open_throws = true;
  testing::internal::CaptureStderr();
  const int code = Run({});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: out of memory\n");
  EXPECT_EQ(code, kExitFailed);
}

}  // namespace
}  // namespace morvane
