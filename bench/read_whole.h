/* The read of the bare C programs: open the file, read it whole through a
   64 KiB buffer, close it. 0 when it was read to the end, 1 otherwise. */
#ifndef MORVANE_BENCH_READ_WHOLE_H
#define MORVANE_BENCH_READ_WHOLE_H

#include <fcntl.h>
#include <unistd.h>

static int ReadWhole(const char* path) {
  static char buffer[1 << 16];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
  }
  close(fd);
  return n < 0;
}

#endif
