// Code is loaded only from where nobody but the user running the program
// (or root) can have put it: a module that anyone may write, or that lies
// in a folder where anyone may swap it, would run as that user.
#pragma once

#include <string>

namespace morvane {

// Why the code file `path` must not be loaded, or "" when it may be. The
// file (links resolved), the folder holding it (and the folder holding its
// name, when a link leads elsewhere) and every folder above them must be
// owned by root or the effective user and writable by no one else; only a
// folder above the holding folder may be writable by others, and only when
// its sticky bit is set (as on /tmp), since there nobody may rename or
// remove what is not theirs. The reason names the first entry found at
// fault, from the file upwards: "{entry} is writable by others" or
// "{entry} is owned by another user".
std::string UntrustedCodeReason(const std::string& path);

}  // namespace morvane
