// Save paths and error lines for runs over several inputs: where one
// input's export goes, and how a failure with one input is reported.
#pragma once

#include <string>

namespace morvane {

// True when `pattern` holds "{name}" or "{path}".
bool SavePatternHasPlaceholder(const std::string& pattern);

// The save path for `input` made from `pattern`: "{name}" becomes the
// input's file name (the text after its last folder separator), "{path}"
// the input path as given with every folder separator replaced by '_'.
// Folder separators are the system's ('/'; on Windows also '\'); on
// Windows every other character a file name cannot hold (the drive colon,
// the '?' of "\\?\") becomes '_' as well. Text put
// in for a placeholder is not searched again; other braces stay as they
// are.
std::string ExpandSavePattern(const std::string& pattern, const std::string& input);

// "morvane: {input}: {what}: {the system's text for error_code}", the one
// line that reports a failure with one input (errno on POSIX, a Windows
// error code on Windows). No line break.
std::string InputErrorLine(const std::string& input, const std::string& what, int error_code);

// "morvane: {input}: {text}", for a failure with one input that has no
// system error behind it (an empty file). No line break.
std::string InputProblemLine(const std::string& input, const std::string& text);

}  // namespace morvane
