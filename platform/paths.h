// Paths as text: which characters separate folders and where a path's last
// component begins. Windows also takes a backslash and a drive prefix.
#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// True when `c` separates folders in a path: '/' everywhere, and '\\' too
// on Windows. Elsewhere a backslash is part of a file name.
bool IsFolderSeparator(char c);

// The last component of a path: the text after the last folder separator,
// or the whole path when it has none. On Windows a drive prefix goes too
// ("Q:name" gives "name").
std::string LastPathComponent(const std::string& path);
// Where the last component of `path` begins (see LastPathComponent).
std::size_t FileNameStart(const std::string& path);

}  // namespace morvane
