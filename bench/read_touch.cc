// The limit of any counting pass: reads a file with read() in 1 MiB chunks
// into one buffer and touches every 8-byte word, counting nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t sum = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) return 1;
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i + 8 <= got; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, buffer.data() + i, 8);
      sum += word;
    }
  }
  close(fd);
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
