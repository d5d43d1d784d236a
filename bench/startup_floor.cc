// The least a program built like morvane can cost: the C++ runtime and
// libgcc linked in, libc and libm shared (the program links them the same
// way), and no work at all beyond touching each. The per-file benchmark
// shows it beside the bare C reader: whatever morvane does, it cannot start
// faster than this.
#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // One use of the C++ library and of libm, so both are linked as in
  // morvane; the result depends on the arguments so nothing is folded away.
  const std::string name = argc > 0 ? argv[0] : "";
  return static_cast<int>(std::log2(static_cast<double>(name.size() + 1))) > 64 ? 1 : 0;
}
