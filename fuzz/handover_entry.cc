// The input is the content of an update hand-over file in a private folder.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entries.h"
#include "host/process.h"
#include "host/update_files.h"
#include "platform/files.h"

namespace morvane::fuzz {
namespace {

// As much of a hand-over file as the update completion reads.
constexpr std::size_t kHandOverLimit = 64 * 1024;

struct ScratchFolder {
  std::string folder;
  std::string file;
};

void RemoveScratch();

const ScratchFolder& Scratch() {
  static const ScratchFolder scratch = [] {
    std::string pattern = TempDirectory() + "morvane-fuzz-XXXXXX";
    FuzzCheck(mkdtemp(pattern.data()) != nullptr, "make a private folder");
    ScratchFolder s{pattern, pattern + "/morvane_updater.dat"};
    return s;
  }();
  static const bool registered = [] { return std::atexit(RemoveScratch) == 0; }();
  (void)registered;
  return scratch;
}

void RemoveScratch() {
  unlink(Scratch().file.c_str());
  rmdir(Scratch().folder.c_str());
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  FuzzCheck(fd >= 0, "create the hand-over file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    FuzzCheck(n > 0, "write the hand-over file");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

int FuzzHandOver(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Scratch().file;
  WriteFile(path, data, size);
  FuzzCheck(TrustedFileSize(path) == static_cast<std::int64_t>(size), "our own private file is trusted");

  std::string text;
  FuzzCheck(ReadTrustedFile(path, &text, kHandOverLimit), "our own private file is read");
  const std::size_t want = size < kHandOverLimit ? size : kHandOverLimit;
  FuzzCheck(text.size() == want && text.compare(0, want, reinterpret_cast<const char*>(data), want) == 0,
            "the read gives the file's first bytes");

  // Every line is a piece of the text without end marks, and every read
  // moves on until the text is used up.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t before = pos;
    const std::string line = ReadTextLine(text, &pos);
    FuzzCheck(pos > before && pos <= text.size(), "a line read moves on within the text");
    FuzzCheck(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos, "no end mark inside a line");
    FuzzCheck(text.compare(before, line.size(), line) == 0, "a line is the text where it starts");
    FuzzCheck(pos - before - line.size() <= 2, "a line ends with at most two end-mark bytes");
  }
  const std::string after = ReadTextLine(text, &pos);
  FuzzCheck(after.empty() && pos == text.size(), "past the end a line is empty and stays put");
  return 0;
}

}  // namespace morvane::fuzz
