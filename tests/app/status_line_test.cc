#include "app/status_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A one-line terminal: printable characters overwrite the cell under the
// cursor, a carriage return moves the cursor to column 0.
struct FakeTerminal {
  std::mutex mutex;
  std::string cells;
  std::size_t cursor = 0;
  std::string bytes;  // everything written

  void Write(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex);
    bytes.append(text);
    for (const char c : text) {
      if (c == '\r') {
        cursor = 0;
        continue;
      }
      if (cursor == cells.size()) cells += c; else cells[cursor] = c;
      ++cursor;
    }
  }
  // What a person sees: the cells without trailing blanks.
  std::string Visible() {
    std::lock_guard<std::mutex> lock(mutex);
    return cells.substr(0, cells.find_last_not_of(' ') + 1);
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }
};

// A terminal `width` columns wide that wraps a line reaching past its last
// column onto the next row, as terminals do, and drops the cells past its
// width when it is made narrower. A carriage return only goes back to
// column 0 of the row the cursor is on.
struct WrappingTerminal {
  int width = 80;
  std::vector<std::string> rows{""};
  std::size_t row = 0, column = 0;

  void Write(std::string_view text) {
    for (const char c : text) {
      if (c == '\r') {
        column = 0;
        continue;
      }
      if (column == static_cast<std::size_t>(width)) {  // wraps before the next character
        column = 0;
        if (++row == rows.size()) rows.emplace_back();
      }
      std::string& cells = rows[row];
      if (column < cells.size()) cells[column] = c; else cells.append(column - cells.size(), ' ').push_back(c);
      ++column;
    }
  }
  void Resize(int columns) {
    width = columns;
    for (std::string& cells : rows) {
      if (cells.size() > static_cast<std::size_t>(columns)) cells.resize(static_cast<std::size_t>(columns));
    }
    if (column > static_cast<std::size_t>(columns)) column = static_cast<std::size_t>(columns);
  }
  // What a person sees, row by row, without trailing blanks.
  std::vector<std::string> Visible() const {
    std::vector<std::string> shown;
    for (const std::string& cells : rows) shown.push_back(cells.substr(0, cells.find_last_not_of(' ') + 1));
    return shown;
  }
};

struct FakeClock {
  std::atomic<std::int64_t> ns{0};
  void Set(nanoseconds t) { ns = t.count(); }
};

ProgressOutput Output(FakeClock& clock, FakeTerminal& terminal) {
  // A one-line terminal without a width: nothing is cut.
  return {[&clock] { return nanoseconds(clock.ns.load()); }, [&terminal](std::string_view t) { terminal.Write(t); }, {}};
}

TEST(ProgressTextTest, SizesInBinaryUnits) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1.0 MiB"},  // would round to "1024.0 KiB"
      {std::uint64_t{3} << 29, "1.5 GiB"},
      {std::uint64_t{4} << 30, "4.0 GiB"},
      {std::uint64_t{5} << 40, "5.0 TiB"},
      {~std::uint64_t{0}, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBinarySize(c.bytes), c.text) << c.bytes;
}

TEST(ProgressTextTest, CountingAndWritingLines) {
  const std::uint64_t gib = std::uint64_t{1} << 30;
  EXPECT_EQ(CountingStatus(gib * 3 / 2, gib * 4, milliseconds(750)), "counting  37%  1.5 GiB / 4.0 GiB  2.0 GiB/s");
  EXPECT_EQ(CountingStatus(0, gib, milliseconds(1500)), "counting   0%  0 B / 1.0 GiB  0 B/s");
  EXPECT_EQ(CountingStatus(gib, gib, std::chrono::seconds(2)), "counting 100%  1.0 GiB / 1.0 GiB  512.0 MiB/s");
  EXPECT_EQ(WritingImagesStatus(12, 99), "writing images 12/99");
}

TEST(StatusLineTest, DrawsAfterOneSecondAtMostTenTimesASecondAndErasesWithoutTrace) {
  FakeClock clock;
  FakeTerminal terminal;
  clock.Set(std::chrono::seconds(50));  // the clock's origin is arbitrary
  StatusLine line(Output(clock, terminal));
  int asked = 0;
  auto status = [&asked](std::string text) {
    return [&asked, text](nanoseconds) {
      ++asked;
      return text;
    };
  };

  clock.Set(std::chrono::seconds(51));  // exactly one second: not yet
  line.Update(status("first long line"));
  EXPECT_EQ(terminal.Bytes(), "");
  EXPECT_EQ(asked, 0);

  clock.Set(std::chrono::seconds(51) + milliseconds(1));
  line.Update(status("first long line"));
  EXPECT_EQ(terminal.Visible(), "first long line");

  clock.Set(std::chrono::seconds(51) + milliseconds(100));  // 99 ms later: skipped
  line.Update(status("skipped"));
  EXPECT_EQ(terminal.Visible(), "first long line");
  EXPECT_EQ(asked, 1);

  clock.Set(std::chrono::seconds(51) + milliseconds(101));
  line.Update(status("short"));
  EXPECT_EQ(terminal.Visible(), "short");  // nothing of the longer line is left

  line.Clear();
  EXPECT_EQ(terminal.Visible(), "");
  EXPECT_EQ(terminal.cursor, 0u);
  const std::string after_clear = terminal.Bytes();
  line.Clear();  // nothing shown: nothing written
  EXPECT_EQ(terminal.Bytes(), after_clear);

  // Erasing does not start the interval again: a line erased for each of
  // many short outputs is still drawn at most ten times a second.
  clock.Set(std::chrono::seconds(51) + milliseconds(102));
  line.Update(status("too soon"));
  EXPECT_EQ(terminal.Visible(), "");
  EXPECT_EQ(terminal.Bytes(), after_clear);
  clock.Set(std::chrono::seconds(51) + milliseconds(201));
  line.Update(status("again"));
  EXPECT_EQ(terminal.Visible(), "again");
}

TEST(StatusLineTest, NeverWrapsAndFollowsTheTerminalWhenItIsResized) {
  FakeClock clock;
  WrappingTerminal terminal;
  StatusLine line({[&clock] { return nanoseconds(clock.ns.load()); }, [&](std::string_view t) { terminal.Write(t); },
                   [&terminal] { return terminal.width; }});
  const std::string long_text = "counting  37%  1.5 GiB / 4.0 GiB  2.1 GiB/s";  // 43 columns
  const std::string other_text = "counting  38%  1.5 GiB / 4.0 GiB  2.2 GiB/s";
  const struct {
    int width;  // the terminal's width before the drawing
    std::string text;
    std::string shown;
  } steps[] = {
      {30, long_text, long_text.substr(0, 30)},  // cut to the width
      {43, other_text, other_text},              // wider again: drawn whole
      {20, long_text, long_text.substr(0, 20)},  // narrowed while shown
      {42, "short", "short"},                    // the blanks over the old line fit too
      {1, long_text, "c"},
  };
  std::int64_t ms = 1100;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.width);
    terminal.Resize(step.width);
    clock.Set(milliseconds(ms += 200));
    line.Update([&step](nanoseconds) { return step.text; });
    EXPECT_EQ(terminal.Visible(), std::vector<std::string>{step.shown});
  }
  // Erased at the width of the moment: nothing is left, on one row.
  terminal.Resize(25);
  clock.Set(milliseconds(ms += 200));
  line.Update([&](nanoseconds) { return long_text; });
  terminal.Resize(12);
  line.Clear();
  EXPECT_EQ(terminal.Visible(), std::vector<std::string>{""});
  EXPECT_EQ(terminal.column, 0u);

  // A terminal that cannot tell its width gets the whole line.
  WrappingTerminal unknown;
  unknown.width = 200;
  StatusLine plain({[&clock] { return nanoseconds(clock.ns.load()); }, [&](std::string_view t) { unknown.Write(t); },
                    [] { return 0; }});
  clock.Set(milliseconds(ms += 1200));
  plain.Update([&](nanoseconds) { return long_text; });
  EXPECT_EQ(unknown.Visible(), std::vector<std::string>{long_text});
}

TEST(StatusLineTest, WorkThatEndsWithinOneSecondWritesNothing) {
  FakeClock clock;
  FakeTerminal terminal;
  {
    StatusLine line(Output(clock, terminal));
    for (int ms = 0; ms <= 1000; ms += 10) {
      clock.Set(milliseconds(ms));
      line.Update([](nanoseconds) { return std::string("x"); });
    }
  }
  EXPECT_EQ(terminal.Bytes(), "");
}

TEST(ReporterTest, AnalysisAndExportNumbersBecomeTheirLinesAndAreErasedWithTheLine) {
  FakeClock clock;
  FakeTerminal terminal;
  {
    StatusLine line(Output(clock, terminal));
    const auto counting = CountingReporter(line);
    counting(1024, 4096);
    EXPECT_EQ(terminal.Visible(), "");  // not before the work has taken a second
    clock.Set(std::chrono::seconds(2));
    counting(1024, 4096);
    EXPECT_EQ(terminal.Visible(), "counting  25%  1.0 KiB / 4.0 KiB  512 B/s");
    clock.Set(std::chrono::seconds(3));
    ImageWritingReporter(line)(12, 99);
    EXPECT_EQ(terminal.Visible(), "writing images 12/99");
  }
  EXPECT_EQ(terminal.Visible(), "");
  EXPECT_EQ(terminal.cursor, 0u);
}

}  // namespace
}  // namespace morvane
