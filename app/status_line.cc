#include "app/status_line.h"

#include <cstdint>
#include <cstdio>

#include "host/terminal.h"

namespace morvane {

std::optional<ProgressOutput> TerminalProgressOutput() {
  if (!StandardErrorIsTerminal()) return std::nullopt;
  return ProgressOutput{
      [] { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()); },
      &WriteStandardError, &StandardErrorLineRoom};
}

std::string FormatBinarySize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // 1023.95 and above would print as "1024.0": take the next unit instead.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string CountingStatus(std::uint64_t done, std::uint64_t total, std::chrono::nanoseconds elapsed) {
  if (done > total) done = total;
  const std::uint64_t percent =
      total == 0 ? 100 : static_cast<std::uint64_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const auto rate = seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(done) / seconds) : 0;
  char head[32];
  std::snprintf(head, sizeof head, "counting %3u%%  ", static_cast<unsigned>(percent));
  return head + FormatBinarySize(done) + " / " + FormatBinarySize(total) + "  " + FormatBinarySize(rate) + "/s";
}

std::string WritingImagesStatus(int written, int total) {
  return "writing images " + std::to_string(written) + "/" + std::to_string(total);
}

std::string FilesStatus(std::size_t done, std::size_t total, std::size_t failed) {
  std::string text = "files " + std::to_string(done) + "/" + std::to_string(total);
  if (failed > 0) text += "  " + std::to_string(failed) + " failed";
  return text;
}

StatusLine::StatusLine(ProgressOutput output) : output_(std::move(output)), start_(output_.now()) {}

std::size_t StatusLine::Room() const {
  const int columns = output_.columns ? output_.columns() : 0;
  return columns > 0 ? static_cast<std::size_t>(columns) : SIZE_MAX;
}

void StatusLine::Update(const std::function<std::string(std::chrono::nanoseconds)>& status) {
  const std::chrono::nanoseconds now = output_.now();
  const std::chrono::nanoseconds elapsed = now - start_;
  if (elapsed <= kProgressDelay) return;
  if (last_drawn_ && now - *last_drawn_ < kProgressInterval) return;
  const std::size_t room = Room();
  std::string text = status(elapsed);
  if (text.size() > room) text.resize(room);
  // Blanks cover what is left of a longer line drawn before, as far as the
  // terminal has room for it now.
  std::string frame = "\r" + text;
  const std::size_t cover = width_ < room ? width_ : room;
  if (text.size() < cover) frame.append(cover - text.size(), ' ');
  output_.write(frame);
  if (text.size() > width_) width_ = text.size();
  last_drawn_ = now;
}

void StatusLine::Clear() {
  if (width_ == 0) return;
  const std::size_t room = Room();
  output_.write("\r" + std::string(width_ < room ? width_ : room, ' ') + "\r");
  width_ = 0;
  // The time of the last drawing stays: a line erased before each of many
  // lines of other output is still drawn at most ten times a second.
}

std::function<void(std::uint64_t, std::uint64_t)> CountingReporter(StatusLine& line) {
  return [&line](std::uint64_t done, std::uint64_t total) {
    line.Update([&](std::chrono::nanoseconds elapsed) { return CountingStatus(done, total, elapsed); });
  };
}

std::function<void(std::size_t, std::size_t)> ImageWritingReporter(StatusLine& line) {
  return [&line](std::size_t done, std::size_t total) {
    line.Update([&](std::chrono::nanoseconds) {
      return WritingImagesStatus(static_cast<int>(done), static_cast<int>(total));
    });
  };
}

}  // namespace morvane
