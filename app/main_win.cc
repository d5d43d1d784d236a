// The Windows entry: the command line arrives as UTF-16 and is handed on as
// UTF-8. Standard output and error are switched to binary mode, so the
// program's CR LF line ends reach the console and pipes unchanged.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/run_state.h"
#include "host/console.h"
#include "platform/wide_win.h"

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(morvane::TextFromWide(argv[i] ? argv[i] : L""));
  std::vector<const char*> pointers;
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  pointers.push_back(nullptr);
  const int code = morvane::RunProgram(argc, pointers.data());
  return morvane::FinishStandardStreams(code, morvane::kExitFailed);
}
