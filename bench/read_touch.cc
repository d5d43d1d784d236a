// The limit of any counting pass: reads a file with pread() in 1 MiB chunks
// and touches every 8-byte word, counting nothing. With THREADS threads
// (default: one per CPU this process may use) thread t reads chunks t,
// t + THREADS, t + 2 THREADS, ... into its own buffer.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// Sum of the words of every THREADS-th chunk from chunk `first`; false on a
// read error.
bool TouchChunks(int fd, std::uint64_t length, unsigned first, unsigned threads, std::uint64_t* sum) {
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t s = 0;
  for (std::uint64_t k = first; k * kChunk < length; k += threads) {
    const std::uint64_t at = k * kChunk;
    const std::size_t want = length - at < kChunk ? static_cast<std::size_t>(length - at) : kChunk;
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd, buffer.data() + got, want - got, static_cast<off_t>(at + got));
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i + 8 <= got; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, buffer.data() + i, 8);
      s += word;
    }
  }
  *sum = s;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FILE [THREADS]\n", argv[0]);
    return 2;
  }
  unsigned threads = 0;
  if (argc == 3) threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  if (threads == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    threads = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  const auto length = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint64_t> sums(threads);
  std::vector<char> ok(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    workers.emplace_back([&, t] { ok[t] = TouchChunks(fd, length, t, threads, &sums[t]); });
  }
  ok[0] = TouchChunks(fd, length, 0, threads, &sums[0]);
  for (auto& w : workers) w.join();
  std::uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    if (!ok[t]) return 1;
    total += sums[t];
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  return 0;
}
