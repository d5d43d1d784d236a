// Runs the program as a user that file modes apply to: as root (which
// reads every file) through setpriv as nobody, otherwise as it is.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace morvane::test {

// Runs `program` with `args` in `cwd` as nobody when this process is root,
// else as this user. What it reads must be readable by others then (the
// caller opens up the folder and files the program needs). None when this
// process is root and setpriv is missing.
inline std::optional<ProcessResult> RunUnprivileged(const std::string& program, const std::vector<std::string>& args,
                                                    const std::string& cwd = "") {
  if (geteuid() != 0) return RunProcess(program, args, {}, cwd);
  const std::string setpriv = FindOnPath("setpriv");
  if (setpriv.empty()) return std::nullopt;
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(setpriv, all, {}, cwd);
}

}  // namespace morvane::test
