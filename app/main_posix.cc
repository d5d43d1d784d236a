#include "app/driver.h"
#include "app/run_state.h"
#include "host/console.h"

int main(int argc, char** argv) {
  const int code = morvane::RunProgram(argc, argv);
  return morvane::FinishStandardStreams(code, morvane::kExitFailed);
}
