/*
 * Gives tests scratch folders, plain file access and child processes through POSIX calls, with
 * names and paths passed on as raw bytes. A TempDir owns its folder from construction to
 * destruction, and its files are written and named through it. RunProcess prepares pipes,
 * arguments and environment, spawns the program, then drains both outputs in one poll loop before
 * it collects the exit status. An optional reader sees standard output as it grows and can end its
 * capture early.
 */
#include "tests/support/test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// The environment of this process; POSIX leaves its declaration to the program that uses it.
extern char** environ;

namespace morvane::test {

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/morvane-test-XXXXXX";
  // mkdtemp replaces the X characters in place and creates the folder, so `tmpl` holds the real
  // path only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string p = File(name);
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before the caller gets the path.
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

// A file that can't be opened reads as an empty string.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) { return std::filesystem::is_regular_file(path); }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  // directory_iterator gives entries in no set order; sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string NameOnDisk(const std::string& name) { return name; }

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Without a reader, both outputs are collected until their write ends close. If the pipes or the
// spawn fail, the result keeps exit code -1 and empty output.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& cwd,
                         const OutputReader& reader) {
  ProcessResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::string old_cwd;
  if (!cwd.empty()) {
    old_cwd = std::filesystem::current_path().string();
    // The child inherits this folder, so a relative `program` is resolved against `cwd`. The
    // change applies to the whole process until it is undone after the spawn.
    std::filesystem::current_path(cwd);
  }
  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in argv_store, which must not change until the spawn is
  // done. The same holds for envp and env_store.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& extra : env) {
    // The name keeps its "=", so "PATH=/x" replaces "PATH=..." but leaves "PATHEXT=..." alone.
    const auto name = extra.substr(0, extra.find('=') + 1);
    env_store.erase(std::remove_if(env_store.begin(), env_store.end(),
                                   [&](const std::string& s) { return s.rfind(name, 0) == 0; }),
                    env_store.end());
    env_store.push_back(extra);
  }
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (!old_cwd.empty()) std::filesystem::current_path(old_cwd);
  // While this process holds a write end, reading never reaches end of file, even after the child
  // has ended.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Whether the program still runs, without reaping it.
  const auto running = [pid] {
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so the waitpid at the end still gets its status.
    // With WNOHANG, si_pid stays 0 while the child runs.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  // Closing the read end makes the child's later writes to standard output fail. poll ignores the
  // entry once its fd is -1, and standard error is still read.
  const auto leave_output = [&] {
    close(fds[0].fd);
    fds[0].fd = -1;
    --open_count;
  };
  // The reader is asked once before any output arrives, so it can refuse standard output from the
  // start.
  if (reader && !reader(result.out, running())) leave_output();
  while (open_count > 0) {
    // Both pipes are watched together: waiting on one alone could block forever while the child is
    // stuck on the other, full one.
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with no data left may report POLLHUP without POLLIN; the read then returns 0
      // and the entry is closed below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
        if (i == 0 && reader && !reader(result.out, running())) leave_output();
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace morvane::test
