// Code is loaded only from a file that nobody but the user (or root) can
// have written or put there.
#include "host/trusted_code.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

TEST(TrustedCodeTest, TheFileItsFolderAndEveryFolderAboveAreChecked) {
  struct Case {
    const char* what;
    // Makes the layout below `root` (a private folder): the module is
    // root/above/holding/mod.so unless the case moves it; returns the path
    // to check, or "" when the case needs root.
    std::function<std::string(const std::string& root)> make;
    const char* at_fault;  // below root; nullptr: trusted
    const char* fault;
  };
  const auto layout = [](const std::string& root, mode_t above, mode_t holding, mode_t file) {
    fs::create_directories(root + "/above/holding");
    std::ofstream(root + "/above/holding/mod.so") << "code";
    ::chmod((root + "/above").c_str(), above);
    ::chmod((root + "/above/holding").c_str(), holding);
    ::chmod((root + "/above/holding/mod.so").c_str(), file);
    return root + "/above/holding/mod.so";
  };
  const Case cases[] = {
      {"private", [&](auto& r) { return layout(r, 0755, 0755, 0644); }, nullptr, ""},
      {"sticky folder above", [&](auto& r) { return layout(r, 01777, 0755, 0644); }, nullptr, ""},
      {"file writable by all", [&](auto& r) { return layout(r, 0755, 0755, 0666); }, "above/holding/mod.so",
       " is writable by others"},
      {"file writable by its group", [&](auto& r) { return layout(r, 0755, 0755, 0664); }, "above/holding/mod.so",
       " is writable by others"},
      {"holding folder writable by all", [&](auto& r) { return layout(r, 0755, 0777, 0644); }, "above/holding",
       " is writable by others"},
      {"sticky holding folder", [&](auto& r) { return layout(r, 0755, 01777, 0644); }, "above/holding",
       " is writable by others"},
      {"folder above writable by all", [&](auto& r) { return layout(r, 0777, 0755, 0644); }, "above",
       " is writable by others"},
      {"link in a shared folder to a private file",
       [&](auto& r) {
         layout(r, 0755, 0755, 0644);
         fs::create_directory(r + "/shared");
         ::chmod((r + "/shared").c_str(), 01777);
         fs::create_symlink(r + "/above/holding/mod.so", r + "/shared/mod.so");
         return r + "/shared/mod.so";
       },
       "shared", " is writable by others"},
      {"private link to a file in a shared folder",
       [&](auto& r) {
         layout(r, 0755, 01777, 0644);
         fs::create_directory(r + "/mine");
         fs::create_symlink(r + "/above/holding/mod.so", r + "/mine/mod.so");
         return r + "/mine/mod.so";
       },
       "above/holding", " is writable by others"},
      {"file of another user",
       [&](auto& r) {
         const std::string file = layout(r, 0755, 0755, 0644);
         return geteuid() == 0 && ::chown(file.c_str(), 65534, 65534) == 0 ? file : "";
       },
       "above/holding/mod.so", " is owned by another user"},
      {"folder above of another user",
       [&](auto& r) {
         const std::string file = layout(r, 0755, 0755, 0644);
         return geteuid() == 0 && ::chown((r + "/above").c_str(), 65534, 65534) == 0 ? file : "";
       },
       "above", " is owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string path = c.make(root);
    if (path.empty()) {
      std::cout << "[ SKIPPED  ] case " << c.what << " needs root\n";
      continue;
    }
    const std::string want = c.at_fault ? root + "/" + c.at_fault + c.fault : "";
    EXPECT_EQ(UntrustedCodeReason(path), want);
  }
}

}  // namespace
}  // namespace morvane
