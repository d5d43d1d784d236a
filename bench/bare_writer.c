/* The least a headless BMP export of the per-file benchmark's input can
   cost: start, read the input whole, then write COUNT files of SIZE bytes
   each the way the export writes them (a new temporary file in the target
   folder, written, closed, renamed into place). No histogram is counted or
   drawn and nothing is encoded: everything beyond this is morvane's own. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "read_whole.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s FILE OUT_PREFIX COUNT SIZE\n", argv[0]);
    return 2;
  }
  if (ReadWhole(argv[1]) != 0) return 1;
  const int count = atoi(argv[3]);
  const size_t size = (size_t)strtoul(argv[4], NULL, 10);
  char* image = malloc(size);
  if (!image) return 1;
  for (size_t i = 0; i < size; ++i) image[i] = (char)i; /* every page touched, as an encoder does */
  for (int k = 0; k < count; ++k) {
    char temp[4096], path[4096];
    snprintf(temp, sizeof temp, "%s.%d.tmp", argv[2], k);
    snprintf(path, sizeof path, "%s.%d.bmp", argv[2], k);
    const int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    if (write(out, image, size) != (ssize_t)size || close(out) != 0 || rename(temp, path) != 0) return 1;
  }
  free(image);
  return 0;
}
