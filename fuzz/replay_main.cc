// morvane_fuzz_replay TARGET PATH...: runs files, or every file of folders,
// through a fuzz target's entry point without libFuzzer, for reproducing a
// finding under any compiler and debugger.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/replay.h"

int main(int argc, char** argv) {
  using namespace morvane::fuzz;
  const FuzzTarget* target = argc >= 2 ? FindFuzzTarget(argv[1]) : nullptr;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: %s {analysis|params|handover} FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  int replayed = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    const auto files = std::filesystem::is_directory(path) ? CorpusFiles(path) : std::vector<std::string>{path};
    for (const std::string& file : files) {
      if (!ReplayFile(target->entry, file)) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      ++replayed;
    }
  }
  std::fprintf(stderr, "%d inputs ran through %s\n", replayed, target->name);
  return 0;
}
