// The program's status lines for work that may take a while, drawn from the
// numbers the core reports. They are shown on a terminal only, only once the work has run longer than a second, redrawn at most ten
// times a second and erased when the work ends, so that the terminal shows
// afterwards exactly what it would have shown without them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// No line before the work has run this long ...
inline constexpr std::chrono::nanoseconds kProgressDelay = std::chrono::seconds(1);
// ... and no two drawings closer together than this.
inline constexpr std::chrono::nanoseconds kProgressInterval = std::chrono::milliseconds(100);

// Where a status line goes and what time it is; tests pass their own.
struct ProgressOutput {
  std::function<std::chrono::nanoseconds()> now;  // a monotonic clock
  std::function<void(std::string_view)> write;    // bytes to the terminal
  // How many columns a line may fill on the terminal now without wrapping
  // (StandardErrorLineRoom); 0, or no function, when unknown.
  std::function<int()> columns;
};

// Standard error and the steady clock when standard error is a terminal;
// nothing otherwise.
std::optional<ProgressOutput> TerminalProgressOutput();

// "512 B", "1.5 KiB", "4.0 GiB": binary units with one decimal place.
std::string FormatBinarySize(std::uint64_t bytes);
// "counting  37%  1.5 GiB / 4.0 GiB  2.1 GiB/s"
std::string CountingStatus(std::uint64_t done, std::uint64_t total, std::chrono::nanoseconds elapsed);
// "writing images 12/99"
std::string WritingImagesStatus(int written, int total);
// "files 120/694", then "  3 failed" when any failed
std::string FilesStatus(std::size_t done, std::size_t total, std::size_t failed);

// One status line, rewritten in place. The work is taken to begin when the
// line is made. The line is cut to the room the terminal has for it, so it
// never wraps onto a second row that a carriage return could not take back;
// the room is asked for at every drawing and erasing, so a resized terminal
// is followed.
class StatusLine {
 public:
  explicit StatusLine(ProgressOutput output);
  ~StatusLine() { Clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // When the work has run longer than kProgressDelay and the line was last
  // drawn at least kProgressInterval ago, draws status(time since the work
  // began) in place of what the line shows.
  void Update(const std::function<std::string(std::chrono::nanoseconds elapsed)>& status);
  // Erases the line, when one is shown, and puts the cursor back where it
  // was before the first drawing. A later Update draws it again, once
  // kProgressInterval has passed since the last drawing.
  void Clear();

 private:
  // The columns a line may cover now without wrapping; SIZE_MAX when the
  // terminal cannot tell.
  std::size_t Room() const;

  ProgressOutput output_;
  std::chrono::nanoseconds start_;
  std::optional<std::chrono::nanoseconds> last_drawn_;
  std::size_t width_ = 0;  // columns the line covers on screen; 0: none shown
};

// A status line for counting: the progress callback of an analysis, showing
// CountingStatus on `line`.
std::function<void(std::uint64_t done, std::uint64_t total)> CountingReporter(StatusLine& line);
// A status line for an export: its progress callback, showing
// WritingImagesStatus on `line`.
std::function<void(std::size_t done, std::size_t total)> ImageWritingReporter(StatusLine& line);

}  // namespace morvane
