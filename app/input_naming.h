// Save paths and error lines for runs over several inputs: where one
// input's export goes, and how a failure with one input is reported.
#pragma once

#include <string>

namespace morvane {

// True when `pattern` holds "{name}", "{path}" or "{sha256}".
bool SavePatternHasPlaceholder(const std::string& pattern);

// True when `pattern` holds "{sha256}": the input's content names its
// export, which is known only once the input has been read.
bool SavePatternNamesContent(const std::string& pattern);

// The save path for `input` made from `pattern`: "{name}" becomes the
// input's file name (the text after its last folder separator), "{path}"
// the input path as given with every folder separator replaced by '_'.
// "{sha256}" the input's SHA-256 as 64 lower-case hex digits, so two
// inputs of the same name never share a save path; while `sha256` is ""
// (not known yet) "{sha256}" stays as it is.
// Folder separators are the system's ('/'; on Windows also '\'). Text put
// in for a placeholder is not searched again; other braces stay as they
// are.
std::string ExpandSavePattern(const std::string& pattern, const std::string& input, const std::string& sha256 = "");

// "morvane: {input}: {what}: {the system's text for error_code}", the one
// line that reports a failure with one input (errno on POSIX, a Windows
// error code on Windows). No line break: the input is put in as
// OneLineName shows it; a name in `what` must be put in that way too.
std::string InputErrorLine(const std::string& input, const std::string& what, int error_code);

// "morvane: {input}: {text}", for a failure with one input that has no
// system error behind it (an empty file). No line break, as above.
std::string InputProblemLine(const std::string& input, const std::string& text);

}  // namespace morvane
