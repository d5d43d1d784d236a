// End-to-end cases that only POSIX systems have.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <filesystem>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"
#include "tests/support/unprivileged_posix.h"

namespace morvane {
namespace {

using test::TempDir;

// What was done to one file, as inotify tells it: the events of every
// process, queued as each call is made, so once a run has ended its events
// are all there to read.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE), 0);
  }
  ~FileWatch() { close(fd_); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // The events since the last call, as one mask.
  std::uint32_t Events() {
    std::uint32_t mask = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return mask;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        mask |= event->mask;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

// Without a window, a save path in no known format ends the run once the
// input opens and has bytes: not one byte of it is read, in either form of
// the command line. A save path in a known format reads it, which shows
// that the watch sees reads.
TEST(ExportEndToEnd, NoKnownFormatEndsTheRunBeforeTheInputIsRead) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  const struct {
    std::vector<std::string> args;
    std::string message;  // the run's last line; "" for none
    int exit_code;
    bool read;
  } cases[] = {
      {{"-n", "-s", dir.File("out.gif"), input}, "ERROR: Unsupported imageformat \"gif\"", 1, false},
      {{"-nogui", "-save", dir.File("out"), input}, "ERROR: Unsupported imageformat \"\"", 1, false},
      {{"-n", "-c", "-s", dir.File("page.tiff"), input}, "ERROR: Unsupported imageformat \"tiff\"", 1, false},
      {{"-n", "-s", dir.File("out.bmp"), input}, "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    FileWatch watch(input);
    const test::ProcessResult r = test::RunProcess(MORVANE_BINARY, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (!c.message.empty()) {
      const std::string tail = c.message + "\r\n\r\n";
      EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
    }
    const std::uint32_t events = watch.Events();
    EXPECT_NE(events & IN_OPEN, 0u);  // the input checks opened it
    EXPECT_EQ((events & IN_ACCESS) != 0, c.read);
  }
  EXPECT_FALSE(test::FileExists(dir.File("out.gif")));
  EXPECT_FALSE(test::FileExists(dir.File("out")));
}

// Over several inputs each input with a save path in no known format is
// checked and fails without being read; -j still reads it for its line.
TEST(ExportEndToEnd, NoKnownFormatLeavesEachInputOfSeveralUnread) {
  TempDir dir;
  const std::string a = dir.Write("a.exe", test::SamplePe());
  const std::string b = dir.Write("b.exe", test::SamplePe());
  FileWatch watch_a(a);
  FileWatch watch_b(b);
  test::ProcessResult r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("{name}.gif"), a, b});
  EXPECT_EQ(r.exit_code, 1);
  for (FileWatch* watch : {&watch_a, &watch_b}) {
    const std::uint32_t events = watch->Events();
    EXPECT_NE(events & IN_OPEN, 0u);
    EXPECT_EQ(events & IN_ACCESS, 0u);
  }
  r = test::RunProcess(MORVANE_BINARY, {"-n", "-j", "-s", dir.File("{name}.gif"), a});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(watch_a.Events() & IN_ACCESS, 0u);
}

// A file that exists but cannot be read is reported, not drawn as zeros.
TEST(ExportEndToEnd, UnreadableInputIsReported) {
  TempDir dir;
  const std::string locked = dir.Write("locked", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Root reads every file: as root the program runs as nobody.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const auto run = test::RunUnprivileged(MORVANE_BINARY, {"-n", "-s", dir.File("o.png"), locked});
  if (!run) GTEST_SKIP() << "root reads every file, and setpriv is missing";
  const test::ProcessResult& r = *run;
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "ERROR: Can't open file \"" + locked + "\"!\r\n\r\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
  EXPECT_FALSE(test::FileExists(dir.File("o.png")));
}

// A backslash is part of a file name here, not a folder separator: the
// caption is the whole name, and a save path's extension and base are cut
// at its last dot whatever stands before it.
TEST(ExportEndToEnd, ABackslashIsPartOfAFileName) {
  TempDir dir;
  const std::string input = dir.Write("release\\v2.exe", test::SamplePe());
  auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.json"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string json = test::ReadFileBytes(dir.File("o.json"));
  EXPECT_NE(json.find("\"file\": \"release\\\\v2.exe\",\n"), std::string::npos) << json.substr(0, 80);
  EXPECT_NE(json.find("\"name\": \"release\\\\v2.exe\", "), std::string::npos);

  TempDir out;
  r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", out.File("shots\\.png"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(test::ListDir(out.path()),
            (std::vector<std::string>{"shots\\.Rest.png", "shots\\.png", "shots\\.sec01..text.png",
                                      "shots\\.sec02..rdata.png", "shots\\.sec03..data.png"}));
}

// A save path as long as the system accepts is written (the temporary file
// beside it has a short name of its own).
TEST(ExportEndToEnd, ASavePathNearTheLongestPathIsWritten) {
  TempDir dir;
  const std::string input = dir.Write("plain.bin", "not an executable");
  const std::string save = test::DeepPath(dir.File("deep"), 4086, "o.bmp");
  const auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", save, input});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(test::IsRegularFile(save));
}

// A name made from a pattern is the program's: a link found there, even
// the user's own, is replaced and never followed, so a link planted at a
// predictable name cannot steer the write to another file.
TEST(ExportEndToEnd, ALinkAtANameMadeFromAPatternIsReplacedNotFollowed) {
  TempDir dir;
  const std::string input = dir.Write("a.exe", test::SamplePe());
  std::filesystem::create_directory(dir.File("home"));
  const std::string victim = dir.Write("home/.profile", "precious");
  std::filesystem::create_directory(dir.File("out"));
  std::filesystem::create_symlink(victim, dir.File("out/a.exe.json"));
  std::filesystem::create_symlink(dir.File("home/made.png"), dir.File("out/a.exe.png"));
  for (const char* pattern : {"out/{name}.json", "out/{name}.png"}) {
    SCOPED_TRACE(pattern);
    const auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File(pattern), input});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  EXPECT_EQ(test::ReadFileBytes(victim), "precious");
  EXPECT_FALSE(test::FileExists(dir.File("home/made.png")));
  EXPECT_TRUE(test::IsRegularFile(dir.File("out/a.exe.json")));
  EXPECT_TRUE(test::IsRegularFile(dir.File("out/a.exe.png")));
}

// A link another user planted in a shared sticky folder (as /tmp) is not
// followed, whatever fs.protected_symlinks says; the user's own is.
TEST(ExportEndToEnd, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users need root to make";
  TempDir dir;
  const std::string input = dir.Write("a.exe", test::SamplePe());
  std::filesystem::create_directory(dir.File("home"));
  const std::string victim = dir.Write("home/.profile", "precious");
  const std::string shared = dir.File("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), 65533, 65533), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_symlink(victim, shared + "/report.json");
  ASSERT_EQ(::lchown((shared + "/report.json").c_str(), 65534, 65534), 0);
  std::filesystem::create_symlink(victim, shared + "/mine.json");

  auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", shared + "/report.json", input});
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "ERROR: Can't write file \"" + shared + "/report.json\"\r\n\r\n";
  EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
  EXPECT_EQ(test::ReadFileBytes(victim), "precious");

  r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", shared + "/mine.json", input});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(test::ReadFileBytes(victim), "precious");
}

}  // namespace
}  // namespace morvane
