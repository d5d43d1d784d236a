// Feeding stored inputs to a target's entry point outside libFuzzer.
#pragma once

#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"

namespace morvane::fuzz {

// The regular files of `folder`, sorted by name; empty when it cannot be
// listed.
std::vector<std::string> CorpusFiles(const std::string& folder);

// Reads `path` and runs it through `entry`, naming it for failed checks.
// False when the file cannot be read.
bool ReplayFile(FuzzEntry entry, const std::string& path);

// The target called `name`, or nullptr.
const FuzzTarget* FindFuzzTarget(const std::string& name);

}  // namespace morvane::fuzz
