// A hand-over file is held by one process at a time: a second holder waits,
// and finds the work done when the first removed the file. (Wine lets a
// deleted file that is still open be opened again, so this runs on POSIX.)
#include "host/update_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Holds `path` in `first`, starts a second holder on another thread, lets
// `meanwhile` run while the second one has to wait, then lets go of the
// first. The second holder's result, and what it read when it got the file.
struct SecondHolder {
  bool waited = false;
  bool held = false;
  std::string read;
};
SecondHolder HoldTwice(const std::string& path, const std::function<void()>& meanwhile) {
  SecondHolder result;
  std::optional<HeldFile> first(std::in_place);
  EXPECT_TRUE(first->Hold(path));
  std::atomic<bool> done{false};
  std::thread second([&] {
    HeldFile held;
    result.held = held.Hold(path);
    if (result.held) held.Read(&result.read, 1000);
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  result.waited = !done;
  meanwhile();
  first.reset();
  second.join();
  return result;
}

TEST(HeldFileTest, ASecondHolderWaitsForTheFirst) {
  test::TempDir dir;
  const std::string path = dir.Write("job.dat", "new\ninstalled\n");

  // The first one finishes the work and removes the file: nothing to hold.
  SecondHolder second = HoldTwice(path, [&] { EXPECT_TRUE(DeleteFile(path)); });
  EXPECT_TRUE(second.waited);
  EXPECT_FALSE(second.held);

  // The first one lets go and leaves the file: the second one has it.
  dir.Write("job.dat", "new\ninstalled\n");
  second = HoldTwice(path, [] {});
  EXPECT_TRUE(second.waited);
  EXPECT_TRUE(second.held);
  EXPECT_EQ(second.read, "new\ninstalled\n");
}

}  // namespace
}  // namespace morvane
