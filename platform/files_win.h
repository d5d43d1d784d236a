// What the Windows parts of the platform layer share about files.
#pragma once

#include <windows.h>
// files.h declares the program's own DeleteFile.
#undef DeleteFile

#include "platform/files.h"

namespace morvane {

// A file's identity on Windows: the volume's serial number and the file's
// index on it.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace morvane
