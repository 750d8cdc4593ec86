/*
 * Runs a copy of the payload probe in a fresh temporary directory per test and checks the files it
 * leaves there. The expected bytes are read in SetUp from the files named by VLRV2_ENGINE_FILE and
 * VLRV2_INSTALLER_FILE. The tests cover a first extraction, a second run over identical files,
 * planted symlinks, truncated copies and FIFOs, a read-only directory, and a write cut short by a
 * file-size limit. A probe failure shows as exit code 2 with the exception text on standard error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/common/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Each test runs a copy of the probe from a directory of its own, as a user
// runs the setup from a downloads folder.
class Payloads : public testing::Test {
protected:
  void SetUp() override {
    Probe = Dir / "probe";
    // The copy sits inside Dir, so the probe writes its two files beside itself into this test's
    // own directory.
    fs::copy_file(BinaryDir() / "tests/payloads/payload_probe", Probe);
    Engine = ReadFile(VLRV2_ENGINE_FILE);
    Installer = ReadFile(VLRV2_INSTALLER_FILE);
  }
  // Entries come in directory_iterator order, which is unspecified, each followed by one space, so
  // "probe " is the text for a directory holding only the probe.
  std::string Names() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(Dir.Path())) names += entry.path().filename().string() + " ";
    return names;
  }
  TTempDir Dir;
  fs::path Probe;
  std::string Engine, Installer;
};

TEST_F(Payloads, FirstStartWritesBothFilesByteIdentical) {
  auto result = RunProgram(Probe, {});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFile(Dir / "delzip190.dll"), Engine);
  EXPECT_EQ(ReadFile(Dir / "vlrv2install.exe"), Installer);
  EXPECT_EQ(fs::status(Dir / "vlrv2install.exe").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Only the lengths are compared, because the order of names is unspecified; any extra entry,
  // such as a leftover temporary file, still changes the length.
  EXPECT_EQ(Names().size(), std::string("probe delzip190.dll vlrv2install.exe ").size()) << Names();
}

TEST_F(Payloads, SecondStartLeavesIdenticalFilesUntouched) {
  ASSERT_EQ(RunProgram(Probe, {}).ExitCode, 0);
  // The same inode and the same nanosecond mtime after the second run show the identical file was
  // neither renamed over nor rewritten in place.
  struct stat before {};
  ASSERT_EQ(::stat((Dir / "delzip190.dll").c_str(), &before), 0);
  ASSERT_EQ(RunProgram(Probe, {}).ExitCode, 0);
  struct stat after {};
  ASSERT_EQ(::stat((Dir / "delzip190.dll").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(Payloads, PlantedFilesAreReplacedAndNeverWrittenThrough) {
  TTempDir outside;
  WriteFile(outside / "victim", "keep me");
  WriteFile(Dir / "delzip190.dll", "planted code");
  // The installer's name is a symlink to a file outside Dir, so writing through the link would
  // change the victim.
  fs::create_symlink(outside / "victim", Dir / "vlrv2install.exe");
  auto result = RunProgram(Probe, {});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFile(Dir / "delzip190.dll"), Engine);
  EXPECT_FALSE(fs::is_symlink(Dir / "vlrv2install.exe"));
  EXPECT_EQ(ReadFile(Dir / "vlrv2install.exe"), Installer);
  EXPECT_EQ(ReadFile(outside / "victim"), "keep me");

  // A truncated copy counts as someone else's file too, and so does a FIFO.
  WriteFile(Dir / "delzip190.dll", Engine.substr(0, Engine.size() / 2));
  fs::remove(Dir / "vlrv2install.exe");
  // A FIFO takes the installer's name; the test expects it to be replaced by a regular file
  // holding the installer bytes.
  ASSERT_EQ(::mkfifo((Dir / "vlrv2install.exe").c_str(), 0644), 0);
  result = RunProgram(Probe, {});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFile(Dir / "delzip190.dll"), Engine);
  EXPECT_EQ(ReadFile(Dir / "vlrv2install.exe"), Installer);
}

TEST_F(Payloads, ReadOnlyDirectoryFailsAtTheFirstFileWithTheCreateError) {
  std::vector<std::string> command;
  // Root passes permission checks, so the directory mode alone would not stop it from creating
  // files.
  if (::geteuid() == 0) {
    // Root writes anywhere; run the probe as nobody in a directory it may
    // read but not write.
    fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Probe, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // setpriv switches to uid and gid 65534 and drops supplementary groups before it runs the
    // probe.
    command = {"--reuid=65534", "--regid=65534", "--clear-groups", Probe.string()};
  } else {
    fs::permissions(Dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto result = command.empty() ? RunProgram(Probe, {}) : RunProgram("/usr/bin/setpriv", command);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Err, "Cannot create file \"" + (Dir / "delzip190.dll").string() + "\". Permission denied\n");
  // The probe stops at the engine's create error, so the installer is never written.
  EXPECT_FALSE(fs::exists(Dir / "vlrv2install.exe"));
}

TEST_F(Payloads, AnInterruptedCopyLeavesNoPartialFile) {
  // A file-size limit of 4 KiB makes the engine's write fail part-way.
  auto result = RunProgram("/bin/sh", {"-c", "ulimit -f 8; trap '' XFSZ; exec \"$0\"", Probe.string()});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Err.find("Stream write error"), std::string::npos) << result.Err;
  // The exact string holds only the probe, so neither the final name nor any temporary file may
  // remain.
  EXPECT_EQ(Names(), "probe ") << "no final name and no leftover temporary file";
}

}  // namespace
