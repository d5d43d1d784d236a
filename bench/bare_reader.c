/* The least any run on a file can cost: start, open the file, read it
   whole, close, exit. The per-file benchmark compares a whole export with
   this. */
#include <stdio.h>

#include "read_whole.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  return ReadWhole(argv[1]);
}
