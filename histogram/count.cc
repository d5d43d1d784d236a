#include "histogram/count.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace morvane {

void CountBytesReference(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
}

void CountBytes(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  CountBytesReference(data, size, counts);
}

bool CountFileRange(int fd, std::int64_t file_length, std::int64_t offset, std::int64_t size, ByteCounts& counts) {
  if (size <= 0) return true;
  // The part of [offset, offset + size) inside [0, file_length), computed
  // without overflow; the remainder counts as zero bytes.
  const std::int64_t from = offset < 0 ? 0 : offset;
  std::uint64_t inside = 0;
  if (from < file_length) {
    const std::uint64_t skip = static_cast<std::uint64_t>(from) - static_cast<std::uint64_t>(offset);
    if (skip < static_cast<std::uint64_t>(size)) {
      const std::uint64_t want = static_cast<std::uint64_t>(size) - skip;
      const std::uint64_t avail = static_cast<std::uint64_t>(file_length - from);
      inside = want < avail ? want : avail;
    }
  }
  counts[0] += static_cast<std::uint64_t>(size) - inside;

  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::uint8_t> buffer(inside < kChunk ? static_cast<std::size_t>(inside) : kChunk);
  std::int64_t pos = from;
  std::uint64_t left = inside;
  while (left > 0) {
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t n = ::pread(fd, buffer.data(), want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // The file shrank under us: what is missing counts as zeros.
      counts[0] += left;
      break;
    }
    CountBytes(buffer.data(), static_cast<std::size_t>(n), counts);
    pos += n;
    left -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace morvane
