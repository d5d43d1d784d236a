// Runs the built program on an input that takes seconds to count, once on a
// pseudo-terminal, where a progress line must appear and vanish again, and
// once through pipes, where nothing may appear.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

struct TerminalRun {
  int exit_code = -1;
  std::string output;  // everything the program wrote to the terminal
  double seconds = 0;
};

// Runs the program with standard input, output and error on a new
// pseudo-terminal (`columns` wide, when given) and collects what it writes
// there. With `stdout_file`, standard output goes to that file instead.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, unsigned short columns = 0,
                          const std::string& stdout_file = "") {
  std::vector<std::string> store{MORVANE_BINARY};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  TerminalRun run;
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  winsize size{24, columns, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, columns != 0 ? &size : nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (!stdout_file.empty()) {
      const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
      close(fd);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Writes a PE file of `size` bytes (below 4 GiB) to `path` whose 98
// sections all cover the same bytes: a run that draws them counts about 99
// times the file, a data export (which counts every range in its one pass
// over the file) the file once. Written block by block, so that a large
// input never sits in memory whole.
void WriteSlowInput(const std::string& path, std::size_t size) {
  test::PeLayout pe;
  pe.optional_header_size = 0;
  const std::size_t data = 0x1000;
  for (int i = 0; i < 98; ++i) {
    pe.sections.push_back({"s" + std::to_string(i), static_cast<std::uint32_t>(size - data), data, ""});
  }
  pe.total_size = data;
  const std::string head = test::BuildPe(pe);
  // Random-looking bytes, one block repeated: the counting cannot take a
  // shortcut, and the file is made quickly even in a debug build.
  std::string block(64 << 10, '\0');
  std::uint64_t x = 88172645463325252u;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  const auto write_all = [fd](const char* bytes, std::size_t n) {
    while (n > 0) {
      const ssize_t done = write(fd, bytes, n);
      if (done < 0 && errno == EINTR) continue;
      ASSERT_GT(done, 0) << "writing the input";
      bytes += done;
      n -= static_cast<std::size_t>(done);
    }
  };
  write_all(head.data(), head.size());
  for (std::size_t at = data; at < size; at += block.size()) write_all(block.data(), std::min(block.size(), size - at));
  close(fd);
}

// What a terminal shows after `output`, for a single line: a carriage
// return goes back to column 0, anything else overwrites the cell there.
std::string VisibleLine(const std::string& output, std::size_t* cursor) {
  std::string cells;
  *cursor = 0;
  for (const char c : output) {
    if (c == '\r') {
      *cursor = 0;
    } else {
      if (*cursor == cells.size()) cells += c; else cells[*cursor] = c;
      ++*cursor;
    }
  }
  return cells.substr(0, cells.find_last_not_of(' ') + 1);
}

// The status lines drawn: the text between carriage returns, without the
// blanks that pad a line over a longer one or erase it.
std::vector<std::string> Frames(const std::string& output) {
  std::vector<std::string> frames;
  std::size_t from = 0;
  while (from < output.size()) {
    const std::size_t cr = output.find('\r', from);
    const std::string frame = output.substr(from, cr == std::string::npos ? std::string::npos : cr - from);
    from = cr == std::string::npos ? output.size() : cr + 1;
    const std::size_t end = frame.find_last_not_of(' ');
    if (end != std::string::npos) frames.push_back(frame.substr(0, end + 1));
  }
  return frames;
}

// Grows the input `name` in `dir` until a run with `args` takes a few
// seconds on this machine, with standard error a pipe: nothing may reach
// it, however long the run. False when it never took long enough.
bool MakeSlowInput(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  std::size_t size = 256u << 10;
  double seconds = 0;
  for (int attempt = 0; attempt < 5 && seconds < 2.5; ++attempt) {
    if (seconds > 0) {
      const double factor = std::min(3.5 / seconds, 16.0);
      size = std::min<std::size_t>(static_cast<std::size_t>(static_cast<double>(size) * factor), std::size_t{3} << 30);
    }
    WriteSlowInput(dir.File(name), size);
    const auto start = std::chrono::steady_clock::now();
    const auto r = test::RunProcess(MORVANE_BINARY, args);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "after " << seconds << " s";
  }
  return seconds >= 1.5;
}

TEST(ProgressEndToEnd, ShownOnATerminalWhileCountingTakesLongAndNeverThroughAPipe) {
  TempDir dir;
  const std::string input = dir.File("slow.exe");
  // A data export: no images to draw or write, the run is all counting.
  const std::vector<std::string> args = {"-n", "-s", dir.File("out.json"), input};
  ASSERT_TRUE(MakeSlowInput(dir, "slow.exe", args)) << "the input never took long enough to count";

  const TerminalRun run = RunOnTerminal(args);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_GE(run.seconds, 1.2) << "too quick this time to show progress";

  const std::regex frame_pattern(R"(counting +(\d+)%  \d+(\.\d)? (B|KiB|MiB|GiB) / (\d+\.\d (KiB|MiB|GiB))  \d+(\.\d)? (B|KiB|MiB|GiB)/s)");
  std::vector<int> percents;
  std::string total;
  for (const std::string& frame : Frames(run.output)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(frame, m, frame_pattern)) << "unexpected output: \"" << frame << "\"";
    percents.push_back(std::stoi(m[1]));
    if (total.empty()) total = m[4];
    EXPECT_EQ(m[4], total);
  }
  ASSERT_FALSE(percents.empty()) << "no progress line in " << run.seconds << " s";
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
  EXPECT_LE(percents.back(), 100);
  // At most ten drawings a second, none in the first second.
  EXPECT_LE(static_cast<double>(percents.size()), (run.seconds - 1.0) * 10.0 + 1.0);

  // Erased at the end: the terminal shows what it would have without it.
  std::size_t cursor = 1;
  EXPECT_EQ(VisibleLine(run.output, &cursor), "");
  EXPECT_EQ(cursor, 0u);
}

// What a terminal `width` columns wide shows after `output`, row by row:
// a character past the last column wraps onto the next row, and a carriage
// return goes back to column 0 of the row the cursor is on.
std::vector<std::string> Screen(const std::string& output, std::size_t width, std::size_t* column) {
  std::vector<std::string> rows{""};
  *column = 0;
  for (const char c : output) {
    if (c == '\r') {
      *column = 0;
      continue;
    }
    if (*column == width) {
      *column = 0;
      rows.emplace_back();
    }
    std::string& row = rows.back();
    if (*column < row.size()) row[*column] = c; else row += c;
    ++*column;
  }
  for (std::string& row : rows) row = row.substr(0, row.find_last_not_of(' ') + 1);
  return rows;
}

TEST(ProgressEndToEnd, ANarrowTerminalGetsALineCutToItsWidth) {
  TempDir dir;
  const std::string input = dir.File("slow.exe");
  const std::vector<std::string> args = {"-n", "-s", dir.File("out.json"), input};
  ASSERT_TRUE(MakeSlowInput(dir, "slow.exe", args)) << "the input never took long enough to count";

  const TerminalRun run = RunOnTerminal(args, 30);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_GE(run.seconds, 1.2) << "too quick this time to show progress";
  const std::vector<std::string> frames = Frames(run.output);
  ASSERT_FALSE(frames.empty()) << "no progress line in " << run.seconds << " s";
  const std::regex start(R"(counting +\d+%  .*)");
  for (const std::string& frame : frames) {
    EXPECT_LE(frame.size(), 30u) << frame;
    EXPECT_TRUE(std::regex_match(frame, start)) << frame;
  }
  // The line never wrapped, and nothing of it is left.
  std::size_t column = 1;
  EXPECT_EQ(Screen(run.output, 30, &column), std::vector<std::string>{""});
  EXPECT_EQ(column, 0u);
}

TEST(ProgressEndToEnd, WritingManyImagesShowsHowManyAreWritten) {
  // 98 sections and the rest: 100 PNG files at compression level 9.
  TempDir dir;
  test::PeLayout pe;
  pe.optional_header_size = 0;
  const std::uint32_t data = 0x1000;
  std::uint64_t x = 88172645463325252u;
  for (int i = 0; i < 98; ++i) {
    std::string section(0x1000, '\0');
    for (char& c : section) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x >> 56);
    }
    pe.sections.push_back({"s" + std::to_string(i), 0x1000, data + 0x1000 * static_cast<std::uint32_t>(i), section});
  }
  pe.overlay = "tail";
  const std::string input = dir.Write("many.dll", test::BuildPe(pe));
  const TerminalRun run = RunOnTerminal({"-n", "-s", dir.File("out.png"), input});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(test::ListDir(dir.path()).size(), 101u);
  // Whatever was drawn is a status line, and nothing of it is left.
  std::vector<int> written;
  const std::regex frame_pattern(R"(writing images (\d+)/100)");
  for (const std::string& frame : Frames(run.output)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(frame, m, frame_pattern)) << "unexpected output: \"" << frame << "\"";
    written.push_back(std::stoi(m[1]));
  }
  std::size_t cursor = 1;
  EXPECT_EQ(VisibleLine(run.output, &cursor), "");
  EXPECT_EQ(cursor, 0u);
  if (run.seconds < 1.5) GTEST_SKIP() << "the images took " << run.seconds << " s: too quick to need a line";
  ASSERT_FALSE(written.empty()) << "no progress line in " << run.seconds << " s";
  for (std::size_t i = 1; i < written.size(); ++i) EXPECT_LT(written[i - 1], written[i]);
  EXPECT_LE(written.back(), 100);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Several inputs in one run: the line counts files, and no input shows a
// line of its own.
TEST(ProgressEndToEnd, SeveralInputsShowFilesDoneAndFailed) {
  TempDir dir;
  const std::string input = dir.File("slow.exe");
  ASSERT_TRUE(MakeSlowInput(dir, "slow.exe", {"-n", "-s", dir.File("out.json"), input}))
      << "the input never took long enough to count";
  // The same file under three spellings, so {path} gives each its own
  // save path, and one input that fails.
  const std::vector<std::string> args = {"-n", "-s", dir.File("{path}.json"), input, dir.path() + "/./slow.exe",
                                         dir.path() + "//slow.exe", dir.File("missing.bin")};
  const TerminalRun run = RunOnTerminal(args);
  ASSERT_EQ(run.exit_code, 1) << run.output;
  ASSERT_GE(run.seconds, 1.2) << "too quick this time to show progress";
  const std::regex frame_pattern(R"(files ([0-4])/4(  1 failed)?)");
  bool shown = false;
  for (std::string frame : Frames(run.output)) {
    // The missing input's line, and the line end after it.
    frame.erase(0, frame.find_first_not_of('\n'));
    if (frame.empty() || frame.find("morvane: ") == 0) continue;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(frame, m, frame_pattern)) << frame;
    shown = true;
  }
  EXPECT_TRUE(shown) << run.output;
  EXPECT_EQ(run.output.find("counting"), std::string::npos);
  // The error line stands on its own, and the status line is gone at the end.
  EXPECT_NE(run.output.find("morvane: " + dir.File("missing.bin") + ": can't open: "), std::string::npos);
  const std::size_t last_line = run.output.rfind('\n');
  ASSERT_NE(last_line, std::string::npos);
  std::size_t cursor = 0;
  EXPECT_EQ(VisibleLine(run.output.substr(last_line + 1), &cursor), "");
}

// Behind a slow first input the lines of many quick ones wait and are then
// written in a burst: the status line is still drawn at most ten times a
// second, whether the lines go to a file or to the terminal itself.
TEST(ProgressEndToEnd, ABurstOfLinesDoesNotRedrawTheStatusLineMoreOften) {
  TempDir dir;
  const std::string slow = dir.File("slow.exe");
  ASSERT_TRUE(MakeSlowInput(dir, "slow.exe", {"-n", "-s", dir.File("out.json"), slow}))
      << "the input never took long enough to count";
  std::vector<std::string> args = {"-n", "-j", slow};
  for (int i = 0; i < 1500; ++i) {
    const std::string name = dir.File("q" + std::to_string(i) + ".bin");
    dir.Write("q" + std::to_string(i) + ".bin", "input " + std::to_string(i));
    args.push_back(name);
  }
  for (const bool to_file : {true, false}) {
    SCOPED_TRACE(to_file ? "lines to a file" : "lines to the terminal");
    const TerminalRun run = RunOnTerminal(args, 0, to_file ? dir.File("lines.jsonl") : "");
    ASSERT_EQ(run.exit_code, 0) << run.output.substr(0, 2000);
    ASSERT_GE(run.seconds, 1.2) << "too quick this time to show progress";
    std::size_t drawn = 0;
    for (std::size_t at = run.output.find("files "); at != std::string::npos; at = run.output.find("files ", at + 1)) {
      ++drawn;
    }
    EXPECT_GT(drawn, 0u);
    // At most one drawing a tenth of a second after the first second, and
    // one at the start of each interval.
    EXPECT_LE(static_cast<double>(drawn), (run.seconds - 1.0) * 10.0 + 2.0) << run.seconds << " s";
    if (to_file) {
      // Lines that do not go to the terminal do not erase the status line
      // either: it is erased once, at the end. An erasing is a stretch of
      // blanks between two carriage returns.
      std::size_t erased = 0;
      for (std::size_t cr = run.output.find('\r'); cr != std::string::npos;) {
        const std::size_t next = run.output.find('\r', cr + 1);
        if (next == std::string::npos) break;
        const std::string between = run.output.substr(cr + 1, next - cr - 1);
        if (!between.empty() && between.find_first_not_of(' ') == std::string::npos) ++erased;
        cr = next;
      }
      EXPECT_EQ(erased, 1u);
      const std::string lines = test::ReadFileBytes(dir.File("lines.jsonl"));
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1501);
    }
  }
}

}  // namespace
}  // namespace morvane
