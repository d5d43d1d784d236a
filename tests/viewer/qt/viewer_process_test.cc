// The built program with its viewer module, as a process: a real window on
// an Xvfb server driven with real input, the runs where no window can be
// opened, and headless runs that must not load the toolkit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/analysis/analyze.h"
#include "core/render/profile_image.h"
#include "morvane/morvane.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

extern char** environ;

namespace morvane::test {
namespace {

using namespace std::chrono_literals;

const std::string kNoWindowEnding = "); use -n -s FILE to export without a window\n";
const std::string kNoWindowLine = "ERROR: Can't open a window (no display" + kNoWindowEnding;

// The environment of this process with `changes` ("NAME=value") applied.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) result.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(result, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
    result.push_back(change);
  }
  return result;
}

// A child process that runs while the test goes on; killed if still running
// at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_changes, int out_fd = -1,
        const std::string& err_file = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (!err_file.empty()) posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = EnvironmentWith(env_changes);
    std::vector<char*> arg_ptrs, env_ptrs;
    for (auto& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    for (auto& e : env) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && !status_; }
  // The wait status once the child ended within `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else if (std::chrono::steady_clock::now() > end) {
        break;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    return status_;
  }
  void Terminate() {
    if (running()) kill(pid_, SIGTERM);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An Xvfb server on a display number it picks itself (-displayfd), so that
// parallel tests and a real X server on the machine do not collide.
class Xvfb {
 public:
  explicit Xvfb(const std::string& binary) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_.emplace(std::vector<std::string>{binary, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                                             "tcp"},
                    std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (poll(&pfd, 1, 200) <= 0) continue;
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (const auto end_of_line = number.find('\n'); end_of_line != std::string::npos) {
      display_.assign(1, ':').append(number, 0, end_of_line);
    }
  }
  ~Xvfb() {
    if (server_) {
      server_->Terminate();
      server_->Wait(5s);
    }
  }
  // ":N", or "" when the server did not start.
  const std::string& display() const { return display_; }

 private:
  std::optional<Child> server_;
  std::string display_;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Reads a binary PPM (P6, maxval 255) as `import` writes it.
bool ReadPpm(const std::string& bytes, Screenshot* shot) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> shot->width >> shot->height >> maxval;
  if (magic != "P6" || maxval != 255 || shot->width <= 0 || shot->height <= 0) return false;
  in.get();
  const auto size = static_cast<std::size_t>(shot->width) * static_cast<std::size_t>(shot->height) * 3;
  shot->rgb.resize(size);
  in.read(reinterpret_cast<char*>(shot->rgb.data()), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

// True when the top left width x height pixels of `shot` are `image`.
bool ShowsImage(const Screenshot& shot, const Image& image) {
  if (shot.width < image.width || shot.height < image.height) return false;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)) * 3;
      const Rgb want = image.At(x, y);
      if (shot.rgb[at] != want.r || shot.rgb[at + 1] != want.g || shot.rgb[at + 2] != want.b) return false;
    }
  }
  return true;
}

// Asks a window to close the way a window manager does (WM_DELETE_WINDOW).
bool RequestClose(const std::string& display, std::uint32_t window) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  auto atom = [&](const char* name) -> xcb_atom_t {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // A round trip before disconnecting: the server has then handled the
  // send request, which a bare flush followed by a disconnect does not
  // guarantee.
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  const bool sent = focus != nullptr;
  std::free(focus);
  xcb_disconnect(connection);
  return sent;
}

// The program the window test drives: the built one, or an installed copy
// named by MORVANE_TEST_PROGRAM (the package check runs the unpacked
// package's program this way).
std::string ProgramUnderTest() {
  const char* installed = std::getenv("MORVANE_TEST_PROGRAM");
  return installed && *installed ? installed : MORVANE_BINARY;
}

class ViewerWindowOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool_ = FindOnPath("xdotool");
    import_ = FindOnPath("import");
    ASSERT_FALSE(xdotool_.empty()) << "xdotool is needed (Debian package xdotool)";
    ASSERT_FALSE(import_.empty()) << "import is needed (Debian package imagemagick)";
    server_.emplace(xvfb);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  std::vector<std::string> DisplayEnv() const {
    return {"DISPLAY=" + server_->display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
            "LSAN_OPTIONS=suppressions=" MORVANE_LSAN_SUPPRESSIONS};
  }

  // The id of a visible window titled "morvane" other than `other`,
  // waiting for it to appear.
  std::string FindWindow(const std::string& other = "") {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      const ProcessResult found =
          RunProcess(xdotool_, {"search", "--onlyvisible", "--name", "^morvane$"}, DisplayEnv());
      std::istringstream ids(found.exit_code == 0 ? found.out : "");
      for (std::string id; std::getline(ids, id);) {
        if (!id.empty() && id != other) return id;
      }
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }

  // Runs xdotool with `args`; true when it succeeded.
  bool Xdo(const std::vector<std::string>& args) {
    const ProcessResult r = RunProcess(xdotool_, args, DisplayEnv());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code == 0;
  }

  Screenshot Capture(const std::string& window, const std::string& file) {
    Screenshot shot;
    const ProcessResult r = RunProcess(import_, {"-window", window, "-depth", "8", "ppm:" + file}, DisplayEnv());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ReadPpm(ReadFileBytes(file), &shot));
    return shot;
  }

  // Takes screenshots until the main image shows `image`.
  bool WaitUntilShown(const std::string& window, const std::string& file, const Image& image) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    do {
      if (ShowsImage(Capture(window, file), image)) return true;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  void ShowClickAndExport(const std::vector<std::string>& options, BarScale scale);

  // The ids of the visible windows of the display.
  std::vector<std::string> VisibleWindows() {
    const ProcessResult found = RunProcess(xdotool_, {"search", "--onlyvisible", "--name", ""}, DisplayEnv());
    std::vector<std::string> ids;
    std::istringstream lines(found.exit_code == 0 ? found.out : "");
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }

  // Waits until a visible window appears that is none of `before`.
  bool WaitForNewWindow(const std::vector<std::string>& before) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    do {
      for (const std::string& id : VisibleWindows()) {
        if (std::find(before.begin(), before.end(), id) == before.end()) return true;
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  std::string xdotool_, import_;
  std::optional<Xvfb> server_;
};

// Shows the sample in the program's window (started with `options` before
// the usual arguments), checks the large view before and after a click on
// thumbnail 2 against the images drawn here with `scale`, closes the window
// and checks that the export holds the same images.
void ViewerWindowOnXvfb::ShowClickAndExport(const std::vector<std::string>& options, BarScale scale) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", SamplePe());
  // The same images the program draws, made here from the same file.
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  const HistogramImages images = DrawHistograms(analysis, scale);
  ASSERT_EQ(images.images.size(), 5u);
  const Image* whole = &images.images[0];
  const Image* rdata = &images.images[2];
  ASSERT_FALSE(ShowsImage({whole->width, whole->height, whole->pixels}, *rdata));

  const std::string save = dir.File("out.bmp");
  std::vector<std::string> argv{ProgramUnderTest()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-s", save, input});
  Child program(argv, DisplayEnv(), -1, dir.File("stderr.txt"));
  ASSERT_TRUE(program.started());
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(dir.File("stderr.txt"));

  const Screenshot first = Capture(window, dir.File("first.ppm"));
  EXPECT_EQ(first.width, 336);
  EXPECT_EQ(first.height, 200);
  EXPECT_TRUE(WaitUntilShown(window, dir.File("first.ppm"), *whole));

  // Thumbnail button 2 (.rdata) sits at (257, 80) in the window, 54 x 39.
  const ProcessResult click =
      RunProcess(xdotool_, {"mousemove", "--window", window, "284", "100", "click", "1"}, DisplayEnv());
  ASSERT_EQ(click.exit_code, 0) << click.err;
  EXPECT_TRUE(WaitUntilShown(window, dir.File("after.ppm"), *rdata));

  // Closing with a save path given asks nothing: the export runs and the
  // program ends normally.
  ASSERT_TRUE(RequestClose(server_->display(), static_cast<std::uint32_t>(std::stoul(window))));
  const std::optional<int> status = program.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after the close request; its errors: "
                                  << ReadFileBytes(dir.File("stderr.txt"));
  EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << ReadFileBytes(dir.File("stderr.txt"));
  EXPECT_TRUE(FileExists(save));
  const struct {
    std::string file;
    const Image* shown;
  } exported[] = {{save, whole}, {dir.File("out.sec02..rdata.bmp"), rdata}};
  for (const auto& e : exported) {
    Image image;
    ASSERT_TRUE(DecodeBmp(ReadFileBytes(e.file), &image)) << e.file;
    EXPECT_EQ(image.pixels, e.shown->pixels) << e.file;
  }
}

TEST_F(ViewerWindowOnXvfb, ClickingAThumbnailShowsThatSection) { ShowClickAndExport({}, BarScale::kLinear); }

TEST_F(ViewerWindowOnXvfb, LogOptionShowsTheLogarithmicPictures) {
  // The scale must change the pictures compared, or this shows nothing.
  TempDir dir;
  const std::string input = dir.Write("prog.exe", SamplePe());
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  const std::vector<std::uint8_t> linear = DrawHistograms(analysis, BarScale::kLinear).images.at(2).pixels;
  ASSERT_NE(DrawHistograms(analysis, BarScale::kLogarithmic).images.at(2).pixels, linear);

  ShowClickAndExport({"-l"}, BarScale::kLogarithmic);
}

TEST_F(ViewerWindowOnXvfb, WheelAndKeysMoveThroughTheSections) {
  TempDir dir;
  const std::string input = dir.Write("many.exe", SamplePeWithSections(20));
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  const HistogramImages images = DrawHistograms(analysis);
  auto histogram = [&](int k) { return &images.images.at(static_cast<std::size_t>(k)); };
  for (int k = 0; k <= 21; ++k) ASSERT_NE(histogram(k), nullptr) << k;

  Child program({ProgramUnderTest(), input}, DisplayEnv(), -1, dir.File("stderr.txt"));
  ASSERT_TRUE(program.started());
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(dir.File("stderr.txt"));
  ASSERT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *histogram(0)));

  // Five notches down over the column show thumbnails 5 to 9, so the
  // button at y = 80 is thumbnail 7.
  ASSERT_TRUE(Xdo({"mousemove", "--window", window, "296", "100", "click", "--repeat", "5", "--delay", "50", "5"}));
  ASSERT_TRUE(Xdo({"mousemove", "--window", window, "284", "100", "click", "1"}));
  EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *histogram(7))) << "five notches did not scroll five thumbnails";

  ASSERT_TRUE(Xdo({"windowfocus", "--sync", window}));
  ASSERT_TRUE(Xdo({"key", "Down"}));
  EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *histogram(8))) << "Down";
  ASSERT_TRUE(Xdo({"key", "End"}));
  EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *histogram(21))) << "End";
  // The column followed to its end: the button at y = 120 is thumbnail 20.
  ASSERT_TRUE(Xdo({"mousemove", "--window", window, "284", "140", "click", "1"}));
  EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *histogram(20))) << "End did not scroll to the rest";
  ASSERT_TRUE(Xdo({"key", "Home", "Page_Down"}));
  EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *histogram(1))) << "Home, Page Down";

  // Escape asks to close: the save question comes, with the viewer still
  // on screen; Escape there answers No, and the run ends without saving.
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  const std::string question = FindWindow(window);
  ASSERT_FALSE(question.empty()) << "Escape did not bring the save question";
  ASSERT_TRUE(Xdo({"windowfocus", "--sync", question}));
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  const std::optional<int> status = program.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after No; its errors: "
                                  << ReadFileBytes(dir.File("stderr.txt"));
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"many.exe", "shot.ppm", "stderr.txt"}));
}

TEST_F(ViewerWindowOnXvfb, LAndETheProfileAndTheReadout) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", SamplePe());
  // The pictures the keys must bring, drawn here from the same file.
  AnalyzeOptions options;
  options.profile = true;
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, options, &analysis), AnalyzeStatus::kOk);
  ASSERT_TRUE(analysis.profile.has_value());
  const HistogramImages linear = DrawHistograms(analysis, BarScale::kLinear);
  const HistogramImages logarithmic = DrawHistograms(analysis, BarScale::kLogarithmic);
  auto profile = [&](std::size_t k) {
    const HistogramPlan& plan = analysis.plans.at(k);
    return DrawProfileImage(analysis.profile->entropy, analysis.profile->window, analysis.size, plan.offset,
                            plan.size);
  };
  const Image profile0 = profile(0);
  const Image profile2 = profile(2);
  // Each step must change the picture, or it shows nothing.
  ASSERT_NE(logarithmic.images.at(2).pixels, linear.images.at(2).pixels);
  ASSERT_NE(profile0.pixels, profile2.pixels);

  Child program({ProgramUnderTest(), "-s", dir.File("out.bmp"), input}, DisplayEnv(), -1, dir.File("stderr.txt"));
  ASSERT_TRUE(program.started());
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(dir.File("stderr.txt"));
  ASSERT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), linear.images[0]));

  // The mouse resting over the large view brings the readout's tip, a
  // window of its own, though the viewer is not the active window (no
  // window manager activates it). Its text is checked in process.
  const std::vector<std::string> before = VisibleWindows();
  ASSERT_TRUE(Xdo({"mousemove", "--window", window, "65", "10"}));
  EXPECT_TRUE(WaitForNewWindow(before)) << "no tool tip over the large view";
  ASSERT_TRUE(Xdo({"mousemove", "--window", window, "284", "100", "click", "1"}));
  EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), linear.images[2]));

  ASSERT_TRUE(Xdo({"windowfocus", "--sync", window}));
  const struct {
    const char* key;
    const Image* shown;
  } steps[] = {
      {"l", &logarithmic.images[2]}, {"e", &profile2},          {"Home", &profile0},
      {"e", &logarithmic.images[0]}, {"l", &linear.images[0]},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    ASSERT_TRUE(Xdo({"key", step.key}));
    EXPECT_TRUE(WaitUntilShown(window, dir.File("shot.ppm"), *step.shown));
  }
  const Screenshot last = Capture(window, dir.File("shot.ppm"));
  EXPECT_EQ(last.width, 336);
  EXPECT_EQ(last.height, 200);

  // The export follows neither the scale nor the profile of the window.
  ASSERT_TRUE(RequestClose(server_->display(), static_cast<std::uint32_t>(std::stoul(window))));
  const std::optional<int> status = program.Wait(30s);
  ASSERT_TRUE(status.has_value()) << ReadFileBytes(dir.File("stderr.txt"));
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  Image saved;
  ASSERT_TRUE(DecodeBmp(ReadFileBytes(dir.File("out.bmp")), &saved));
  EXPECT_EQ(saved.pixels, linear.images[0].pixels);
}

TEST(ViewerProcessTest, NoDisplayEndsWithAMessage) {
  TempDir dir;
  const std::string input = dir.Write("f.exe", SamplePe());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"nothing set", {input}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
      {"open-file dialog first", {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
      {"X server not there", {input}, {"DISPLAY=:59997", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
      {"xcb forced, no server", {input}, {"DISPLAY=:59997", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"}},
      {"unknown platform plugin", {input}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=nosuchplugin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunProcess(MORVANE_BINARY, c.args, c.env, dir.path());
    EXPECT_EQ(r.exit_code, 1) << "-1 means killed by a signal";
    EXPECT_EQ(r.err, kNoWindowLine);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"f.exe"}) << "no core file, nothing written";
  }
}

// Copies `from` to `to`, making the folders on the way; executable when
// `program`.
void Place(const std::string& from, const std::string& to, bool program = false) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to);
  if (program) std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

const std::string kBuiltModule = std::string(MORVANE_BUILD_DIR) + "/libmorvane_viewer_module.so";

TEST(ViewerProcessTest, ModuleIsLoadedOnlyFromBesideTheProgramOrItsPrivateFolder) {
  TempDir dir;
  const std::string input = dir.Write("f.exe", SamplePe());
  const std::string module_name = "libmorvane_viewer_module.so";
  // Modules where a search by name would find them: the current folder and
  // folders on LD_LIBRARY_PATH, including the program's own lib/.
  const std::string cwd = dir.File("cwd");
  Place(kBuiltModule, cwd + "/" + module_name);
  Place(kBuiltModule, dir.File("libpath/" + module_name));

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // built file -> place below the case's folder
    std::string error_start;                                // what standard error begins with
    std::vector<std::string> error_mentions;                // paths below the case's folder
  };
  const std::string not_loaded = "ERROR: Can't open a window (viewer module not loaded: ";
  const Case cases[] = {
      // The module loads and the toolkit then finds no such platform plugin.
      {"beside the program", {{MORVANE_BINARY, "bin/morvane"}, {kBuiltModule, "bin/" + module_name}}, kNoWindowLine, {}},
      {"private folder", {{MORVANE_BINARY, "bin/morvane"}, {kBuiltModule, "lib/morvane/" + module_name}}, kNoWindowLine,
       {}},
      {"in neither place",
       {{MORVANE_BINARY, "bin/morvane"}, {kBuiltModule, "lib/" + module_name}},
       not_loaded + "neither ",
       {"/bin/" + module_name + " nor ", "/lib/morvane/" + module_name + " exists; install the morvane-viewer package)"}},
      // A module that is there but broken is reported, not passed over.
      {"broken beside the program",
       {{MORVANE_BINARY, "bin/morvane"}, {input, "bin/" + module_name}, {kBuiltModule, "lib/morvane/" + module_name}},
       not_loaded,
       {"/bin/" + module_name + ": "}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir.File("case" + std::to_string(index++));
    for (const auto& [from, to] : c.files) Place(from, root + "/" + to, from == MORVANE_BINARY);
    const ProcessResult r = RunProcess(
        root + "/bin/morvane", {input},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=nosuchplugin", "LD_LIBRARY_PATH=" + dir.File("libpath") + ":" + root + "/lib"},
        cwd);
    EXPECT_EQ(r.exit_code, 1) << "-1 means killed by a signal";
    EXPECT_EQ(r.err.rfind(c.error_start, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(kNoWindowEnding)) << r.err;
    for (const std::string& part : c.error_mentions) EXPECT_NE(r.err.find(root + part), std::string::npos) << r.err;
  }
}

// Every library the loader ran the code of in a process that wrote its
// loader log (LD_DEBUG=libs) to files beginning with `log`.
std::string LoaderLog(const std::string& log) {
  std::string all;
  const std::filesystem::path folder = std::filesystem::path(log).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(std::filesystem::path(log).filename().string(), 0) == 0) {
      all += ReadFileBytes(entry.path().string());
    }
  }
  return all;
}

// Code is loaded only when nobody but the user (or root) can have written
// or swapped it: otherwise the run ends with the reason and none of the
// module's code has run, not even its constructors.
TEST(ViewerProcessTest, ModuleIsLoadedOnlyWhenNobodyElseCanHaveWrittenIt) {
  TempDir dir;
  const std::string input = dir.Write("f.exe", SamplePe());
  const std::string module_name = "libmorvane_viewer_module.so";
  struct Case {
    const char* name;
    std::string program;                             // below the case's folder
    std::function<bool(const std::string& root)> spoil;  // false: needs root
    const char* at_fault;                            // below the case's folder; nullptr: loaded
    const char* fault;
  };
  const auto mode = [](const std::string& path, mode_t bits) { return chmod(path.c_str(), bits) == 0; };
  const Case cases[] = {
      {"private", "shared/bin/morvane", [](const std::string&) { return true; }, nullptr, ""},
      {"sticky folder above", "shared/bin/morvane", [&](const std::string& r) { return mode(r + "/shared", 01777); },
       nullptr, ""},
      {"module writable by others", "shared/bin/morvane",
       [&](const std::string& r) { return mode(r + "/shared/bin/" + module_name, 0666); },
       "shared/bin/libmorvane_viewer_module.so", " is writable by others"},
      {"folder above writable by others", "shared/bin/morvane",
       [&](const std::string& r) { return mode(r + "/shared", 0777); }, "shared", " is writable by others"},
      // The updater copy and a planted module in a temporary folder that
      // everyone may write to: no hand-over file, so the copy runs on as an
      // ordinary program and, with no arguments, wants a window.
      {"updater copy in a shared temporary folder", "shared/bin/morvane_updater",
       [&](const std::string& r) { return mode(r + "/shared/bin", 01777); }, "shared/bin", " is writable by others"},
      // The module beside the program reached through a chain of links,
      // one of them in a folder anyone may write.
      {"link in a folder anyone may write", "prog/bin/morvane",
       [&](const std::string& r) {
         std::filesystem::create_directories(r + "/shared");
         std::filesystem::create_directories(r + "/real");
         std::filesystem::rename(r + "/prog/bin/" + module_name, r + "/real/" + module_name);
         std::filesystem::create_symlink("../../shared/viewer.so", r + "/prog/bin/" + module_name);
         std::filesystem::create_symlink("../real/" + module_name, r + "/shared/viewer.so");
         return mode(r + "/shared", 0777);
       },
       "shared", " is writable by others"},
      {"module of another user", "shared/bin/morvane",
       [&](const std::string& r) {
         return geteuid() == 0 && chown((r + "/shared/bin/" + module_name).c_str(), 65534, 65534) == 0;
       },
       "shared/bin/libmorvane_viewer_module.so", " is owned by another user"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = std::filesystem::canonical(dir.path()).string() + "/case" + std::to_string(index++);
    const std::string program = root + "/" + c.program;
    const std::string folder = std::filesystem::path(program).parent_path().string();
    Place(MORVANE_BINARY, program, true);
    Place(kBuiltModule, folder + "/" + module_name);
    if (!c.spoil(root)) {
      std::cout << "[ SKIPPED  ] case " << c.name << " needs root\n";
      continue;
    }
    const bool updater = c.program.ends_with("_updater");
    const ProcessResult r = RunProcess(
        program, updater ? std::vector<std::string>{} : std::vector<std::string>{input},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=nosuchplugin", "TMPDIR=" + folder, "LD_DEBUG=libs",
         "LD_DEBUG_OUTPUT=" + root + "/loader"},
        root);
    EXPECT_EQ(r.exit_code, 1) << "-1 means killed by a signal";
    // The module is loaded through the descriptor the check opened.
    const bool ran = LoaderLog(root + "/loader").find("calling init: /proc/self/fd/") != std::string::npos;
    if (c.at_fault == nullptr) {
      EXPECT_TRUE(ran);
      EXPECT_EQ(r.err, kNoWindowLine);
    } else {
      EXPECT_FALSE(ran);
      EXPECT_EQ(r.err, "ERROR: Can't open a window (viewer module not trusted: " + root + "/" + c.at_fault + c.fault +
                           kNoWindowEnding);
    }
  }
}

// Makes `name` in the folder `at` and opens it; -1 on failure.
int MakeFolderAt(int at, const std::string& name) {
  if (mkdirat(at, name.c_str(), 0700) != 0) return -1;
  return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool CopyInto(int folder, const std::string& from, const std::string& name) {
  const std::string bytes = ReadFileBytes(from);
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && written;
}

TEST(ViewerProcessTest, UnreadableOwnPathEndsWithAMessage) {
  // The system cannot tell the path of a program in a folder whose path is
  // longer than a page. The module right beside it and in the current
  // folder, and another on LD_LIBRARY_PATH, must all be left alone.
  TempDir dir;
  const std::string input = dir.Write("f.exe", SamplePe());
  const std::string libpath = dir.File("libpath");
  Place(kBuiltModule, libpath + "/libmorvane_viewer_module.so");
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::size_t length = dir.path().size();
  const std::string step(200, 'd');
  while (length <= 4200 && folder >= 0) {
    const int next = MakeFolderAt(folder, step);
    close(folder);
    folder = next;
    length += 1 + step.size();
  }
  ASSERT_GE(folder, 0) << std::strerror(errno);
  ASSERT_TRUE(CopyInto(folder, MORVANE_BINARY, "morvane"));
  ASSERT_TRUE(CopyInto(folder, kBuiltModule, "libmorvane_viewer_module.so"));

  const std::string back = std::filesystem::current_path().string();
  ASSERT_EQ(fchdir(folder), 0);
  close(folder);
  const ProcessResult r =
      RunProcess("./morvane", {input}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=nosuchplugin", "LD_LIBRARY_PATH=" + libpath});
  ASSERT_EQ(chdir(back.c_str()), 0);
  RunProcess("/bin/rm", {"-rf", dir.File(step)});  // a tree deeper than std::filesystem can remove

  EXPECT_EQ(r.exit_code, 1) << "-1 means killed by a signal";
  const std::string line =
      "ERROR: Can't open a window (viewer module not loaded: the program's own path cannot be read" + kNoWindowEnding;
  // A sanitizer runtime may warn above it that it cannot read the path either.
  EXPECT_TRUE(r.err == line || r.err.ends_with("\n" + line)) << r.err;
}

TEST(ViewerProcessTest, HeadlessRunsNeverLoadTheToolkit) {
  const std::string ldd = FindOnPath("ldd");
  if (!ldd.empty()) {
    const ProcessResult linked = RunProcess(ldd, {MORVANE_BINARY});
    ASSERT_EQ(linked.exit_code, 0) << linked.err;
    EXPECT_EQ(linked.out.find("libQt"), std::string::npos) << linked.out;
  }

  TempDir dir;
  const std::string input = dir.Write("f.exe", SamplePe());
  // LD_DEBUG=libs names every library the loader maps, dlopen() included.
  const ProcessResult headless =
      RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("out.bmp"), input}, {"LD_DEBUG=libs", "DISPLAY=:0"});
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_EQ(headless.err.find("libQt6"), std::string::npos);
  EXPECT_EQ(headless.err.find("morvane_viewer_module"), std::string::npos);

  // The same check sees the toolkit when a run does want a window.
  const ProcessResult windowed =
      RunProcess(MORVANE_BINARY, {input}, {"LD_DEBUG=libs", "QT_QPA_PLATFORM=nosuchplugin"});
  EXPECT_EQ(windowed.exit_code, 1);
  EXPECT_NE(windowed.err.find("libQt6Widgets"), std::string::npos);
}

}  // namespace
}  // namespace morvane::test
