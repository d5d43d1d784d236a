// Writes a small Portable Executable (.text, .rdata, .data and an overlay)
// to the path given, for trying the program out.
#include <cstdio>
#include <fstream>

#include "tests/support/pe_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::string bytes = morvane::test::SamplePe();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 1;
}
