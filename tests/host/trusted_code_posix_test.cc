// Code is loaded only from a file that nobody but the user (or root) can
// have written or put there.
#include "host/trusted_code.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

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

// Every link on the way is held to the rule of a holding folder: a link in
// a folder others may write, a link to a folder, a chain of links, a link
// of another user, and what no link should lead to. A private chain loads.
TEST(TrustedCodeTest, EveryLinkOnTheWayIsChecked) {
  struct Case {
    const char* what;
    // Makes the layout below `root` and returns the path to check, or ""
    // when the case needs root. root/real/mod.so (0644 in 0755 folders) is
    // there from the start; root/shared is a folder anyone may write.
    std::function<std::string(const std::string& root)> make;
    const char* at_fault;  // below root; nullptr: trusted
    const char* fault;
  };
  const auto link = [](const std::string& to, const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    fs::create_symlink(to, at);
  };
  const Case cases[] = {
      {"private chain of links",
       [&](auto& r) {
         link("../mine2/step.so", r + "/mine/mod.so");
         link("../real/mod.so", r + "/mine2/step.so");
         return r + "/mine/mod.so";
       },
       nullptr, ""},
      {"private link to a private folder",
       [&](auto& r) {
         link("../real", r + "/mine/lib");
         return r + "/mine/lib/mod.so";
       },
       nullptr, ""},
      {"chain through a link in a folder anyone may write",
       [&](auto& r) {
         link("../shared/viewer.so", r + "/prog/mod.so");
         link("../real/mod.so", r + "/shared/viewer.so");
         return r + "/prog/mod.so";
       },
       "shared", " is writable by others"},
      {"link to a folder, in a folder anyone may write",
       [&](auto& r) {
         link(r + "/real", r + "/shared/lib");
         return r + "/shared/lib/mod.so";
       },
       "shared", " is writable by others"},
      {"private link to a folder in a folder anyone may write",
       [&](auto& r) {
         link("../shared/lib", r + "/mine/lib");
         link("../real", r + "/shared/lib");
         return r + "/mine/lib/mod.so";
       },
       "shared", " is writable by others"},
      {"link to a folder whose folder above anyone may write",
       [&](auto& r) {
         fs::create_directories(r + "/wild/lib");
         fs::copy_file(r + "/real/mod.so", r + "/wild/lib/mod.so");
         ::chmod((r + "/wild").c_str(), 0777);
         link("../wild/lib", r + "/mine/lib");
         return r + "/mine/lib/mod.so";
       },
       "wild", " is writable by others"},
      {"link in a sticky folder anyone may write",
       [&](auto& r) {
         fs::create_directories(r + "/sticky");
         ::chmod((r + "/sticky").c_str(), 01777);
         link("../real/mod.so", r + "/sticky/mod.so");
         return r + "/sticky/mod.so";
       },
       "sticky", " is writable by others"},
      {"dangling link",
       [&](auto& r) {
         link("../real/gone.so", r + "/mine/mod.so");
         return r + "/mine/mod.so";
       },
       "mine/mod.so", " cannot be examined"},
      {"loop of links",
       [&](auto& r) {
         link("b.so", r + "/mine/a.so");
         link("a.so", r + "/mine/b.so");
         return r + "/mine/a.so";
       },
       "mine/a.so", " cannot be examined"},
      {"link to a folder",
       [&](auto& r) {
         link("../real", r + "/mine/mod.so");
         return r + "/mine/mod.so";
       },
       "real", " is not a regular file"},
      {"link of another user",
       [&](auto& r) {
         link("../real/mod.so", r + "/mine/mod.so");
         return geteuid() == 0 && ::lchown((r + "/mine/mod.so").c_str(), 65534, 65534) == 0 ? r + "/mine/mod.so"
                                                                                            : "";
       },
       "mine/mod.so", " is owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/real");
    std::ofstream(root + "/real/mod.so") << "code";
    ::chmod((root + "/real/mod.so").c_str(), 0644);
    fs::create_directories(root + "/shared");
    ::chmod((root + "/shared").c_str(), 0777);
    const std::string path = c.make(root);
    if (path.empty()) {
      std::cout << "[ SKIPPED  ] case " << c.what << " needs root\n";
      continue;
    }
    const std::string want = c.at_fault ? root + "/" + c.at_fault + c.fault : "";
    std::string reason;
    const int fd = OpenTrustedCode(path, &reason);
    EXPECT_EQ(reason, want);
    EXPECT_EQ(fd >= 0, c.at_fault == nullptr);
    if (fd >= 0) {
      // The descriptor is the file at the end of the links.
      struct stat opened {}, real {};
      ASSERT_EQ(::fstat(fd, &opened), 0);
      ASSERT_EQ(::stat((root + "/real/mod.so").c_str(), &real), 0);
      EXPECT_EQ(opened.st_ino, real.st_ino);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      ::close(fd);
    }
  }
}

// The file checked is the file loaded. While the loader loads in a loop,
// another thread swaps the link on the way between the library to load and
// one planted in a folder anyone may write: the planted one is never run.
// In the first layout the link lies in a folder anyone may write, so every
// load is refused; in the second its folder is private, so the swap stands
// for a change between the check and the load.
TEST(TrustedCodeTest, ASwappedLinkNeverLoadsThePlantedLibrary) {
  for (const mode_t shared_mode : {mode_t{0777}, mode_t{0755}}) {
    SCOPED_TRACE(shared_mode);
    test::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    for (const char* folder : {"/prog", "/shared", "/real", "/attacker"}) fs::create_directories(root + folder);
    fs::copy_file(TRUSTED_FIXTURE_GOOD, root + "/real/mod.so");
    fs::copy_file(TRUSTED_FIXTURE_PLANTED, root + "/attacker/mod.so");
    ::chmod((root + "/attacker").c_str(), 0777);
    ::chmod((root + "/shared").c_str(), shared_mode);
    fs::create_symlink("../shared/viewer.so", root + "/prog/mod.so");
    fs::create_symlink("../real/mod.so", root + "/shared/viewer.so");
    fs::create_symlink("../attacker/mod.so", root + "/shared/planted.so");

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
      const std::string a = root + "/shared/viewer.so";
      const std::string b = root + "/shared/planted.so";
      while (!stop.load()) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      }
    });
    long loaded = 0, planted = 0, refused = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      std::string reason;
      const int fd = OpenTrustedCode(root + "/prog/mod.so", &reason);
      if (fd < 0) {
        ++refused;
        continue;
      }
      const std::string opened = "/proc/self/fd/" + std::to_string(fd);
      void* library = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
      ::close(fd);
      ASSERT_NE(library, nullptr) << ::dlerror();
      const auto answer = reinterpret_cast<int (*)()>(::dlsym(library, "MorvaneFixtureAnswer"));
      ASSERT_NE(answer, nullptr);
      ++(answer() == 1 ? loaded : planted);
      ::dlclose(library);
    }
    stop = true;
    swapper.join();
    std::cout << "swaps " << swaps << ", loaded " << loaded << ", refused " << refused << "\n";
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(planted, 0);
    if (shared_mode == 0777) {
      EXPECT_EQ(loaded, 0);
    }
  }
}

}  // namespace
}  // namespace morvane
