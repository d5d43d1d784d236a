// `cmake --install` of this build into a fresh prefix, and the program run
// from there: the installed files, the man page and the desktop entry
// checked by their own tools, and the viewer module found in its private
// folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane::test {
namespace {

const std::string kModule = "lib/morvane/libmorvane_viewer_module.so";
const std::string kManPage = "share/man/man1/morvane.1.gz";
const std::string kDesktopEntry = "share/applications/morvane.desktop";
const std::string kIcon = "share/icons/hicolor/256x256/apps/morvane.png";

// Every file below `root`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A tool the check needs; fails the test when it is missing.
std::string Tool(const std::string& name, const std::string& package) {
  const std::string path = FindOnPath(name);
  EXPECT_FALSE(path.empty()) << name << " is needed (Debian package " << package << ", see scripts/bootstrap)";
  return path;
}

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult r =
        RunProcess(MORVANE_CMAKE_COMMAND, {"--install", MORVANE_BUILD_DIR, "--prefix", prefix_.path()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::string Installed(const std::string& relative) const { return prefix_.File(relative); }

  TempDir prefix_;
  TempDir work_;
};

TEST_F(InstalledTree, HasTheLayout) {
  std::vector<std::string> expected = {"bin/morvane",
                                       "share/doc/morvane/LICENSE",
                                       "share/doc/morvane/README.md",
                                       "share/doc/morvane/changelog.gz",
                                       "share/doc/morvane/copyright",
                                       kManPage};
  if (MORVANE_WITH_VIEWER) {
    expected = {"bin/morvane", kModule, kDesktopEntry, "share/doc/morvane/LICENSE", "share/doc/morvane/README.md",
                "share/doc/morvane/changelog.gz", "share/doc/morvane/copyright", kIcon, kManPage};
    // The viewer's documentation is the program's.
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(Installed("share/doc/morvane-viewer"), error), "morvane") << error.message();
  }
  // The library: headers, archives, CMake package and pkg-config file; its
  // documentation is the program's too.
  for (const char* file : {"include/morvane/analysis.h", "include/morvane/encode.h", "include/morvane/export.h",
                           "include/morvane/image.h", "include/morvane/json.h", "include/morvane/morvane.h",
                           "include/morvane/version.h"}) {
    expected.push_back(file);
  }
  const std::string lib = MORVANE_LIB_DIR;
  for (const char* file : {"/cmake/morvane/morvaneConfig.cmake", "/cmake/morvane/morvaneConfigVersion.cmake",
                           "/cmake/morvane/" MORVANE_TARGETS_CONFIG_FILE, "/cmake/morvane/morvaneTargets.cmake",
                           "/libmorvane.a", "/libmorvane_platform.a", "/pkgconfig/morvane.pc"}) {
    expected.push_back(lib + file);
  }
  std::error_code link_error;
  EXPECT_EQ(std::filesystem::read_symlink(Installed("share/doc/morvane-dev"), link_error), "morvane")
      << link_error.message();
  // The reference pages and their pictures, beside the README that links
  // to them.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(MORVANE_SOURCE_DIR) + "/docs")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".md" || ext == ".png") expected.push_back("share/doc/morvane/docs/" + entry.path().filename().string());
  }
  std::sort(expected.begin(), expected.end());
#ifdef MORVANE_PYTHON
  for (const char* file : {"__init__.py", "__init__.pyi", MORVANE_PYTHON_NATIVE, "dask.py", "dask.pyi", "py.typed"}) {
    expected.push_back(std::string(MORVANE_PYTHON_DIR) + "/morvane/" + file);
  }
  std::sort(expected.begin(), expected.end());
#endif
  EXPECT_EQ(FilesBelow(prefix_.path()), expected);

  struct stat info {};
  ASSERT_EQ(stat(Installed("bin/morvane").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXOTH, 0u) << "the program is executable for everyone";
  EXPECT_EQ(ReadFileBytes(Installed("share/doc/morvane/README.md")),
            ReadFileBytes(std::string(MORVANE_SOURCE_DIR) + "/README.md"));
  EXPECT_EQ(ReadFileBytes(Installed("share/doc/morvane/docs/command-line.md")),
            ReadFileBytes(std::string(MORVANE_SOURCE_DIR) + "/docs/command-line.md"));
  EXPECT_EQ(ReadFileBytes(Installed("share/doc/morvane/LICENSE")),
            ReadFileBytes(std::string(MORVANE_SOURCE_DIR) + "/LICENSE"));
  EXPECT_EQ(ReadFileBytes(Installed("share/doc/morvane/copyright")),
            ReadFileBytes(std::string(MORVANE_SOURCE_DIR) + "/packaging/copyright"));
  // gzip -9n: deflate with maximum compression, no name and no time stamp.
  for (const std::string& gz : {kManPage, std::string("share/doc/morvane/changelog.gz")}) {
    const std::string bytes = ReadFileBytes(Installed(gz));
    ASSERT_GE(bytes.size(), 10u) << gz;
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4)) << gz << ": gzip, no name";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << gz << ": no time stamp";
    EXPECT_EQ(bytes[8], '\x02') << gz << ": maximum compression";
  }

  if (!MORVANE_WITH_VIEWER) return;
  // The icon is a square PNG of the size its folder names.
  const std::string png = ReadFileBytes(Installed(kIcon));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\1\0\0\0\1\0", 12)) << "256 x 256";
}

TEST_F(InstalledTree, RunsHeadlessFromThePrefix) {
  const std::string input = work_.Write("prog.exe", SamplePe());
  const ProcessResult r = RunProcess(Installed("bin/morvane"), {"-n", "-s", work_.File("out.png"), input},
                                     {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ListDir(work_.path()), (std::vector<std::string>{"out.Rest.png", "out.png", "out.sec01..text.png",
                                                               "out.sec02..rdata.png", "out.sec03..data.png",
                                                               "prog.exe"}));
}

TEST_F(InstalledTree, PythonModuleImportsFromThePrefix) {
#ifndef MORVANE_PYTHON
  GTEST_SKIP() << "built without the Python module";
#else
  // The installed package, not the build folder's: its JSON line is the
  // installed program's.
  const std::string input = work_.Write("prog.exe", SamplePe());
  const std::string package = Installed(MORVANE_PYTHON_DIR);
  const ProcessResult r = RunProcess(
      MORVANE_PYTHON,
      {"-c",
       "import sys, morvane\n"
       "assert morvane.__file__.startswith(sys.argv[1]), morvane.__file__\n"
       "print(morvane.analyze(sys.argv[2]).to_json())",
       package, input},
      {"PYTHONPATH=" + package}, work_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const ProcessResult program = RunProcess(Installed("bin/morvane"), {"-n", "-j", input});
  EXPECT_EQ(program.exit_code, 0) << program.err;
  EXPECT_EQ(r.out, program.out);
#endif
}

TEST_F(InstalledTree, LoadsTheViewerModuleFromItsPrivateFolder) {
  if (!MORVANE_WITH_VIEWER) GTEST_SKIP() << "built without the viewer";
  const std::string input = work_.Write("prog.exe", SamplePe());
  // The module loads and starts the toolkit, which then finds no such
  // platform plugin. LD_DEBUG shows the module's code run; it was loaded
  // through the descriptor the trust check opened, and the private folder
  // holds the only module of the tree.
  ASSERT_TRUE(FileExists(Installed(kModule)));
  ASSERT_FALSE(FileExists(Installed("bin/" + std::filesystem::path(kModule).filename().string())));
  const ProcessResult r = RunProcess(Installed("bin/morvane"), {input},
                                     {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=nosuchplugin", "LD_DEBUG=libs"},
                                     work_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("calling init: /proc/self/fd/"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("ERROR: Can't open a window (no display); use -n -s FILE to export without a window\n")) << r.err;
}

TEST_F(InstalledTree, ManPageRendersWithoutWarnings) {
  const std::string page = Installed(kManPage);
  const std::string groff = Tool("groff", "groff-base");
  const std::string man = Tool("man", "man-db");
  ASSERT_FALSE(groff.empty() || man.empty());

  const ProcessResult unpacked = RunProcess(Tool("gzip", "gzip"), {"-dc", page});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const ProcessResult checked = RunProcess(groff, {"-man", "-ww", "-z", work_.Write("morvane.1", unpacked.out)});
  EXPECT_EQ(checked.exit_code, 0);
  EXPECT_EQ(checked.err, "");

  // man hides the formatter's warnings unless told to keep them.
  const ProcessResult shown =
      RunProcess(man, {"--warnings=w", "-l", page}, {"MAN_KEEP_STDERR=1", "MANWIDTH=80", "LC_ALL=C", "MANPAGER=cat", "PAGER=cat"});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.err, "");
  for (const char* text : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES",
                                  "--nogui", "--save", "-nogui", "-save", "xargs",
                                  "morvane " MORVANE_EXPECTED_VERSION}) {
    EXPECT_NE(shown.out.find(text), std::string::npos) << text;
  }
}

TEST_F(InstalledTree, DesktopEntryIsValid) {
  const std::string validate = Tool("desktop-file-validate", "desktop-file-utils");
  ASSERT_FALSE(validate.empty());
  const std::string entry = Installed(kDesktopEntry);
  const ProcessResult r = RunProcess(validate, {entry});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out + r.err, "") << "no errors, warnings or hints";
  // It starts the installed program by name and names the installed icon.
  const std::string text = ReadFileBytes(entry);
  EXPECT_NE(text.find("\nExec=morvane %f\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=morvane\n"), std::string::npos);
}

}  // namespace
}  // namespace morvane::test
