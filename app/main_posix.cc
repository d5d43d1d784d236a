#include <malloc.h>

#include "app/driver.h"
#include "app/run_state.h"
#include "host/console.h"

namespace {

// How the C library hands out memory to this program. A run over several
// inputs makes an outcome's buffers (JSON lines, encoded images of up to
// 150 KiB) on worker threads and frees them on the thread that writes
// them. glibc would keep a heap for each thread and raise the size from
// which blocks are mapped on their own each time such a block is freed, so
// freed buffers stayed in the workers' heaps. Blocks of 128 KiB and more
// are always mapped on their own here, and so given back when freed, and
// the threads share at most two heaps.
void SetUpMemory() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpMemory();
  const int code = morvane::RunProgram(argc, argv);
  return morvane::FinishStandardStreams(code, morvane::kExitFailed);
}
