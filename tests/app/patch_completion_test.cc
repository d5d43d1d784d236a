#include "app/patch_completion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_state.h"
#include "diag/callstack.h"
#include "host/process.h"
#include "tests/diag/log_capture.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::ListDir;
using test::ReadFileBytes;

const std::vector<int> kSixPauses(6, 500);

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  fs::create_directories(fs::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Waits (a few seconds at most) for a file that a started program writes.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200 && !FileExists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return ReadFileBytes(path);
}

// A shell script that, once started, records its argument count, working
// directory and the targets of its open descriptors in `marker`.
std::string MarkerScript(const std::string& marker) {
  return "#!/bin/sh\n"
         "{ echo \"args=$#\"; echo \"cwd=$(pwd)\";"
         " for f in /proc/$$/fd/*; do echo \"fd $(readlink \"$f\")\"; done; } > '" + marker + ".part'\n"
         "mv '" + marker + ".part' '" + marker + "'\n";
}

bool ChownToNobody(const std::string& path) {
  const passwd* nobody = ::getpwnam("nobody");
  return geteuid() == 0 && nobody && ::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// One scratch layout per test:
//   root/tmp        the temporary directory (TMPDIR)
//   root/new/prog   the new program file (hand-over line 1)
//   root/inst/prog  the installed program (hand-over line 2)
class PatchCompletionTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    tmp_ = root_.File("tmp");
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    source_ = root_.File("new/prog");
    target_ = root_.File("inst/prog");
    marker_ = root_.File("started");
    PatchHooks().Sleep = [this](int ms) { pauses_.push_back(ms); };
    SetOwnPath("/opt/morvane/morvane_updater");
  }

  void TearDown() override {
    ResetPatchHooks();
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  void SetOwnPath(const std::string& path) {
    PatchHooks().ExecutablePath = [path] { return path; };
  }

  std::string Tmp(const std::string& name) const { return tmp_ + "/" + name; }

  // A new program that proves it was started, an installed program, and a
  // hand-over file naming both with the given line end.
  void PrepareUpdate(const std::string& hand_over_name = "morvane_updater.dat", const std::string& eol = "\n") {
    WriteFile(source_, MarkerScript(marker_), 0700);
    WriteFile(target_, "old program", 0750);
    WriteFile(Tmp(hand_over_name), source_ + eol + target_ + eol, 0600);
  }

  // Runs PatchCompletion; the exit code when it ended the run, nullopt when
  // it returned. Checks the tracker: one entry left behind when the run
  // ended, none when it returned.
  std::optional<int> RunPatchCompletion() {
    const std::int64_t depth = CallstackDepth();
    try {
      EXPECT_EQ(PatchCompletion(), 0);
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(CallstackDepth(), depth + 1);
      TraceCallstack("");
      return exit.code;
    }
    EXPECT_EQ(CallstackDepth(), depth);
    return std::nullopt;
  }

  void ExpectNothingUpdated(const std::string& hand_over = "morvane_updater.dat") {
    EXPECT_EQ(ReadFileBytes(target_), "old program");
    EXPECT_TRUE(FileExists(source_));
    EXPECT_TRUE(fs::exists(fs::symlink_status(Tmp(hand_over))));
    EXPECT_FALSE(FileExists(marker_));
  }

  test::TempDir root_;
  std::optional<std::string> old_tmpdir_;
  std::string tmp_, source_, target_, marker_;
  std::vector<int> pauses_;
};

// --- updater path -----------------------------------------------------------

class LineEndTest : public PatchCompletionTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LineEndTest, UpdaterReplacesInstalledProgramStartsItAndEnds) {
  PrepareUpdate("morvane_updater.dat", GetParam());
  // A second name for the installed program's old bytes: a running program
  // keeps its file, so the new one must arrive as a new file, not by
  // rewriting the old one in place.
  const std::string old_link = root_.File("old-link");
  ASSERT_EQ(::link(target_.c_str(), old_link.c_str()), 0);

  EXPECT_EQ(RunPatchCompletion(), 0);

  EXPECT_EQ(ReadFileBytes(target_), MarkerScript(marker_));
  EXPECT_EQ(ModeOf(target_), 0750u) << "the installed program's permission bits are kept";
  EXPECT_EQ(ReadFileBytes(old_link), "old program");
  EXPECT_EQ(ListDir(root_.File("inst")), std::vector<std::string>{"prog"}) << "no temporary file left";
  EXPECT_FALSE(FileExists(source_));
  EXPECT_FALSE(FileExists(Tmp("morvane_updater.dat")));
  EXPECT_TRUE(pauses_.empty());
  const std::string started = WaitForFile(marker_);
  EXPECT_NE(started.find("args=0\n"), std::string::npos) << started;
}

INSTANTIATE_TEST_SUITE_P(HandOverLines, LineEndTest, ::testing::Values("\n", "\r\n", "\r", std::string(1, '\0')),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           const std::string& eol = param_info.param;
                           return eol == "\n" ? "LF" : eol == "\r\n" ? "CRLF" : eol == "\r" ? "CR" : "NUL";
                         });

TEST_F(PatchCompletionTest, UpdaterNameTest) {
  struct Case {
    std::string own_name;
    std::string hand_over;
    bool is_updater;
  };
  const Case cases[] = {
      {"morvane_updater", "morvane_updater.dat", true},
      {"morvane_updater.exe", "morvane_updater.dat", true},
      {"morvane_updater_2", "morvane_updater.dat", true},
      {"morvane_Updater", "morvane_updater.dat", false},
      {"my_morvane_updater", "my_updater.dat", false},
      {"morvane", "morvane_updater.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_name);
    WriteFile(source_, "new program", 0700);
    WriteFile(target_, "old program", 0750);
    WriteFile(Tmp(c.hand_over), source_ + "\n" + target_ + "\n", 0600);
    SetOwnPath("/somewhere/else/" + c.own_name);

    const std::optional<int> ended = RunPatchCompletion();

    if (c.is_updater) {
      EXPECT_EQ(ended, 0);
      EXPECT_EQ(ReadFileBytes(target_), "new program");
      EXPECT_FALSE(FileExists(Tmp(c.hand_over)));
    } else {
      EXPECT_EQ(ended, std::nullopt);
      EXPECT_EQ(ReadFileBytes(target_), "old program");
      EXPECT_TRUE(FileExists(Tmp(c.hand_over)));
      fs::remove(Tmp(c.hand_over));
    }
  }
}

TEST_F(PatchCompletionTest, MissingTargetIsCreatedWithTheNewProgramsBits) {
  WriteFile(source_, "new program", 0750);
  fs::create_directories(root_.File("inst"));
  WriteFile(Tmp("morvane_updater.dat"), source_ + "\n" + target_, 0600);  // no end after line 2

  EXPECT_EQ(RunPatchCompletion(), 0);
  EXPECT_EQ(ReadFileBytes(target_), "new program");
  EXPECT_EQ(ModeOf(target_), 0750u);
}

TEST_F(PatchCompletionTest, SymlinkedInstalledProgramIsReplacedBehindTheLink) {
  PrepareUpdate();
  const std::string link = root_.File("bin/prog");
  fs::create_directories(root_.File("bin"));
  fs::create_symlink(target_, link);
  WriteFile(Tmp("morvane_updater.dat"), source_ + "\n" + link + "\n", 0600);

  EXPECT_EQ(RunPatchCompletion(), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(target_), MarkerScript(marker_));
  EXPECT_FALSE(WaitForFile(marker_).empty());
}

// A hand-over file that is not ours counts as absent: the updater copy runs
// on as an ordinary program, nothing is copied, deleted or started.
TEST_F(PatchCompletionTest, UntrustedHandOverFileIsIgnored) {
  struct Case {
    const char* what;
    std::function<bool(PatchCompletionTest&, const std::string&)> spoil;  // false: cannot set up here
  };
  const Case cases[] = {
      {"group-writable", [](auto&, const std::string& p) { return ::chmod(p.c_str(), 0620) == 0; }},
      {"world-writable", [](auto&, const std::string& p) { return ::chmod(p.c_str(), 0602) == 0; }},
      {"symbolic link",
       [](auto& t, const std::string& p) {
         const std::string real = t.root_.File("real.dat");
         fs::rename(p, real);
         fs::create_symlink(real, p);
         return true;
       }},
      {"foreign-owned", [](auto&, const std::string& p) { return ChownToNobody(p); }},
      {"directory",
       [](auto&, const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
         return true;
       }},
      {"empty", [](auto&, const std::string& p) { return ::truncate(p.c_str(), 0) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareUpdate();
    if (!c.spoil(*this, Tmp("morvane_updater.dat"))) {
      std::cout << "[ SKIPPED  ] case " << c.what << " needs root\n";
      fs::remove(Tmp("morvane_updater.dat"));
      continue;
    }

    EXPECT_EQ(RunPatchCompletion(), std::nullopt);
    ExpectNothingUpdated();
    EXPECT_TRUE(pauses_.empty());
    fs::remove_all(Tmp("morvane_updater.dat"));
  }
}

// An untrusted or unusable new program file, or a target that cannot be
// written: six attempts with a pause after each, then the run ends and
// everything stays as it was.
TEST_F(PatchCompletionTest, FailedCopyGivesUpAfterSixAttemptsWithoutDeleting) {
  struct Case {
    const char* what;
    std::function<bool(PatchCompletionTest&)> spoil;
  };
  const Case cases[] = {
      {"target folder missing",
       [](auto& t) {
         WriteFile(t.Tmp("morvane_updater.dat"), t.source_ + "\r\n" + t.root_.File("gone/prog") + "\r\n", 0600);
         return true;
       }},
      {"target is a folder",
       [](auto& t) {
         fs::remove(t.target_);
         fs::create_directories(t.target_);
         return true;
       }},
      {"target is the source",
       [](auto& t) {
         WriteFile(t.Tmp("morvane_updater.dat"), t.source_ + "\n" + t.source_ + "\n", 0600);
         return true;
       }},
      {"source missing",
       [](auto& t) {
         WriteFile(t.Tmp("morvane_updater.dat"), t.root_.File("new/none") + "\n" + t.target_ + "\n", 0600);
         return true;
       }},
      {"source empty", [](auto& t) { return ::truncate(t.source_.c_str(), 0) == 0; }},
      {"source group-writable", [](auto& t) { return ::chmod(t.source_.c_str(), 0770) == 0; }},
      {"source symbolic link",
       [](auto& t) {
         const std::string real = t.root_.File("new/real");
         fs::rename(t.source_, real);
         fs::create_symlink(real, t.source_);
         return true;
       }},
      {"source foreign-owned", [](auto& t) { return ChownToNobody(t.source_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareUpdate();
    pauses_.clear();
    if (!c.spoil(*this)) {
      std::cout << "[ SKIPPED  ] case " << c.what << " needs root\n";
      continue;
    }

    const test::LogCapture log;
    EXPECT_EQ(RunPatchCompletion(), kExitFailed);
    EXPECT_EQ(pauses_, kSixPauses);
    ASSERT_EQ(log.writes().size(), 1u);
    EXPECT_EQ(log.writes()[0].lines.size(), 1u);
    EXPECT_EQ(log.writes()[0].lines[0].rfind("Can't replace \"", 0), 0u) << log.writes()[0].lines[0];
    EXPECT_TRUE(fs::exists(fs::symlink_status(source_)));
    EXPECT_TRUE(FileExists(Tmp("morvane_updater.dat")));
    EXPECT_FALSE(FileExists(marker_));
    if (fs::is_regular_file(target_)) {
      EXPECT_EQ(ReadFileBytes(target_), "old program");
    }
    // Only the installed program (or the folder in its place) is there.
    EXPECT_EQ(ListDir(root_.File("inst")), std::vector<std::string>{"prog"});
    if (fs::is_directory(target_)) {
      EXPECT_TRUE(fs::is_empty(target_));
    }
    fs::remove_all(root_.File("new"));
    fs::remove_all(root_.File("inst"));
  }
}

// --- clean-up path ----------------------------------------------------------

TEST_F(PatchCompletionTest, OrdinaryRunDeletesItsLeftOverUpdaterCopy) {
  struct Case {
    std::string own_path;
    std::string left_over;
    std::string other;  // a near name that must stay
  };
  const Case cases[] = {
      {"/opt/morvane", "morvane_updater", "morvane_updater.exe"},
      {"/opt/morvane.exe", "morvane_updater.exe", "morvane_updater"},
      {"/opt/v1.2/morvane", "morvane_updater", "morvane_updater.2"},
      // An updater copy without a hand-over file looks for its own copy.
      {"/opt/morvane_updater", "morvane_updater_updater", "morvane_updater"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_path);
    WriteFile(Tmp(c.other), "keep", 0700);
    WriteFile(Tmp(c.left_over), "old updater copy", 0700);
    SetOwnPath(c.own_path);

    EXPECT_EQ(RunPatchCompletion(), std::nullopt);

    EXPECT_FALSE(FileExists(Tmp(c.left_over)));
    EXPECT_TRUE(FileExists(Tmp(c.other)));
    EXPECT_TRUE(pauses_.empty());
    fs::remove(Tmp(c.other));
  }
}

// A left-over copy whose hand-over file still waits beside it is an update
// that has not run yet: deleting it would strand the update for good. Only
// a hand-over file the copy would act on counts.
TEST_F(PatchCompletionTest, ACopyWhoseHandOverFileWaitsIsLeftInPlace) {
  struct Case {
    const char* what;
    std::string own_path;
    std::string left_over;
    std::string hand_over;
    std::string hand_over_bytes;
    mode_t hand_over_mode;
    bool left_over_stays;
  };
  const Case cases[] = {
      {"waiting", "/opt/morvane", "morvane_updater", "morvane_updater.dat", "new\ninstalled\n", 0600, true},
      {"waiting, with extension", "/opt/morvane.exe", "morvane_updater.exe", "morvane_updater.dat", "n\ni\n", 0600,
       true},
      {"hand-over not ours", "/opt/morvane", "morvane_updater", "morvane_updater.dat", "new\ninstalled\n", 0620,
       false},
      {"hand-over empty", "/opt/morvane", "morvane_updater", "morvane_updater.dat", "", 0600, false},
      // my_prog_updater is no updater copy (its second piece is "prog"), so
      // no hand-over file is ever its work.
      {"not an updater name", "/opt/my_prog", "my_prog_updater", "my_updater.dat", "new\ninstalled\n", 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Tmp(c.left_over), "updater copy", 0700);
    WriteFile(Tmp(c.hand_over), c.hand_over_bytes, c.hand_over_mode);
    SetOwnPath(c.own_path);

    EXPECT_EQ(RunPatchCompletion(), std::nullopt);

    EXPECT_EQ(FileExists(Tmp(c.left_over)), c.left_over_stays);
    EXPECT_TRUE(FileExists(Tmp(c.hand_over)));
    EXPECT_TRUE(pauses_.empty());
    fs::remove(Tmp(c.left_over));
    fs::remove(Tmp(c.hand_over));
  }
}

TEST_F(PatchCompletionTest, UntrustedOrEmptyLeftOverIsNotDeleted) {
  SetOwnPath("/opt/morvane");
  const std::string left_over = Tmp("morvane_updater");
  const std::string elsewhere = root_.File("precious");
  struct Case {
    const char* what;
    std::function<bool()> make;
  };
  const Case cases[] = {
      {"empty", [&] { WriteFile(left_over, "", 0700); return true; }},
      {"group-writable", [&] { WriteFile(left_over, "x", 0770); return true; }},
      {"world-writable", [&] { WriteFile(left_over, "x", 0702); return true; }},
      {"symbolic link",
       [&] {
         WriteFile(elsewhere, "precious", 0600);
         fs::create_symlink(elsewhere, left_over);
         return true;
       }},
      {"foreign-owned", [&] { WriteFile(left_over, "x", 0700); return ChownToNobody(left_over); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make()) {
      std::cout << "[ SKIPPED  ] case " << c.what << " needs root\n";
      fs::remove(left_over);
      continue;
    }

    EXPECT_EQ(RunPatchCompletion(), std::nullopt);

    EXPECT_TRUE(fs::exists(fs::symlink_status(left_over)));
    EXPECT_TRUE(pauses_.empty());
    fs::remove(left_over);
  }
  EXPECT_EQ(ReadFileBytes(elsewhere), "precious");
}

TEST_F(PatchCompletionTest, UndeletableLeftOverIsTriedSixTimesAndTheRunGoesOn) {
  if (geteuid() == 0) GTEST_SKIP() << "root can delete from a read-only folder";
  SetOwnPath("/opt/morvane");
  WriteFile(Tmp("morvane_updater"), "x", 0700);
  ASSERT_EQ(::chmod(tmp_.c_str(), 0500), 0);

  EXPECT_EQ(RunPatchCompletion(), std::nullopt);

  ::chmod(tmp_.c_str(), 0700);
  EXPECT_TRUE(FileExists(Tmp("morvane_updater")));
  EXPECT_EQ(pauses_, kSixPauses);
}

TEST_F(PatchCompletionTest, UnknownOwnPathDoesNothing) {
  SetOwnPath("");
  WriteFile(Tmp("_updater"), "x", 0700);
  WriteFile(Tmp("_updater.dat"), "x\ny\n", 0600);
  EXPECT_EQ(RunPatchCompletion(), std::nullopt);
  EXPECT_TRUE(FileExists(Tmp("_updater")));
}

// --- the built program as a process -----------------------------------------

class PatchCompletionProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::create_directories(work_);
  }
  std::string Tmp(const std::string& name) const { return tmp_ + "/" + name; }
  test::ProcessResult Run(const std::string& program, const std::vector<std::string>& args) {
    return test::RunProcess(program, args, {"TMPDIR=" + tmp_}, work_);
  }
  // A copy (not a link: the program goes by its own file's name) of the
  // built program under an updater name.
  std::string UpdaterCopy() {
    const std::string copy = root_.File("bin/morvane_updater");
    fs::create_directories(root_.File("bin"));
    fs::copy_file(MORVANE_BINARY, copy);
    ::chmod(copy.c_str(), 0700);
    return copy;
  }

  test::TempDir root_;
  std::string tmp_ = root_.File("tmp");
  std::string work_ = root_.File("work");
  std::string source_ = root_.File("new/morvane");
  std::string target_ = root_.File("inst/morvane");
  std::string marker_ = root_.File("started");
};

TEST_F(PatchCompletionProcessTest, UpdaterCopyCompletesTheUpdateAndStartsTheInstalledProgram) {
  const std::string updater = UpdaterCopy();
  WriteFile(source_, MarkerScript(marker_), 0700);
  WriteFile(target_, "old program", 0750);
  WriteFile(Tmp("morvane_updater.dat"), source_ + "\r\n" + target_ + "\r\n", 0600);
  // An inheritable descriptor in the updater: the program it starts must not
  // get it.
  const std::string canary = root_.File("canary");
  const int leaked = ::open(canary.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);

  // The command line would be refused, but the updater ends before it is read.
  const test::ProcessResult r = Run(updater, {"--no-such-option"});
  ::close(leaked);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileBytes(target_), MarkerScript(marker_));
  EXPECT_FALSE(FileExists(source_));
  EXPECT_FALSE(FileExists(Tmp("morvane_updater.dat")));
  const std::string started = WaitForFile(marker_);
  EXPECT_NE(started.find("args=0\n"), std::string::npos) << started;
  EXPECT_NE(started.find("cwd=" + work_ + "\n"), std::string::npos) << started;
  EXPECT_NE(started.find("fd "), std::string::npos) << started;
  EXPECT_EQ(started.find(canary), std::string::npos) << started;
}

// The real pauses: six failed attempts take six times 500 ms.
TEST_F(PatchCompletionProcessTest, UpdaterCopyWithUnwritableTargetWaitsThreeSecondsAndEnds) {
  const std::string updater = UpdaterCopy();
  WriteFile(source_, "new program", 0700);
  WriteFile(Tmp("morvane_updater.dat"), source_ + "\n" + root_.File("gone/morvane") + "\n", 0600);

  const auto start = std::chrono::steady_clock::now();
  const test::ProcessResult r = Run(updater, {"--no-such-option"});
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_GE(waited, std::chrono::milliseconds(3000));
  EXPECT_TRUE(FileExists(source_));
  EXPECT_TRUE(FileExists(Tmp("morvane_updater.dat")));
  EXPECT_FALSE(FileExists(root_.File("gone")));
}

TEST_F(PatchCompletionProcessTest, OrdinaryProgramRemovesLeftOverAndCarriesOn) {
  const std::string name = fs::path(MORVANE_BINARY).stem().string();
  const test::ProcessResult plain = Run(MORVANE_BINARY, {"-h"});
  WriteFile(Tmp(name + "_updater"), "old updater copy", 0700);

  const test::ProcessResult r = Run(MORVANE_BINARY, {"-h"});

  EXPECT_FALSE(FileExists(Tmp(name + "_updater")));
  EXPECT_EQ(r.exit_code, plain.exit_code);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_FALSE(r.out.empty()) << "the run went on to read its command line";
}

TEST_F(PatchCompletionProcessTest, OrdinaryProgramBesideAWaitingUpdateLeavesItAlone) {
  const std::string name = fs::path(MORVANE_BINARY).stem().string();
  const test::ProcessResult plain = Run(MORVANE_BINARY, {"-h"});
  WriteFile(Tmp(name + "_updater"), "updater copy", 0700);
  WriteFile(Tmp(name + "_updater.dat"), source_ + "\n" + target_ + "\n", 0600);

  const test::ProcessResult r = Run(MORVANE_BINARY, {"-h"});

  EXPECT_EQ(ReadFileBytes(Tmp(name + "_updater")), "updater copy");
  EXPECT_TRUE(FileExists(Tmp(name + "_updater.dat")));
  EXPECT_EQ(r.exit_code, plain.exit_code);
  EXPECT_EQ(r.out, plain.out);
}

// Two updater copies started at the same moment: one completes the update
// and starts the installed program once; the other waits for it, finds the
// work done and runs as an ordinary program (here: shows the usage text).
TEST_F(PatchCompletionProcessTest, TwoUpdaterCopiesStartedTogetherUpdateOnce) {
  const std::string updater = UpdaterCopy();
  const std::string log = root_.File("starts.log");
  const std::string new_program = "#!/bin/sh\necho started >> '" + log + "'\n";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove(log);
    WriteFile(source_, new_program, 0700);
    WriteFile(target_, "old program", 0750);
    WriteFile(Tmp("morvane_updater.dat"), source_ + "\n" + target_ + "\n", 0600);

    test::ProcessResult results[2];
    std::thread first([&] { results[0] = test::RunProcess(updater, {"-h"}, {"TMPDIR=" + tmp_}); });
    std::thread second([&] { results[1] = test::RunProcess(updater, {"-h"}, {"TMPDIR=" + tmp_}); });
    first.join();
    second.join();

    EXPECT_EQ(results[0].exit_code, 0) << results[0].err;
    EXPECT_EQ(results[1].exit_code, 0) << results[1].err;
    // One of them did the update and ended before its command line; the
    // other read its command line.
    EXPECT_NE(results[0].out.empty(), results[1].out.empty());
    EXPECT_EQ(ReadFileBytes(target_), new_program);
    EXPECT_FALSE(FileExists(source_));
    EXPECT_FALSE(FileExists(Tmp("morvane_updater.dat")));
    // The installed program was started once: a second start would come
    // within moments of the first.
    WaitForFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ReadFileBytes(log), "started\n");
  }
}

}  // namespace
}  // namespace morvane
