// Text at the Windows API boundary. Inside the program every text is 8-bit:
// the command line arrives as UTF-16 and is kept as UTF-8; every file name
// goes back to UTF-16 for the system. A name that is not valid UTF-8 (a
// section name from a file, say) is taken as Windows-1252, as it shows in
// the images.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// UTF-8 (or, failing that, Windows-1252) to UTF-16.
std::wstring WideFromText(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string TextFromWide(std::wstring_view wide);

}  // namespace morvane
