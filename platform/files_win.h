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

// The error given for a folder where a file was wanted (an input, or a
// save path): Windows itself answers ERROR_ACCESS_DENIED there, which says
// the wrong thing. SystemErrorText calls it "Is a folder".
inline constexpr int kIsFolderError = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED, not in every winerror.h


}  // namespace morvane
