// Writes its one argument to the system log through LogError, so a test can
// watch what reaches the event log.
#include "diag/report.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  morvane::LogError(argv[1]);
  return 0;
}
