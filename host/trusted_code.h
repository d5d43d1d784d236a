// Code is loaded only from where nobody but the user running the program
// (or root) can have put it: a module that anyone may write, or that lies
// in a folder where anyone may swap it, would run as that user.
#pragma once

#include <string>

namespace morvane {

// Opens the code file `path` for loading, read-only and close-on-exec, when
// nobody else can have written it or what leads to it; -1 with *reason
// saying why not. Load the file through the descriptor (on Linux
// "/proc/self/fd/N"), never by its path again, and close it afterwards: the
// file checked is then the file loaded, whatever is renamed meanwhile.
//
// The path is followed one name at a time from open folders. The file, the
// folder holding it and every folder above must be owned by root or the
// effective user and writable by no one else; only a folder above the
// holding folder may be writable by others, and only when its sticky bit is
// set (as on /tmp), since there nobody may rename or remove what is not
// theirs. Every link on the way, to a folder or to the file, is held to the
// same rule before it is followed: the link must be owned by root or the
// user, and the folder holding it is a holding folder. The reason names the
// first entry found at fault (for the file, from the file upwards): "{entry}
// is writable by others", "{entry} is owned by another user", "{entry} is
// not a regular file" or "{path} cannot be examined".
int OpenTrustedCode(const std::string& path, std::string* reason);

// Why the code file `path` must not be loaded (as OpenTrustedCode), or ""
// when it may be.
std::string UntrustedCodeReason(const std::string& path);

}  // namespace morvane
