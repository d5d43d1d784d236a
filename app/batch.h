// Runs over several inputs in one process: `-n -j FILE...` writes one JSON
// line per input to standard output, `-n -s PATTERN FILE...` exports each
// input to the save path the pattern makes for it. The inputs are analysed
// on worker threads, whole files side by side; what they give is written
// by the run's own thread in input order. A failure with one input is one
// line on standard error and the run goes on.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "app/run_plan.h"
#include "app/run_state.h"
#include "platform/files.h"

namespace morvane {

// Runs the inputs of `plan` (a plan of several inputs, which its
// resolution found usable) and returns the exit code: kExitFailed when any
// input failed, kExitOk otherwise.
int RunBatch(const RunPlan& plan);

// A set of files by path and by file identity: the files a run has written
// so far, so that no input replaces what an earlier input of the run wrote,
// and the run's inputs, so that no export replaces one of them, under the
// same spelling or another (a link, "./", letter case where names ignore
// it). It grows with the files added: their paths and identities.
class WrittenFiles {
 public:
  // True when `path`, which is the file `identity` now (not known when
  // nothing is there), is one of the files added.
  bool Holds(const std::string& path, const FileIdentity& identity) const;
  // Adds `path` (its identity is read now, when it exists).
  void Add(const std::string& path);

 private:
  static std::string Key(const std::string& path);
  static std::string Key(const FileIdentity& identity);
  std::unordered_set<std::string> paths_;
  std::unordered_set<std::string> identities_;  // device and inode, as text
};

// The counting threads each input's analysis may use when `workers` worker
// threads (one per CPU) take `inputs` inputs: 1 as long as every worker has
// an input of its own, so threads never multiply; with fewer inputs than
// workers, the idle workers' share (a small input still counts on the
// calling thread alone, where more threads would not pay).
unsigned CountThreadsPerInput(std::size_t inputs, unsigned workers);

// How many inputs may always be in flight at once (taken by a worker and
// not yet written) with `workers` worker threads: twice the workers, so
// each has its next input while the output of the oldest waits to be
// written. More follow while what waits to be written stays small.
std::size_t InputsInFlight(unsigned workers);

}  // namespace morvane
