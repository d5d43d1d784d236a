// The plain counting program: read() in 1 MiB chunks, one table,
// count[*p++]++.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t count[256] = {};
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) return 1;
    if (n == 0) break;
    const std::uint8_t* p = buffer.data();
    const std::uint8_t* end = p + n;
    while (p < end) count[*p++]++;
  }
  close(fd);
  std::uint64_t most = 0;
  for (const std::uint64_t c : count) most = c > most ? c : most;
  std::printf("%llu\n", static_cast<unsigned long long>(most));
  return 0;
}
