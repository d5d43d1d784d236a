// The viewer's closing save prompt, written once over the primitives every
// GUI provides: which questions follow the window, in which order, and what
// they leave in the save path. The GUI here answers from a script, so this
// runs the same on every platform without a window system.
#include "viewer/gui.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/viewer/fake_viewer.h"

namespace morvane::test {
namespace {

// A GUI whose viewer window is closed as soon as it is shown (or cannot be
// shown at all) and whose questions are answered from a script. It lists
// the windows and questions in the order they came.
class ScriptedGui final : public Gui {
 public:
  ScriptedGui(std::vector<ExpectedPrompt> script, bool window_shows)
      : script_(std::move(script)), window_shows_(window_shows) {}

  std::string AskOpenFile(const std::string& title) override {
    const ExpectedPrompt* answer = Ask(PromptKind::kOpenFile, "open", title, "");
    return answer ? answer->path : "";
  }
  void ShowMessage(const std::string& title, const std::string& text) override {
    Ask(PromptKind::kMessage, "message", title, text);
  }

  std::vector<std::string> events;

 private:
  bool ShowViewerUntilClosed(const ViewerModel& model) override {
    events.push_back("window with " + std::to_string(model.histograms.size()) + " histograms");
    return window_shows_;
  }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    const ExpectedPrompt* answer = Ask(PromptKind::kYesNo, "yes/no", title, text);
    return answer != nullptr && answer->yes;
  }
  std::string AskSaveFile(const std::string& title) override {
    const ExpectedPrompt* answer = Ask(PromptKind::kSaveFile, "save", title, "");
    return answer ? answer->path : "";
  }

  const ExpectedPrompt* Ask(PromptKind kind, const char* name, const std::string& title, const std::string& text) {
    events.push_back(name);
    return script_.Next(kind, title, text);
  }

  PromptScript script_;
  bool window_shows_;
};

TEST(GuiTest, ClosingTheViewerAsksToSaveOnlyWithoutASavePath) {
  // Save path given: no question. No: nothing. Yes and a path: the path.
  // Yes and the dialog cancelled: still "".
  for (const SavePromptCase& c : SavePromptCases("/data/out.png")) {
    SCOPED_TRACE(c.name);
    const FakeHistograms fake = MakeHistograms(true, 3, true);
    std::string save_file = c.given;
    {
      ScriptedGui gui(c.script, true);
      gui.ShowViewer(fake.Model(), &save_file);
      // The window comes first; the questions only once it is closed.
      ASSERT_EQ(gui.events.size(), c.script.size() + 1);
      EXPECT_EQ(gui.events.front(), "window with 3 histograms");
    }
    EXPECT_EQ(save_file, c.result);
  }
}

TEST(GuiTest, NothingIsAskedWhenNoViewerWindowCouldBeShown) {
  for (const std::string given : {"", "given.bmp"}) {
    SCOPED_TRACE(given);
    const FakeHistograms fake = MakeHistograms(false, 1, false);
    ScriptedGui gui({}, false);
    std::string save_file = given;
    gui.ShowViewer(fake.Model(), &save_file);
    EXPECT_EQ(gui.events, std::vector<std::string>{"window with 1 histograms"});
    EXPECT_EQ(save_file, given);
  }
}

}  // namespace
}  // namespace morvane::test
