// Faults injected into whole installations, driven through the window on the
// offscreen platform: what the user is shown, and that nothing is lost or
// left half-written.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "tests/common/TestSupport.h"
#include "tests/http/ScriptedServer.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string Base = VLRV2_TEST_PRODUCTION_URL;
const std::string PackageUrl = Base + "/packages/vlrv2menu.pkg";
const std::string Descriptor = "[vlrv2menu]\r\nURL=" + PackageUrl + "\r\nRelease=2.0.1\r\n";
// Stands for a descriptor already beside the setup; tests check whether a run replaced it.
const std::string EarlierDescriptor = "[vlrv2menu]\r\nURL=http://127.0.0.1:1/earlier.pkg\r\nRelease=1.0\r\n";
const std::string ReleaseInfo = "[Release]\r\nVersion=2.0.1\r\n";
// Its only effect is a mark file in HOME, so a test can see whether it ran.
const std::string PlantedInstaller = "#!/bin/sh\ntouch \"$HOME/planted-installer-ran\"\n";
// Nobody may write where the test says so; root could, so the driver then
// runs as this user.
constexpr unsigned Nobody = 65534;

// The second entry's bytes include a NUL, so its length is given explicitly. The tests expect it
// unpacked at the top of the installation directory.
const std::map<std::string, std::string> MenuFiles = {
    {"vlrv2menu.exe", "#!/bin/sh\necho menu\n"},
    {"modules/vlrv2sysmodhttpsvr.bpl", std::string("module\0bytes\xff", 13)},
};

// The archive is built in a throwaway directory and returned as bytes. zip_source_buffer does not
// take the data, which libzip reads at zip_close, so Entries must stay alive until then.
std::string MakeZip(const std::map<std::string, std::string>& Entries) {
  TTempDir dir;
  const fs::path path = dir / "package.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : Entries)
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), ZIP_FL_ENC_UTF_8);
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return ReadFile(path);
}

// The fixed seed gives every run the same bytes. Random bytes barely compress, so a 256 KiB entry
// keeps the package larger than both the 65536-byte limit and the 64k file system.
std::string RandomBytes(std::size_t Count) {
  std::mt19937 random(7);
  std::string bytes(Count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Port(const std::string& Url) { return Url.substr(Url.rfind(':') + 1); }

// "HTTP/1.1 200 OK" with Body announced in full and only its first Sent
// bytes sent.
std::string Answer(const std::string& Body, std::size_t Sent) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body.substr(0, Sent);
}

// Sorted names, each followed by a space: an empty directory gives "", and files b and a give "a b
// ".
std::string Names(const fs::path& Dir) {
  if (!fs::is_directory(Dir)) return "(no directory)";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir)) names.insert(entry.path().filename().string());
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

// A tmpfs of Size mounted at At for as long as the object lives, where this
// system lets the test mount one.
class TSmallFileSystem {
public:
  // The mount point has to exist before mount. Without the privilege to mount, mount fails and the
  // directory stays an ordinary one.
  TSmallFileSystem(const fs::path& At, const std::string& Size) : FAt(At) {
    fs::create_directories(At);
    FMounted = ::mount("tmpfs", At.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + Size).c_str()) == 0;
  }
  ~TSmallFileSystem() {
    // MNT_DETACH lets the unmount succeed even while something still holds a file there.
    if (FMounted) ::umount2(FAt.c_str(), MNT_DETACH);
  }
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;
  bool Mounted() const { return FMounted; }

private:
  fs::path FAt;
  bool FMounted = false;
};

// The two ways a disk fills up here: a file-size limit on the setup's
// process, or a small file system as the installation directory.
struct TFullDisk {
  // An empty Limit or Size means that way is unused; each case below sets exactly one.
  std::string Limit;  // bytes, for the file-size limit
  std::string Size;   // of the small file system
  std::string Reason;
};

class Faults : public testing::Test {
protected:
  void SetUp() override {
    // Both servers listen on Base's port on this machine, so other builds are skipped; GTEST_SKIP
    // in SetUp also skips the test body.
    if (Base.rfind("http://127.0.0.1:", 0) != 0) GTEST_SKIP() << "the setup was not built with loopback servers";
    for (const fs::path& dir : {Exe, Home / "Desktop", Home / ".local/share/applications", Home / ".config", Www, Run})
      fs::create_directories(dir);
    // Owner-only, as the XDG base directory rules require of a runtime directory.
    fs::permissions(Run, fs::perms::owner_all);
    // The driver runs under the setup's name, so the payloads and descriptor land beside it as
    // they would beside the setup.
    fs::copy_file(BinaryDir() / "tests/install/install_driver", Exe / "vlrv2setup");
  }

  void TearDown() override {
    // Serving is set only by Serve; tests on a TScriptedServer leave it false.
    if (Serving) RunProgram(fs::path(VLRV2_SOURCE) / "tools/deployment-server", {"stop", Www.string()});
  }

  // The deployment on nginx, as the production server.
  void Serve(const std::string& Package) {
    // ASSERT_EQ below returns only from Serve, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the test.
    fs::create_directories(Www / "packages");
    WriteFile(Www / "packages/vlrv2menu.pkg", Package);
    WriteFile(Www / "deploy.vlr", Descriptor);
    WriteFile(Www / "release.inf", ReleaseInfo);
    auto result =
        RunProgram(fs::path(VLRV2_SOURCE) / "tools/deployment-server", {"start", Www.string(), Port(Base)});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    Serving = true;
  }

  // The payloads beside the setup as it writes them itself, for a start in
  // a directory that it may not write.
  void PlacePayloads() {
    fs::copy_file(VLRV2_ENGINE_FILE, Exe / "delzip190.dll");
    fs::copy_file(VLRV2_INSTALLER_FILE, Exe / "vlrv2install.exe");
  }

  // One press of Install; the driver gets 20 seconds, then it is killed
  // (exit code 124). With AsUser and root running the test, the driver runs
  // as nobody, owner of everything in the test's folder.
  TRunResult Press(std::vector<std::string> Scenario = {}, bool AsUser = false) {
    // Home, the XDG folders and the runtime directory all point inside Root, so the driver touches
    // nothing outside the test's folder.
    Scenario.insert(Scenario.end(), {"HOME=" + Home.string(), "XDG_CONFIG_HOME=" + (Home / ".config").string(),
                                     "XDG_DATA_HOME=" + (Home / ".local/share").string(),
                                     "XDG_RUNTIME_DIR=" + Run.string(), "VLRV2_DRIVER_ANSWER=yes",
                                     "VLRV2_DRIVER_REPORT=" + (Root / "report.txt").string()});
    // Without this, a run that writes no report would leave the previous run's lines to be read.
    fs::remove(Root / "report.txt");
    fs::path program = "/usr/bin/timeout";
    // timeout sends TERM after 20 seconds, then KILL 5 seconds later if the driver still runs.
    std::vector<std::string> args = {"-k", "5", "20", (Exe / "vlrv2setup").string()};
    // The whole command is wrapped: setpriv --reuid=65534 ... /usr/bin/timeout -k 5 20
    // .../vlrv2setup. Root is given to nobody first so the driver can write its report and home.
    if (AsUser && ::geteuid() == 0) {
      Own(Root.Path());
      args.insert(args.begin(), {"--reuid=" + std::to_string(Nobody), "--regid=" + std::to_string(Nobody),
                                 "--clear-groups", program.string()});
      program = "/usr/bin/setpriv";
    }
    auto result = RunProgram(program, args, Scenario);
    Report.clear();
    std::istringstream lines(fs::exists(Root / "report.txt") ? ReadFile(Root / "report.txt") : "");
    for (std::string line; std::getline(lines, line);) Report.push_back(line);
    return result;
  }

  static void Own(const fs::path& Path) {
    ASSERT_EQ(::lchown(Path.c_str(), Nobody, Nobody), 0) << Path;
    // lchown changes links themselves, and the walk enters only real directories, so links to
    // places outside Root are neither changed nor followed.
    if (fs::is_directory(fs::symlink_status(Path)))
      for (const auto& entry : fs::directory_iterator(Path)) Own(entry.path());
  }

  // Mounts the disk's small file system at the installation directory, if
  // it has one; false when this system does not let the test mount it.
  bool MountSmallFileSystem(const TFullDisk& Disk) {
    // Resetting unmounts the previous case's file system before Dir is reused. An empty Size needs
    // no mount and counts as success.
    Small.reset();
    if (Disk.Size.empty()) return true;
    Small.emplace(Dir, Disk.Size);
    if (!Small->Mounted()) std::cout << "no small file system here: " << std::strerror(errno) << "\n";
    return Small->Mounted();
  }

  bool Reported(const std::string& Line) const { return std::find(Report.begin(), Report.end(), Line) != Report.end(); }
  // Joins every "error: " or "info: " line with a newline, so "" means the user was shown nothing.
  std::string Errors() const {
    std::string errors;
    for (const auto& line : Report)
      if (line.rfind("error: ", 0) == 0 || line.rfind("info: ", 0) == 0) errors += line + "\n";
    return errors;
  }
  // The text after "state: " on the last such line, or "" when there is none.
  std::string LastState() const {
    for (auto it = Report.rbegin(); it != Report.rend(); ++it)
      if (it->rfind("state: ", 0) == 0) return it->substr(7);
    return "";
  }
  // The window as any failed step leaves it: the button stays disabled.
  void ExpectStoppedWithButtonDisabled() const {
    // Only a prefix is compared, so later fields of the state line go unchecked here.
    const std::string stopped = "caption=Install|enabled=0|status_visible=1|status=Downloading...|bar_visible=1|";
    EXPECT_EQ(LastState().substr(0, stopped.size()), stopped);
  }
  void ExpectDone() const {
    const std::string done = "caption=Done !|enabled=1|status_visible=0|";
    EXPECT_EQ(LastState().substr(0, done.size()), done) << testing::PrintToString(Report);
  }

  // Root is declared first so the paths below are built from it. Small is declared last, so it is
  // destroyed first and unmounts before Root is removed.
  TTempDir Root;
  fs::path Exe = Root / "exe";
  fs::path Home = Root / "home";
  fs::path Www = Root / "www";
  fs::path Run = Root / "run";
  fs::path Dir = Home / "vlrv2";
  bool Serving = false;
  std::vector<std::string> Report;
  std::optional<TSmallFileSystem> Small;
};

// The answer is cut after half its bytes, either in the descriptor or, with the descriptor whole,
// in the package. An earlier descriptor survives only the first cut.
TEST_F(Faults, AServerClosingInTheMiddleOfAFileLeavesNoFileCutShort) {
  const std::string package = MakeZip(MenuFiles);
  struct TCase {
    std::string Name;
    std::vector<TScriptedAnswer> Answers;
    std::string DescriptorAfter;
  } cases[] = {
      {"descriptor", {{Answer(Descriptor, Descriptor.size() / 2), 0, "close"}}, EarlierDescriptor},
      {"package", {{Answer(Descriptor, Descriptor.size())}, {Answer(package, package.size() / 2), 0, "close"}},
       Descriptor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir records;
    fs::remove_all(Dir);
    // Rewritten for each case, since the second case replaces it.
    WriteFile(Exe / "deploy.vlr", EarlierDescriptor);
    TScriptedServer server(records.Path(), c.Answers, std::stoi(Port(Base)));
    auto result = Press();
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Errors(), "error: Connection Closed Gracefully.\n");
    EXPECT_EQ(ReadFile(Exe / "deploy.vlr"), c.DescriptorAfter);
    EXPECT_EQ(Names(Dir), "") << "no package, whole or cut short";
    EXPECT_EQ(Names(Exe), "delzip190.dll deploy.vlr vlrv2install.exe vlrv2setup ");
    ExpectStoppedWithButtonDisabled();
  }
}

TEST_F(Faults, ClosingTheWindowWhileTheServerStallsEndsTheProgram) {
  const std::string package = MakeZip(MenuFiles);
  struct TCase {
    std::string Name;
    std::vector<TScriptedAnswer> Answers;
    bool DescriptorSaved;
  } cases[] = {
      // The request is read, and nothing ever comes back.
      {"no answer", {{""}}, false},
      {"headers and part of the body", {{Answer(Descriptor, Descriptor.size())}, {Answer(package, 100)}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir records;
    fs::remove_all(Dir);
    fs::remove(Exe / "deploy.vlr");
    TScriptedServer server(records.Path(), c.Answers, std::stoi(Port(Base)));
    auto result = Press({"VLRV2_DRIVER_CLOSE_AT=stall"});
    // Exit code 0 rather than timeout's 124 shows the driver ended within the limit.
    ASSERT_EQ(result.ExitCode, 0) << "the program did not end: " << result.Err;
    EXPECT_TRUE(Reported("close: stall"));
    ASSERT_FALSE(Report.empty());
    EXPECT_EQ(Report.back(), "exit");
    EXPECT_EQ(Errors(), "") << "the download ends silently";
    // Only the second case sends a whole descriptor, so only then is it saved.
    EXPECT_EQ(fs::exists(Exe / "deploy.vlr"), c.DescriptorSaved);
    if (c.DescriptorSaved) EXPECT_EQ(ReadFile(Exe / "deploy.vlr"), Descriptor);
    EXPECT_EQ(Names(Dir), "");
  }
}

// Four answers in order: the descriptor, half the package, its rest after a 1.5 second pause, then
// the release info. The close request arrives during the download, and the install is still
// expected to finish.
TEST_F(Faults, ClosingTheWindowDuringADownloadThatPausesButGoesOnWaitsForIt) {
  const std::string package = MakeZip(MenuFiles);
  const std::size_t half = package.size() / 2;
  TScriptedAnswer rest{package.substr(half)};
  rest.Read = false;
  rest.Pause = 1.5;
  TTempDir records;
  TScriptedServer server(records.Path(),
                         {{Answer(Descriptor, Descriptor.size())}, {Answer(package, half)}, rest,
                          {Answer(ReleaseInfo, ReleaseInfo.size())}},
                         std::stoi(Port(Base)));
  auto result = Press({"VLRV2_DRIVER_CLOSE_AT=download"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("close: download"));
  EXPECT_EQ(Errors(), "");
  ExpectDone();
  // "terminated=1" is 12 characters, so the state line must end with it.
  EXPECT_EQ(LastState().substr(LastState().size() - 12), "terminated=1");
  EXPECT_EQ(ReadFile(Dir / "vlrv2menu.exe"), MenuFiles.at("vlrv2menu.exe"));
  EXPECT_EQ(ReadFile(Dir / "release.inf"), ReleaseInfo);
}

TEST_F(Faults, AFullDiskWhileSavingThePackageKeepsNoPartOfIt) {
  ASSERT_NO_FATAL_FAILURE(Serve(MakeZip({{"vlrv2menu.exe", RandomBytes(256 << 10)}})));
  // Each way is smaller than the package, so saving fails in both cases.
  const TFullDisk disks[] = {{"65536", "", "File too large"}, {"", "64k", "No space left on device"}};
  for (const auto& disk : disks) {
    SCOPED_TRACE(disk.Reason);
    fs::remove_all(Dir);
    // Where no tmpfs can be mounted, that case is skipped without failing.
    if (!MountSmallFileSystem(disk)) continue;
    auto result = Press({"VLRV2_DRIVER_FILE_LIMIT=" + disk.Limit});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Errors(), "error: Stream write error. " + disk.Reason + ".\n");
    EXPECT_EQ(Names(Dir), "");
    // The descriptor is saved before the package, so it is already the new one here.
    EXPECT_EQ(ReadFile(Exe / "deploy.vlr"), Descriptor);
    ExpectStoppedWithButtonDisabled();
  }
}

// The 3 MiB blob of one byte compresses well, so the package itself is saved under both limits. A
// 1 MiB file-size limit drops only the blob, while a 1m file system refuses the whole archive.
TEST_F(Faults, AFullDiskWhileUnpackingIsShownAndKeepsNoPartOfAnEntry) {
  auto files = MenuFiles;
  files["data/blob.bin"] = std::string(3 << 20, 'x');
  ASSERT_NO_FATAL_FAILURE(Serve(MakeZip(files)));
  struct TCase {
    TFullDisk Disk;
    std::string Message;
  } cases[] = {
      // The entry that does not fit is dropped, the others are unpacked.
      {{"1048576", "", "File too large"}, "info: Cannot write 'data/blob.bin': File too large\n"},
      // The package does not fit as a whole: nothing is unpacked.
      {{"", "1m", "No space left on device"},
       "info: Not enough free space in '" + Dir.string() + "/' to extract this archive\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Disk.Reason);
    fs::remove_all(Dir);
    if (!MountSmallFileSystem(c.Disk)) continue;
    auto result = Press({"VLRV2_DRIVER_FILE_LIMIT=" + c.Disk.Limit});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Errors(), c.Message);
    EXPECT_FALSE(fs::exists(Dir / "blob.bin"));
    EXPECT_EQ(fs::exists(Dir / "vlrv2menu.exe"), c.Disk.Size.empty());
    if (c.Disk.Size.empty()) {
      EXPECT_EQ(ReadFile(Dir / "vlrv2menu.exe"), MenuFiles.at("vlrv2menu.exe"));
      EXPECT_EQ(ReadFile(Dir / "vlrv2sysmodhttpsvr.bpl"), MenuFiles.at("modules/vlrv2sysmodhttpsvr.bpl"));
    }
    // In both cases release.inf is written, the package file is removed and the window reaches
    // Done.
    EXPECT_EQ(ReadFile(Dir / "release.inf"), ReleaseInfo);
    EXPECT_FALSE(fs::exists(Dir / "vlrv2menu.pkg"));
    ExpectDone();
  }
}

TEST_F(Faults, AnInstallationDirectoryTurnedReadOnlyNamesTheFile) {
  ASSERT_NO_FATAL_FAILURE(Serve(MakeZip(MenuFiles)));
  // AsUser runs the driver as nobody, which cannot write a read-only directory, unlike root.
  auto result = Press({"VLRV2_DRIVER_READONLY_AT=download"}, true);
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("readonly: " + Dir.string() + "/"));
  EXPECT_EQ(Errors(), "error: Cannot create file \"" + (Dir / "vlrv2menu.pkg").string() + "\". Permission denied.\n");
  EXPECT_EQ(Names(Dir), "");
  EXPECT_EQ(ReadFile(Exe / "deploy.vlr"), Descriptor);
  ExpectStoppedWithButtonDisabled();
}

// Two rounds: the payload names hold other bytes, or they are links to files elsewhere. Either
// way, the embedded copies must replace them and nothing planted may run.
TEST_F(Faults, PayloadsPlantedBesideTheSetupAreReplacedAndNeverRun) {
  ASSERT_NO_FATAL_FAILURE(Serve(MakeZip(MenuFiles)));
  const std::string engine = ReadFile(VLRV2_ENGINE_FILE);
  const std::string plantedEngine = ReadFile(VLRV2_PLANTED_ENGINE);
  TTempDir elsewhere;
  for (bool links : {false, true}) {
    SCOPED_TRACE(links ? "links to files elsewhere" : "files with other bytes");
    fs::remove_all(Dir);
    for (const char* name : {"delzip190.dll", "vlrv2install.exe"}) fs::remove(Exe / name);
    // Removed so that its presence shows this round's embedded installer ran.
    fs::remove(Home / ".local/share/zazuva/runtime-engine");
    const fs::path engineAt = links ? elsewhere / "engine.so" : Exe / "delzip190.dll";
    const fs::path installerAt = links ? elsewhere / "installer.sh" : Exe / "vlrv2install.exe";
    WriteFile(engineAt, plantedEngine);
    WriteFile(installerAt, PlantedInstaller);
    // Makes the planted script executable, so it would leave its mark if it were run.
    fs::permissions(installerAt, fs::perms::owner_all);
    if (links) {
      fs::create_symlink(engineAt, Exe / "delzip190.dll");
      fs::create_symlink(installerAt, Exe / "vlrv2install.exe");
    }
    auto result = Press();
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Errors(), "");
    ExpectDone();
    EXPECT_FALSE(fs::exists(Home / "planted-engine-loaded"));
    EXPECT_FALSE(fs::exists(Home / "planted-installer-ran"));
    EXPECT_TRUE(fs::exists(Home / ".local/share/zazuva/runtime-engine")) << "the embedded installer ran";
    EXPECT_FALSE(fs::is_symlink(Exe / "delzip190.dll"));
    EXPECT_EQ(ReadFile(Exe / "delzip190.dll"), engine);
    EXPECT_EQ(ReadFile(Dir / "delzip190.dll"), engine);
    EXPECT_EQ(ReadFile(Dir / "vlrv2menu.exe"), MenuFiles.at("vlrv2menu.exe"));
    // The link targets stay unchanged, so the setup replaced the links rather than writing through
    // them.
    if (links) {
      EXPECT_EQ(ReadFile(engineAt), plantedEngine);
      EXPECT_EQ(ReadFile(installerAt), PlantedInstaller);
    }
  }
}

TEST_F(Faults, ADescriptorBesideTheSetupThatCannotBeWrittenStopsBeforeAnythingElse) {
  ASSERT_NO_FATAL_FAILURE(Serve(MakeZip(MenuFiles)));
  // Placed first, since the setup cannot write them into a read-only Exe.
  PlacePayloads();
  struct TCase {
    std::string Name, Reason;
  } cases[] = {{"a directory at its name", "Is a directory"}, {"a read-only folder", "Permission denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir);
    bool asUser = c.Reason == "Permission denied";
    if (asUser) {
      // The previous case left a directory at this name.
      fs::remove_all(Exe / "deploy.vlr");
      WriteFile(Exe / "deploy.vlr", EarlierDescriptor);
      // Exe stays read-only after the case; TTempDir's destructor adds the owner's rights back
      // before removal.
      fs::permissions(Exe, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    } else {
      fs::create_directories(Exe / "deploy.vlr");
      WriteFile(Exe / "deploy.vlr/mine", "mine");
    }
    auto result = Press({}, asUser);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Errors(), "error: Cannot create file \"" + (Exe / "deploy.vlr").string() + "\". " + c.Reason + ".\n");
    if (asUser) EXPECT_EQ(ReadFile(Exe / "deploy.vlr"), EarlierDescriptor);
    else EXPECT_EQ(ReadFile(Exe / "deploy.vlr/mine"), "mine");
    EXPECT_EQ(Names(Exe), "delzip190.dll deploy.vlr vlrv2install.exe vlrv2setup ");
    EXPECT_EQ(Names(Dir), "");
    ExpectStoppedWithButtonDisabled();
  }
}

}  // namespace
