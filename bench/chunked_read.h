// The read loop the baseline programs share: read() in 1 MiB chunks into
// one reused buffer, as the program itself reads a file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::bench {

// Calls use(data, size) for each chunk of the file at path, in order.
// False when the file cannot be opened or read.
template <typename Use>
bool ForEachChunk(const char* path, Use&& use) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    use(static_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace morvane::bench
