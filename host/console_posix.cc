#include <cstdio>

#include "host/console.h"

namespace morvane {

// A terminal takes the bytes as they are.
bool WriteToConsoleWindow(std::FILE*, std::string_view) { return false; }

}  // namespace morvane
