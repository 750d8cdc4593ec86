/*
 * Tests the setup end to end against a local deployment server. Each test publishes a package, a
 * descriptor and a release file under a temporary web root, starts the server on the endpoint's
 * port, copies a driver binary in as the setup program, and runs one press of Install with the
 * scenario passed in the environment. The fixture keeps the bytes it published so that
 * expectations can compare what landed in the installation directory and next to the program. It
 * then reads the driver's report lines to check dialogs, messages and the final window state.
 * TearDown stops the server only if a Serve call succeeded.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <map>
#include <thread>

#include "tests/common/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// One deployment URL, split into the port the server listens on and the subdirectory of the web
// root that stands for its path.
struct TEndpoint {
  std::string Base;    // as the setup was built with
  std::string Port;
  std::string Prefix;  // path below the host's root, "" or "/staging"
};

TEndpoint ParseBase(const std::string& Base) {
  TEndpoint endpoint{Base, "80", ""};
  auto hostStart = Base.find("://") + 3;
  auto pathStart = Base.find('/', hostStart);
  std::string host = Base.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
  if (pathStart != std::string::npos) endpoint.Prefix = Base.substr(pathStart);
  if (auto colon = host.find(':'); colon != std::string::npos) endpoint.Port = host.substr(colon + 1);
  return endpoint;
}

// Parsed during static initialisation from the URLs the setup was built with; SetUp skips every
// test unless both start with the loopback address.
const TEndpoint Production = ParseBase(VLRV2_TEST_PRODUCTION_URL);
const TEndpoint Staging = ParseBase(VLRV2_TEST_STAGING_URL);

// The package contents: ExpectCompleteInstallation finds each entry directly in the installation
// directory, whatever subdirectory or backslash its name carries. The module string gets an
// explicit length of 13 (6 + NUL + 5 + 0xff) so the embedded NUL does not cut it short.
const std::map<std::string, std::string> MenuFiles = {
    {"vlrv2menu.exe", "#!/bin/sh\necho menu\n"},
    {"modules/vlrv2sysmodhttpsvr.bpl", std::string("module\0bytes\xff", 13)},
    {"docs\\readme.txt", "Velloria v2\r\n"},
};

// The archive is built in a scratch directory that is gone once the bytes are read back. Entry
// buffers are handed over with freep 0, so the map's strings must stay alive until zip_close
// writes the archive; only a failing zip_close throws.
std::string MakeZip(const std::map<std::string, std::string>& Entries) {
  TTempDir dir;
  const fs::path path = dir / "package.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : Entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return ReadFile(path);
}

// Splits on '\n' and keeps any '\r'. A final newline adds no empty line, "a\n\nb" gives "a", "",
// "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < Text.size()) {
    auto end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The text lnkinfo prints for a shortcut, which the tests search for target path, title and
// directory.
std::string Lnkinfo(const fs::path& Link) {
  return RunProgram("/usr/bin/lnkinfo", {Link.string()}).Out;
}

class Install : public testing::Test {
protected:
  void SetUp() override {
    if (Production.Base.rfind("http://127.0.0.1:", 0) != 0 || Staging.Base.rfind("http://127.0.0.1:", 0) != 0)
      GTEST_SKIP() << "the setup was not built with loopback deployment servers";
    // Exe is where the setup program and its downloaded descriptor sit; Www is the web root the
    // server publishes.
    for (const fs::path& dir : {Exe, Home / "Desktop", Home / ".local/share/applications", Home / ".config", Www})
      fs::create_directories(dir);
  }

  void TearDown() override {
    // Stops the server only when Serve succeeded, so a skipped or failed start leaves nothing to
    // stop.
    if (Serving) RunProgram(fs::path(VLRV2_SOURCE) / "tools/deployment-server", {"stop", Www.string()});
  }

  // The deployment the server publishes, below Endpoint's prefix.
  void Publish(const TEndpoint& Endpoint, const std::string& Package, bool WithUrl = true,
               const std::string& Release = "2.0.1") {
    // The prefix without its leading slash becomes a subdirectory: "/staging" publishes under
    // Www/staging, "" publishes at Www itself.
    const fs::path root = Www / Endpoint.Prefix.substr(Endpoint.Prefix.empty() ? 0 : 1);
    fs::create_directories(root / "packages");
    PackageBytes = Package;
    WriteFile(root / "packages/vlrv2menu.pkg", Package);
    // WithUrl false leaves the descriptor without a URL line, and an empty Release drops the
    // Release line. release.inf is still written, then with an empty Version.
    DescriptorBytes = "[vlrv2menu]\r\n" +
                      (WithUrl ? "URL=" + Endpoint.Base + "/packages/vlrv2menu.pkg\r\n" : std::string()) +
                      (Release.empty() ? std::string() : "Release=" + Release + "\r\n");
    WriteFile(root / "deploy.vlr", DescriptorBytes);
    ReleaseBytes = "[Release]\r\nVersion=" + Release + "\r\n";
    WriteFile(root / "release.inf", ReleaseBytes);
  }

  // Rate is passed to the server as given; the download test uses "1m". A failing ASSERT returns
  // from Serve only and leaves Serving false.
  void Serve(const TEndpoint& Endpoint, const std::string& Rate = "0") {
    auto result = RunProgram(fs::path(VLRV2_SOURCE) / "tools/deployment-server",
                             {"start", Www.string(), Endpoint.Port, Rate});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    Serving = true;
  }

  std::string AccessLog() {
    // Returns an empty string when nothing was ever logged, which the no-request tests rely on.
    fs::path log = Www / ".nginx/logs/access.log";
    // nginx writes its log line after the answer has gone out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(log) ? ReadFile(log) : std::string();
  }

  // Runs one press of Install through the window; the report lines are
  // in Report afterwards.
  TRunResult Press(const std::vector<std::string>& Switches, std::vector<std::string> Scenario = {},
                   const std::string& Driver = "install_driver") {
    // The driver is copied fresh as the setup program before each press, so the setup's own
    // directory is Exe and the driver named by the case is the one that runs.
    const fs::path program = Exe / "vlrv2setup";
    fs::remove(program);
    fs::copy_file(BinaryDir() / "tests/install" / Driver, program);
    // The driver exits with 3 unless HOME starts with "/tmp/vlrv2test-", so Root has to lie there.
    // The report path is always appended after the scenario's entries.
    Scenario.insert(Scenario.end(), {"HOME=" + Home.string(), "XDG_CONFIG_HOME=" + (Home / ".config").string(),
                                     "XDG_DATA_HOME=" + (Home / ".local/share").string(),
                                     "VLRV2_DRIVER_REPORT=" + (Root / "report.txt").string()});
    auto result = RunProgram(program, Switches, Scenario);
    // Read anew after each press; the driver truncates the file, so a second Press replaces the
    // earlier lines.
    Report = Lines(ReadFile(Root / "report.txt"));
    return result;
  }

  // Returns the last "state: " line without its 7-character prefix, or "" if the driver never
  // reported one.
  std::string LastState() const {
    for (auto it = Report.rbegin(); it != Report.rend(); ++it)
      if (it->rfind("state: ", 0) == 0) return it->substr(7);
    return "";
  }

  bool Reported(const std::string& Line) const {
    return std::find(Report.begin(), Report.end(), Line) != Report.end();
  }

  // The installation directory the window offers by default; its text carries a trailing slash, as
  // the first test's state line shows.
  fs::path Dir() const { return Home / "vlrv2"; }

  // The descriptor the setup leaves in the installation directory: only the menu package, with the
  // given release.
  std::string LocalDescriptor(const std::string& Release) const {
    return "[Packages]\r\nPackageList=vlrv2menu\r\n\r\n[vlrv2menu]\r\nRelease=" + Release + "\r\n\r\n";
  }

  // Checks files flattened into the directory, the package deleted, the published descriptor
  // copied next to the program, and no installer copy left there. The 41 characters are
  // "caption=Done !" (14), "|enabled=1" (10) and "|status_visible=0" (17).
  void ExpectCompleteInstallation(const std::string& Release = "2.0.1") {
    EXPECT_EQ(ReadFile(Dir() / "vlrv2menu.exe"), MenuFiles.at("vlrv2menu.exe"));
    EXPECT_EQ(ReadFile(Dir() / "vlrv2sysmodhttpsvr.bpl"), MenuFiles.at("modules/vlrv2sysmodhttpsvr.bpl"));
    EXPECT_EQ(ReadFile(Dir() / "readme.txt"), MenuFiles.at("docs\\readme.txt"));
    EXPECT_EQ(ReadFile(Dir() / "release.inf"), ReleaseBytes);
    EXPECT_EQ(ReadFile(Dir() / "deploy.vlr"), LocalDescriptor(Release));
    EXPECT_EQ(ReadFile(Dir() / "vlrv2.ini"), "[SysMod]\r\nsysmods=vlrv2sysmodhttpsvr.bpl\r\n");
    EXPECT_EQ(ReadFile(Dir() / "delzip190.dll"), ReadFile(VLRV2_ENGINE_FILE));
    EXPECT_FALSE(fs::exists(Dir() / "vlrv2menu.pkg"));
    EXPECT_EQ(ReadFile(Exe / "deploy.vlr"), DescriptorBytes);
    EXPECT_TRUE(fs::exists(Exe / "delzip190.dll"));
    EXPECT_FALSE(fs::exists(Exe / "vlrv2install.exe"));
    EXPECT_EQ(LastState().substr(0, 41), "caption=Done !|enabled=1|status_visible=0") << LastState();
  }

  // Root is declared first because members initialise in declaration order, and Exe, Home and Www
  // are built from it.
  TTempDir Root;
  fs::path Exe = Root / "exe";
  fs::path Home = Root / "home";
  fs::path Www = Root / "www";
  bool Serving = false;
  std::string PackageBytes, DescriptorBytes, ReleaseBytes;
  std::vector<std::string> Report;
};

TEST_F(Install, FirstInstallationWritesEveryFileLogsEachStageAndEndsAtDone) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  // With /loglevel0 the test expects one line per stage on standard output, checked in order
  // below.
  auto result = Press({"/loglevel0"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectCompleteInstallation();
  EXPECT_FALSE(Reported("dialog: overwrite"));
  // Dir() has no trailing slash here, so the added "/" matches the edit's default text.
  EXPECT_EQ(LastState(), "caption=Done !|enabled=1|status_visible=0|status=Installing|bar_visible=0|dir=" +
                             Dir().string() + "/|timer=0|terminated=0");

  const std::string base = Production.Base;
  EXPECT_EQ(Lines(result.Out), (std::vector<std::string>{
                                   "Checking for installation folder",
                                   "Get deployment descriptor from " + base + "/deploy.vlr",
                                   "location for menu package is " + base + "/packages/vlrv2menu.pkg",
                                   "unpacking",
                                   "Get release.inf from " + base + "/release.inf",
                                   "Installing Zazuva runtime engine",
                                   "Deleting downloaded package",
                               }));

  // Without toggle clicks both shortcuts are created, and neither may point at the staging server.
  for (const fs::path& link : {Home / ".local/share/applications/Velloria v2.lnk", Home / "Desktop/Velloria v2.lnk"}) {
    const std::string info = Lnkinfo(link);
    EXPECT_NE(info.find((Dir() / "vlrv2menu.exe").string()), std::string::npos) << link << "\n" << info;
    EXPECT_NE(info.find("Velloria v2"), std::string::npos) << info;
    EXPECT_NE(info.find(Dir().string() + "/"), std::string::npos) << info;
    EXPECT_EQ(info.find("/staging"), std::string::npos) << info;
  }
  EXPECT_NE(ReadFile(Home / ".local/share/zazuva/runtime-engine").find("switches=/sp- /verysilent /norestart"),
            std::string::npos);
}

TEST_F(Install, AnsweringNoTouchesNothingAndSendsNoRequest) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  fs::create_directories(Dir());
  WriteFile(Dir() / "keep.txt", "mine");
  // With "no" the directory keeps its file, and the empty access log shows no request was sent.
  auto result = Press({}, {"VLRV2_DRIVER_ANSWER=no"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("dialog: overwrite"));
  EXPECT_EQ(ReadFile(Dir() / "keep.txt"), "mine");
  EXPECT_EQ(AccessLog(), "");
  EXPECT_EQ(LastState(), "caption=Install|enabled=0|status_visible=1|status=Downloading...|bar_visible=1|dir=" +
                             Dir().string() + "|timer=0|terminated=0");

  // Closing the question by the system answers Cancel: the same way out.
  Press({}, {"VLRV2_DRIVER_ANSWER=close"});
  EXPECT_TRUE(Reported("dialog: overwrite"));
  // The 24 characters are "caption=Install" (15) plus "|enabled=" (9), leaving the enabled flag
  // unchecked.
  EXPECT_EQ(LastState().substr(0, 24), "caption=Install|enabled=");
  EXPECT_EQ(AccessLog(), "");
}

TEST_F(Install, AnsweringYesEmptiesTheDirectoryOfItsFilesFirstAndKeepsSubdirectories) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  fs::create_directories(Dir() / "sub");
  WriteFile(Dir() / "old.txt", "old");
  WriteFile(Dir() / ".hidden", "old");
  WriteFile(Dir() / "sub/nested.txt", "kept");
  // Were it not removed first, extraction would keep this stale copy.
  WriteFile(Dir() / "vlrv2menu.exe", "stale menu");
  // The directory is typed in explicitly so the yes answer applies to the directory prepared
  // above.
  auto result = Press({}, {"VLRV2_DRIVER_ANSWER=yes", "VLRV2_DRIVER_DIR=" + Dir().string()});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("dialog: overwrite"));
  EXPECT_FALSE(fs::exists(Dir() / "old.txt"));
  EXPECT_FALSE(fs::exists(Dir() / ".hidden"));
  EXPECT_EQ(ReadFile(Dir() / "sub/nested.txt"), "kept");
  ExpectCompleteInstallation();
}

TEST_F(Install, TogglesAndSwitchesDecideTheShortcuts) {
  Publish(Staging, MakeZip(MenuFiles));
  Serve(Staging);
  // "XV" clicks only the first toggle, turning off the start-menu shortcut, while /staging points
  // the desktop one at the staging server.
  auto result = Press({"/dev", "/staging"}, {"VLRV2_DRIVER_TOGGLES=XV"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectCompleteInstallation();
  EXPECT_FALSE(fs::exists(Home / ".local/share/applications/Velloria v2.lnk"));
  EXPECT_NE(Lnkinfo(Home / "Desktop/Velloria v2.lnk").find("/staging"), std::string::npos);

  fs::remove_all(Dir());
  fs::remove(Home / "Desktop/Velloria v2.lnk");
  // "XX" clicks both toggles, so no shortcut may appear.
  result = Press({"/staging"}, {"VLRV2_DRIVER_TOGGLES=XX"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  ExpectCompleteInstallation();
  EXPECT_FALSE(fs::exists(Home / ".local/share/applications/Velloria v2.lnk"));
  EXPECT_FALSE(fs::exists(Home / "Desktop/Velloria v2.lnk"));
}

TEST_F(Install, AnInstallerThatFailsOrIsMissingStillEndsAtDone) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  struct TCase {
    std::string Driver, Installer;
    bool Ran;
  } cases[] = {{"install_driver_exit3", "", true}, {"install_driver", "remove", false},
               {"install_driver", "plant", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Driver + " " + c.Installer);
    // Each case starts from a missing directory and no installer traces, so the expectations below
    // see only this press.
    fs::remove_all(Dir());
    fs::remove(Home / "fake-installer.log");
    fs::remove_all(Home / ".local/share/zazuva");
    auto result = Press({}, {"VLRV2_DRIVER_INSTALLER=" + c.Installer}, c.Driver);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    ExpectCompleteInstallation();
    EXPECT_EQ(fs::exists(Home / "fake-installer.log"), c.Ran);
    EXPECT_FALSE(fs::exists(Home / ".local/share/zazuva/runtime-engine"));
    // A planted installer is never run.
    EXPECT_FALSE(fs::exists(Exe / "vlrv2install.exe.ran"));
  }
}

TEST_F(Install, AFailedDescriptorFetchIsShownAndLeavesTheDirectoryAndNoDescriptor) {
  Publish(Production, MakeZip(MenuFiles));
  fs::remove(Www / "deploy.vlr");
  Serve(Production);
  auto result = Press({});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("error: HTTP/1.1 404 Not Found.")) << testing::PrintToString(Report);
  EXPECT_TRUE(fs::is_directory(Dir()));
  EXPECT_FALSE(fs::exists(Exe / "deploy.vlr"));
  EXPECT_FALSE(fs::exists(Dir() / "deploy.vlr"));
  // 83 characters reach "dir="; the extra five compare just the start of the directory text.
  EXPECT_EQ(LastState().substr(0, 88),
            "caption=Install|enabled=0|status_visible=1|status=Downloading...|bar_visible=1|dir=" +
                Dir().string().substr(0, 5));
}

TEST_F(Install, APackageThatIsNoArchiveIsReportedTwiceAndTheSequenceGoesOn) {
  Publish(Production, "this is not a zip archive");
  Serve(Production);
  auto result = Press({});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The same message is expected exactly twice, and the sequence still writes the local descriptor
  // and ends at Done.
  EXPECT_EQ(std::count(Report.begin(), Report.end(), "info: This archive is not a valid Zip archive"), 2)
      << testing::PrintToString(Report);
  EXPECT_EQ(ReadFile(Dir() / "deploy.vlr"), LocalDescriptor("2.0.1"));
  EXPECT_EQ(LastState().substr(0, 24), "caption=Done !|enabled=1");
}

TEST_F(Install, FilesThePackageBringsAreMergedOrReplaced) {
  // The package brings a descriptor of its own, whose other sections stay
  // while the setup's values win, and an engine library of its own, which
  // the setup's copy replaces.
  auto files = MenuFiles;
  // Keys such as "k = v" are expected back without the spaces, and the package's PackageList and
  // Release are replaced by the setup's values.
  files["deploy.vlr"] = "[Packages]\r\nPackageList=vlrv2menu,vlrv2extra\r\n[Extra]\r\nk = v\r\n[vlrv2menu]\r\nRelease=1.0\r\n";
  files["bin/delzip190.dll"] = "an older library";
  // Release "" leaves the published descriptor without a Release line, so the merged descriptor
  // ends up with an empty one.
  Publish(Production, MakeZip(files), true, "");
  Serve(Production);
  auto result = Press({});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFile(Dir() / "deploy.vlr"),
            "[Packages]\r\nPackageList=vlrv2menu\r\n\r\n[Extra]\r\nk=v\r\n\r\n[vlrv2menu]\r\nRelease=\r\n\r\n");
  EXPECT_EQ(ReadFile(Dir() / "delzip190.dll"), ReadFile(VLRV2_ENGINE_FILE));
}

TEST_F(Install, ADescriptorWithoutUrlFetchesTheServersDirectory) {
  Publish(Production, MakeZip(MenuFiles), false);
  WriteFile(Www / "index.html", "directory page");
  Serve(Production);
  auto result = Press({"/loglevel0"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The third stage line ends right after "is ", and the server's root page is fetched in place of
  // a package.
  EXPECT_EQ(Lines(result.Out).at(2), "location for menu package is ");
  EXPECT_NE(AccessLog().find("\"GET / HTTP/1.1\""), std::string::npos);
  EXPECT_EQ(std::count(Report.begin(), Report.end(), "info: This archive is not a valid Zip archive"), 2);
  EXPECT_EQ(LastState().substr(0, 24), "caption=Done !|enabled=1");
}

TEST_F(Install, AnEndRequestDuringTheDownloadEndsTheProgramOnlyAfterTheSequence) {
  std::map<std::string, std::string> files = MenuFiles;
  // 3 << 20 is 3,145,728 bytes of one letter added to the archive.
  files["data/blob.bin"] = std::string(3 << 20, 'x');
  Publish(Production, MakeZip(files));
  Serve(Production, "1m");
  // The driver closes the window only while the bar is visible, its position is above zero and the
  // status reads "Downloading...".
  auto result = Press({}, {"VLRV2_DRIVER_CLOSE_AT=download"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("close: download"));
  ExpectCompleteInstallation();
  // "terminated=1" is 12 characters, so the state ends with the end request recorded, and "exit"
  // is still the last line.
  EXPECT_EQ(LastState().substr(LastState().size() - 12), "terminated=1");
  EXPECT_EQ(Report.back(), "exit");
}

TEST_F(Install, AnEndRequestDuringTheWaitStopsWaitingAndFinishesTheSequence) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  // The slow driver variant sleeps before it ends, so the close request arrives while the setup
  // waits for it.
  auto result = Press({}, {"VLRV2_DRIVER_CLOSE_AT=wait"}, "install_driver_slow");
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(Reported("close: wait"));
  ExpectCompleteInstallation();
  // The installer sleeps for seconds and then writes "finished"; the setup
  // had ended long before. (The run itself lasts until the installer ends,
  // since it inherited the output pipes.)
  EXPECT_EQ(ReadFile(Home / "fake-installer.log"), "/sp- /verysilent /norestart\nfinished\n");
  // The report was last written before the installer appended "finished", so the setup ended
  // without waiting for it.
  EXPECT_LT(fs::last_write_time(Root / "report.txt"), fs::last_write_time(Home / "fake-installer.log"));
  EXPECT_EQ(Report.back(), "exit");
}

TEST_F(Install, ASecondPressAfterDoneEndsTheProgram) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  auto result = Press({}, {"VLRV2_DRIVER_PRESS_AGAIN=1"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The last three lines are the state after the first press, the state after the second, then
  // "exit".
  ASSERT_GE(Report.size(), 3u);
  EXPECT_EQ(Report[Report.size() - 3].substr(0, 31), "state: caption=Done !|enabled=1");
  EXPECT_EQ(Report[Report.size() - 2].substr(Report[Report.size() - 2].size() - 12), "terminated=1");
}

TEST_F(Install, UnsafeDirectoriesStopTheSequenceWithAClearMessage) {
  Publish(Production, MakeZip(MenuFiles));
  Serve(Production);
  WriteFile(Home / ".profile", "mine");
  // The link reaches the home directory by another spelling, which must be refused just as the
  // plain path is.
  fs::create_directory_symlink(Home, Root / "link-to-home");
  struct TCase {
    std::string Dir, Error;
  } cases[] = {
      {"", "error: Please enter the installation directory."},
      {Home.string(), "error: The setup does not install into " + Home.string() +
                          ": its files would be removed. Please choose a directory of its own."},
      {(Root / "link-to-home").string(), "error: The setup does not install into " + (Root / "link-to-home").string() +
                                             ": its files would be removed. Please choose a directory of its own."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dir);
    // The answer is "yes", yet no overwrite question may appear: the check stops the sequence
    // before it.
    auto result = Press({}, {"VLRV2_DRIVER_DIR=" + c.Dir, "VLRV2_DRIVER_ANSWER=yes"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(Reported(c.Error)) << testing::PrintToString(Report);
    EXPECT_FALSE(Reported("dialog: overwrite"));
    EXPECT_EQ(LastState().substr(0, 25), "caption=Install|enabled=0");
  }
  // The home directory keeps its file, and no request reached the server.
  EXPECT_EQ(ReadFile(Home / ".profile"), "mine");
  EXPECT_EQ(AccessLog(), "");
}

}  // namespace
