// Runs a piece of a test in a child process whose writes are cut at a file
// size limit: the way to make a write fail part-way on purpose.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace morvane::test {

// Runs `body` in a forked child where no file can grow past `bytes` (and
// SIGXFSZ is ignored, so a write past the limit fails instead of killing
// the child). True when the child ran and `body` returned true there.
inline bool InChildWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace morvane::test
