// Export files: written whole through a temporary file and a rename, never
// over the input, never through a link the program did not get from the
// user.
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/file_size_limit_posix.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::FileExists;
using test::IdentityOf;
using test::ListDir;
using test::ReadFileBytes;
using test::TempDir;

class OutputFileTest : public ::testing::Test {
 protected:
  WriteOutcome Write(const std::string& path, OutputTarget target, const FileIdentity& input = {}) {
    return WriteOutputFile(path, "new bytes", target, input);
  }
  TempDir dir_;
};

TEST_F(OutputFileTest, NewAndExistingFilesAreReplacedWhole) {
  for (const OutputTarget target : {OutputTarget::kNamedByUser, OutputTarget::kDerived}) {
    TempDir dir;
    const std::string fresh = dir.File("fresh.png");
    ASSERT_EQ(Write(fresh, target), WriteOutcome::kWritten);
    EXPECT_EQ(ReadFileBytes(fresh), "new bytes");
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // An existing file is replaced by a new one: a reader holding the old
    // one (here a second link) never sees a mix of old and new bytes.
    const std::string old = dir.Write("old.png", std::string(5000, 'x'));
    fs::create_hard_link(old, dir.File("reader"));
    ASSERT_EQ(Write(old, target), WriteOutcome::kWritten);
    EXPECT_EQ(ReadFileBytes(old), "new bytes");
    EXPECT_EQ(ReadFileBytes(dir.File("reader")), std::string(5000, 'x'));
    // No temporary file is left behind.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"fresh.png", "old.png", "reader"}));
  }
}

TEST_F(OutputFileTest, TheInputIsNeverWrittenWhateverItsName) {
  const std::string input = dir_.Write("in.exe", "MZ original");
  const FileIdentity identity = IdentityOf(input);
  ASSERT_TRUE(identity.known);
  fs::create_hard_link(input, dir_.File("hard"));
  fs::create_symlink(input, dir_.File("soft"));
  fs::create_directory(dir_.File("sub"));
  const struct {
    std::string path;
    OutputTarget target;
    WriteOutcome want;
  } cases[] = {
      {input, OutputTarget::kNamedByUser, WriteOutcome::kIsInput},
      {dir_.File("sub/../in.exe"), OutputTarget::kNamedByUser, WriteOutcome::kIsInput},
      {dir_.File("hard"), OutputTarget::kNamedByUser, WriteOutcome::kIsInput},
      {dir_.File("soft"), OutputTarget::kNamedByUser, WriteOutcome::kIsInput},  // followed: refused
      {input, OutputTarget::kDerived, WriteOutcome::kIsInput},
      {dir_.File("hard"), OutputTarget::kDerived, WriteOutcome::kIsInput},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(c.path, c.target, identity), c.want) << c.path;
    EXPECT_EQ(ReadFileBytes(input), "MZ original") << c.path;
  }
  // A derived name that is a link to the input replaces the link only.
  EXPECT_EQ(Write(dir_.File("soft"), OutputTarget::kDerived, identity), WriteOutcome::kWritten);
  EXPECT_FALSE(fs::is_symlink(dir_.File("soft")));
  EXPECT_EQ(ReadFileBytes(input), "MZ original");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"hard", "in.exe", "soft", "sub"}));
}

TEST_F(OutputFileTest, LinksAreFollowedOnlyWhenTheUserNamedThem) {
  const std::string victim = dir_.Write("victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir_.File("planted.png"));
  ASSERT_EQ(Write(dir_.File("planted.png"), OutputTarget::kDerived), WriteOutcome::kWritten);
  EXPECT_FALSE(fs::is_symlink(dir_.File("planted.png")));
  EXPECT_EQ(ReadFileBytes(dir_.File("planted.png")), "new bytes");
  EXPECT_EQ(ReadFileBytes(victim), "keep me");

  // A device named by the user is written, not replaced.
  EXPECT_EQ(Write("/dev/null", OutputTarget::kNamedByUser), WriteOutcome::kWritten);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The save path may be a link the user made on purpose ("latest.png"): the
// file it reaches is replaced whole, in that file's own folder, and the link
// stays a link.
TEST_F(OutputFileTest, ALinkTheUserNamedIsFollowedAndItsFileReplacedWhole) {
  fs::create_directories(dir_.File("real/deeper"));
  const std::string real = dir_.Write("real/out.png", std::string(5000, 'o'));
  fs::create_hard_link(real, dir_.File("reader"));
  const struct {
    const char* link;
    const char* points_to;  // relative to the link's folder
    const char* reaches;    // the file that gets the bytes, below dir_
  } cases[] = {
      {"latest.png", "real/out.png", "real/out.png"},
      {"real/deeper/up.png", "../out.png", "real/out.png"},
      {"chain.png", "latest.png", "real/out.png"},          // a link to a link
      {"dangling.png", "real/made.png", "real/made.png"},   // where no file is yet
      {"dangling2.png", "chain-to-new.png", "real/new.png"},
  };
  fs::create_symlink("real/new.png", dir_.File("chain-to-new.png"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.points_to, dir_.File(c.link));
    const std::string bytes = std::string("bytes for ") + c.link;
    ASSERT_EQ(WriteOutputFile(dir_.File(c.link), bytes, OutputTarget::kNamedByUser, {}), WriteOutcome::kWritten);
    EXPECT_TRUE(fs::is_symlink(dir_.File(c.link)));
    EXPECT_EQ(ReadFileBytes(dir_.File(c.reaches)), bytes);
    EXPECT_FALSE(fs::is_symlink(dir_.File(c.reaches)));
  }
  // Replaced, not rewritten: the old file's other name keeps the old bytes.
  EXPECT_EQ(ReadFileBytes(dir_.File("reader")), std::string(5000, 'o'));
  // No temporary file in either folder.
  EXPECT_EQ(ListDir(dir_.File("real")), (std::vector<std::string>{"deeper", "made.png", "new.png", "out.png"}));
  EXPECT_EQ(ListDir(dir_.File("real/deeper")), std::vector<std::string>{"up.png"});

  // A link to a folder, or a link chain that leads nowhere, is not written.
  fs::create_directory_symlink("real", dir_.File("folder.png"));
  EXPECT_EQ(Write(dir_.File("folder.png"), OutputTarget::kNamedByUser), WriteOutcome::kFailed);
  fs::create_symlink("loop2.png", dir_.File("loop1.png"));
  fs::create_symlink("loop1.png", dir_.File("loop2.png"));
  EXPECT_EQ(Write(dir_.File("loop1.png"), OutputTarget::kNamedByUser), WriteOutcome::kFailed);
  fs::create_symlink("no/such/folder.png", dir_.File("nowhere.png"));
  EXPECT_EQ(Write(dir_.File("nowhere.png"), OutputTarget::kNamedByUser), WriteOutcome::kFailed);
}

// A file that is replaced keeps who may read it: a private file stays
// private. A new file gets the mode of any new file (tested above).
TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionsAndOwner) {
  const mode_t modes[] = {0600, 0640, 0604, 0755, 0444};
  for (const mode_t mode : modes) {
    for (const OutputTarget target : {OutputTarget::kNamedByUser, OutputTarget::kDerived}) {
      SCOPED_TRACE(mode);
      const std::string path = dir_.Write("kept.json", "old");
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      const WriteOutcome outcome = Write(path, target);
      if (mode == 0444 && geteuid() != 0) {
        EXPECT_EQ(outcome, WriteOutcome::kFailed);  // not the user's to write
        continue;
      }
      ASSERT_EQ(outcome, WriteOutcome::kWritten);
      EXPECT_EQ(ReadFileBytes(path), "new bytes");
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
    }
  }
  // Through a link the user named, the file reached keeps its mode.
  const std::string real = dir_.Write("private.json", "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_symlink("private.json", dir_.File("latest.json"));
  ASSERT_EQ(Write(dir_.File("latest.json"), OutputTarget::kNamedByUser), WriteOutcome::kWritten);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Owner and group are kept where this process may set them: root may
  // give a file to anyone.
  if (geteuid() != 0) return;
  const std::string theirs = dir_.Write("theirs.png", "old");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(Write(theirs, OutputTarget::kDerived), WriteOutcome::kWritten);
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(OutputFileTest, FailuresLeaveTheTargetAndTheFolderAsTheyWereAndSayWhy) {
  fs::create_directory(dir_.File("folder.png"));
  const std::string locked = dir_.Write("locked.png", "old");
  fs::permissions(locked, fs::perms::owner_read);
  struct Case {
    std::string path;
    int error;
  };
  std::vector<Case> cases = {
      {dir_.File("folder.png"), EISDIR},
      {dir_.File("no/such/folder.png"), ENOENT},
      {"", ENOENT},
  };
  // A file the user may not write is not replaced behind its back.
  if (geteuid() != 0) cases.push_back({locked, EACCES});
  for (const OutputTarget target : {OutputTarget::kNamedByUser, OutputTarget::kDerived}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      int error = -1;
      EXPECT_EQ(WriteOutputFile(c.path, "new bytes", target, {}, &error), WriteOutcome::kFailed);
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_EQ(ReadFileBytes(locked), "old");

  // A write cut short (file size limit, in a child process) keeps the old
  // file and leaves no temporary file.
  const std::string target = dir_.Write("cut.bmp", "old contents");
  EXPECT_TRUE(test::InChildWithFileSizeLimit(1000, [&] {
    return WriteOutputFile(target, std::string(150000, 'b'), OutputTarget::kDerived, {}) == WriteOutcome::kFailed;
  })) << "a cut write was reported as written";
  EXPECT_EQ(ReadFileBytes(target), "old contents");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"cut.bmp", "folder.png", "locked.png"}));

  // A write that works reports no error.
  int error = -1;
  EXPECT_EQ(WriteOutputFile(dir_.File("fine.png"), "x", OutputTarget::kDerived, {}, &error), WriteOutcome::kWritten);
  EXPECT_EQ(error, 0);
}

// A target as long as the system accepts is written: the temporary file is
// made in the open folder under a short name, so its path is never longer
// than the target's.
TEST_F(OutputFileTest, ATargetNearTheLongestPathIsWritten) {
  for (const OutputTarget target : {OutputTarget::kNamedByUser, OutputTarget::kDerived}) {
    SCOPED_TRACE(static_cast<int>(target));
    const std::string path = test::DeepPath(dir_.File("deep"), 4086, "x.png");
    ASSERT_EQ(path.size(), 4086u);
    int error = -1;
    EXPECT_EQ(WriteOutputFile(path, "new bytes", target, {}, &error), WriteOutcome::kWritten);
    EXPECT_EQ(error, 0);
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(ListDir(folder), std::vector<std::string>{"x.png"});
    fs::remove_all(dir_.File("deep"));
  }
}

// In a sticky folder that others may write, a link is followed only when
// it belongs to the user or to the folder's owner, whatever the system's
// fs.protected_symlinks says: otherwise another user could plant a link
// under a name the user writes to and have any of the user's files
// replaced, or a file made where only the user may make one. A name the
// program made is never followed at all.
TEST_F(OutputFileTest, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users need root to make";
  constexpr uid_t kFolderOwner = 65533;
  constexpr uid_t kOther = 65534;
  const std::string shared = dir_.File("shared");
  fs::create_directory(dir_.File("victim"));
  const std::string victim = dir_.Write("victim/.profile", "precious");
  struct Case {
    const char* what;
    const char* link;    // below shared/
    const char* to;      // absolute below dir_
    uid_t owner;         // of the link
    const char* write;   // below shared/
    OutputTarget target;
    bool followed;       // the bytes reach `to`
  };
  const Case cases[] = {
      {"another user's link to a file", "report.json", "victim/.profile", kOther, "report.json",
       OutputTarget::kNamedByUser, false},
      {"another user's dangling link", "new.json", "victim/made.json", kOther, "new.json", OutputTarget::kNamedByUser,
       false},
      {"another user's link to a folder", "out", "victim", kOther, "out/.profile", OutputTarget::kNamedByUser, false},
      {"the folder owner's link", "owner.json", "victim/.profile", kFolderOwner, "owner.json",
       OutputTarget::kNamedByUser, true},
      {"the user's own link", "mine.json", "victim/.profile", 0, "mine.json", OutputTarget::kNamedByUser, true},
      {"the user's own link at a made-up name", "a.exe.json", "victim/.profile", 0, "a.exe.json",
       OutputTarget::kDerived, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/" + c.link;
    fs::create_symlink(dir_.File(c.to), link);
    ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
    dir_.Write("victim/.profile", "precious");

    int error = 0;
    const WriteOutcome outcome = WriteOutputFile(shared + "/" + c.write, "new bytes", c.target, {}, &error);

    const std::string reached = std::string(c.to) == "victim" ? "victim/.profile" : c.to;
    if (c.followed) {
      EXPECT_EQ(outcome, WriteOutcome::kWritten);
      EXPECT_EQ(ReadFileBytes(dir_.File(reached)), "new bytes");
    } else {
      EXPECT_EQ(ReadFileBytes(victim), "precious");
      EXPECT_FALSE(FileExists(dir_.File("victim/made.json")));
      if (c.target == OutputTarget::kNamedByUser) {
        EXPECT_EQ(outcome, WriteOutcome::kFailed);
        EXPECT_EQ(error, EACCES);
      } else {
        // The link itself gave way to the new file.
        EXPECT_EQ(outcome, WriteOutcome::kWritten);
        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_EQ(ReadFileBytes(link), "new bytes");
      }
    }
  }
  // The rule is the sticky folder's: in a folder only its owner may write,
  // that owner's links are theirs to make.
  fs::remove_all(shared);
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);
  fs::create_symlink(victim, shared + "/report.json");
  ASSERT_EQ(::lchown((shared + "/report.json").c_str(), kOther, kOther), 0);
  EXPECT_EQ(WriteOutputFile(shared + "/report.json", "new bytes", OutputTarget::kNamedByUser, {}),
            WriteOutcome::kWritten);
  EXPECT_EQ(ReadFileBytes(victim), "new bytes");
}

}  // namespace
}  // namespace morvane
