// Update completion on Windows, with the built program as a process: the
// temporary directory is the one GetTempPathW gives, taken from TMP.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_win.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::ReadFileBytes;

class PatchCompletionWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"tmp", "work", "new", "inst", "bin"}) {
      ASSERT_TRUE(CreateDirectoryW(WideFromText(root_.File(folder)).c_str(), nullptr));
    }
  }
  std::string Tmp(const std::string& name) const { return tmp_ + "\\" + name; }
  test::ProcessResult Run(const std::string& program, const std::vector<std::string>& args) {
    return test::RunProcess(program, args, {"TMP=" + tmp_, "TEMP=" + tmp_}, work_);
  }
  static void Copy(const std::string& from, const std::string& to) {
    ASSERT_TRUE(CopyFileW(WideFromText(from).c_str(), WideFromText(to).c_str(), FALSE)) << from << " -> " << to;
  }
  static void WriteText(const std::string& path, const std::string& text, DWORD disposition = CREATE_ALWAYS) {
    const DWORD access = disposition == OPEN_EXISTING ? FILE_APPEND_DATA : GENERIC_WRITE;
    const HANDLE file =
        CreateFileW(WideFromText(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD wrote = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(file);
  }
  // A copy of the built program under an updater name.
  std::string UpdaterCopy() {
    const std::string copy = root_.File("bin\\morvane_updater.exe");
    Copy(MORVANE_BINARY, copy);
    return copy;
  }
  // Waits up to five seconds for a file that another process writes.
  static std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 100 && !FileExists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadFileBytes(path);
  }

  test::TempDir root_;
  std::string tmp_ = root_.File("tmp");
  std::string work_ = root_.File("work");
  std::string source_ = root_.File("new\\morvane.exe");
  std::string target_ = root_.File("inst\\morvane.exe");
};

// The installed program is still running when the updater copy starts: the
// replacement is tried again every 500 ms and succeeds once it has ended.
TEST_F(PatchCompletionWinTest, UpdaterReplacesARunningInstalledProgramAndStartsIt) {
  const std::string updater = UpdaterCopy();
  Copy(MORVANE_SLEEPER, target_);
  Copy(MORVANE_SLEEPER, source_);
  // Marks the new file, so the test can tell it from the old one.
  WriteText(source_, "new", OPEN_EXISTING);
  const std::string new_bytes = ReadFileBytes(source_);
  const std::string hand_over = Tmp("morvane_updater.dat");
  WriteText(hand_over, source_ + "\r\n" + target_ + "\r\n");

  // The installed program runs for 1.2 seconds meanwhile.
  std::thread installed([&] { test::RunProcess(target_, {"1200"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // The command line would be refused, but the updater ends before it is read.
  const test::ProcessResult r = Run(updater, {"--no-such-option"});
  const auto waited = std::chrono::steady_clock::now() - start;
  installed.join();

  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileBytes(target_), new_bytes);
  EXPECT_FALSE(FileExists(source_));
  EXPECT_FALSE(FileExists(hand_over));
  // Started without arguments in the updater's working directory.
  const std::string started = WaitForFile(target_ + ".started");
  EXPECT_NE(started.find("args=0\n"), std::string::npos) << started;
  const std::string cwd = "cwd=" + TextFromWide(fs::path(WideFromText(work_)).make_preferred().wstring());
  EXPECT_NE(started.find(cwd), std::string::npos) << started << " / " << cwd;
  std::printf("updater waited %lld ms for the running program\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
}

// Six failed attempts take six times 500 ms; nothing is deleted and the
// updater copy ends with the failure exit code.
TEST_F(PatchCompletionWinTest, UpdaterWithUnreachableTargetWaitsThreeSecondsAndFails) {
  const std::string updater = UpdaterCopy();
  Copy(MORVANE_SLEEPER, source_);
  const std::string hand_over = Tmp("morvane_updater.dat");
  WriteText(hand_over, source_ + "\n" + root_.File("gone\\morvane.exe") + "\n");

  const auto start = std::chrono::steady_clock::now();
  const test::ProcessResult r = Run(updater, {"--no-such-option"});
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_GE(waited, std::chrono::milliseconds(3000));
  EXPECT_TRUE(FileExists(source_));
  EXPECT_TRUE(FileExists(hand_over));
  EXPECT_FALSE(FileExists(root_.File("gone")));
}

// A hand-over "file" that is a directory is not believed: the updater copy
// runs as an ordinary program and reads its command line.
TEST_F(PatchCompletionWinTest, HandOverThatIsNoRegularFileIsIgnored) {
  const std::string updater = UpdaterCopy();
  ASSERT_TRUE(CreateDirectoryW(WideFromText(Tmp("morvane_updater.dat")).c_str(), nullptr));
  const test::ProcessResult r = Run(updater, {"-h"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage (syntax):"), std::string::npos) << r.out;
}

TEST_F(PatchCompletionWinTest, OrdinaryProgramRemovesLeftOverAndCarriesOn) {
  const test::ProcessResult plain = Run(MORVANE_BINARY, {"-h"});
  Copy(MORVANE_SLEEPER, Tmp("morvane_updater.exe"));
  Copy(MORVANE_SLEEPER, Tmp("other_updater.exe"));

  const test::ProcessResult r = Run(MORVANE_BINARY, {"-h"});

  EXPECT_FALSE(FileExists(Tmp("morvane_updater.exe")));
  EXPECT_TRUE(FileExists(Tmp("other_updater.exe")));
  EXPECT_EQ(r.exit_code, plain.exit_code);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_FALSE(r.out.empty()) << "the run went on to read its command line";
}

}  // namespace
}  // namespace morvane
