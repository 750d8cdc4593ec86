// Shortcuts read back with an independent reader (lnkinfo), XDG shell
// folders and the directory purge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/os/ShellFolders.h"
#include "tests/common/TestSupport.h"
#include "vlrv2constants/vlrv2Shell.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream is flushed and closed at the end of the statement.
void WriteText(const fs::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

std::string ReadText(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

String S(const fs::path& Path) { return Utf8ToString(Path.string()); }

// Sets an environment variable for the life of the object.
class TEnvVar {
public:
  // Keeps the old value, if any, and unsets the variable when Value is empty. Name is stored as a
  // pointer, so it must outlive the object; string literals do.
  TEnvVar(const char* Name, std::optional<std::string> Value) : FName(Name) {
    if (const char* old = std::getenv(Name)) FOld = old;
    if (Value) ::setenv(Name, Value->c_str(), 1);
    else ::unsetenv(Name);
  }
  ~TEnvVar() {
    if (FOld) ::setenv(FName, FOld->c_str(), 1);
    else ::unsetenv(FName);
  }

private:
  const char* FName;
  std::optional<std::string> FOld;
};

class ShellTest : public ::testing::Test {
protected:
  // HOME points into the temporary tree and both XDG variables are unset, so every folder comes
  // from the HOME defaults unless a case sets them.
  void SetUp() override {
    Home = Root / "home";
    fs::create_directories(Home);
    FHome.emplace("HOME", Home.string());
    FConfig.emplace("XDG_CONFIG_HOME", std::nullopt);
    FData.emplace("XDG_DATA_HOME", std::nullopt);
  }
  void TearDown() override {
    // Restores the environment before Dir is removed.
    FHome.reset();
    FConfig.reset();
    FData.reset();
  }

  testsupport::TTempDir Dir;
  // Dir is declared before Root, so it is constructed first; swapping the two would read an
  // unconstructed Dir.
  const fs::path Root = Dir.Path();
  fs::path Home;
  std::optional<TEnvVar> FHome, FConfig, FData;
};

// The fields lnkinfo prints, by their label.
std::map<std::string, std::string> LnkInfo(const fs::path& Link) {
  std::map<std::string, std::string> fields;
  const std::string command = "lnkinfo '" + Link.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return fields;
  std::array<char, 4096> line{};
  while (std::fgets(line.data(), line.size(), pipe)) {
    std::string text = line.data();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto colon = text.find(':');
    if (colon == std::string::npos) continue;
    auto trim = [](std::string s) {
      const auto b = s.find_first_not_of(" \t");
      const auto e = s.find_last_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    fields.emplace(trim(text.substr(0, colon)), trim(text.substr(colon + 1)));
  }
  fields["exit"] = std::to_string(::pclose(pipe));
  return fields;
}

// ---------------------------------------------------------------------------

TEST_F(ShellTest, ShellFoldersFollowXdg) {
  struct Case {
    const char* Label;
    std::optional<std::string> UserDirs;  // content of user-dirs.dirs
    bool ConfigHomeSet;
    // Absolute values are placed under Root. Relative values are passed as given and must be
    // ignored, which leaves the default.
    std::optional<std::string> DataHome;  // relative to Root, or a relative value as given
    std::string Desktop;                   // expected, "~" for the home directory
    std::string Programs;
  };
  // An absolute or $HOME-based XDG_DESKTOP_DIR is used, a relative one falls back to ~/Desktop,
  // and "$HOME/" gives the home directory without a slash. Programs and StartMenu both map to the
  // applications folder under the data home.
  const Case cases[] = {
      {"defaults", std::nullopt, false, std::nullopt, "~/Desktop", "~/.local/share/applications"},
      {"home-relative desktop", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", false, std::nullopt,
       "~/Schreibtisch", "~/.local/share/applications"},
      {"absolute desktop, data home", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=\"/srv/desk top\"\n", true,
       "/data", "/srv/desk top", "/data/applications"},
      {"relative data home ignored", "XDG_DESKTOP_DIR=relative\n", true, "rel/data", "~/Desktop",
       "~/.local/share/applications"},
      {"desktop is home", "XDG_DESKTOP_DIR=\"$HOME/\"\n", false, std::nullopt, "~", "~/.local/share/applications"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const fs::path config = c.ConfigHomeSet ? Root / "cfg" : Home / ".config";
    // Both possible config directories are cleared, so a previous case's user-dirs.dirs cannot
    // leak into this one.
    fs::remove_all(Root / "cfg");
    fs::remove_all(Home / ".config");
    TEnvVar configHome("XDG_CONFIG_HOME", c.ConfigHomeSet ? std::optional(config.string()) : std::nullopt);
    std::optional<std::string> data;
    if (c.DataHome) data = (*c.DataHome)[0] == '/' ? (Root.string() + *c.DataHome) : *c.DataHome;
    TEnvVar dataHome("XDG_DATA_HOME", data);
    if (c.UserDirs) {
      fs::create_directories(config);
      WriteText(config / "user-dirs.dirs", *c.UserDirs);
    }
    auto expand = [&](const std::string& Expected) {
      if (Expected.rfind("~", 0) == 0) return Home.string() + Expected.substr(1);
      if (Expected.rfind("/data", 0) == 0) return Root.string() + Expected;
      return Expected;
    };
    EXPECT_EQ(ShellFolderPath(TShellFolder::Desktop), Utf8ToString(expand(c.Desktop)));
    EXPECT_EQ(ShellFolderPath(TShellFolder::Programs), Utf8ToString(expand(c.Programs)));
    EXPECT_EQ(ShellFolderPath(TShellFolder::StartMenu), Utf8ToString(expand(c.Programs)));
    EXPECT_EQ(GetProgramsFolder(), Utf8ToString(expand(c.Programs)));
    // SendTo and QuickLaunch have no folder here and come back empty.
    EXPECT_EQ(ShellFolderPath(TShellFolder::SendTo), u"");
    EXPECT_EQ(ShellFolderPath(TShellFolder::QuickLaunch), u"");
  }
}

TEST_F(ShellTest, CreateShortcutForEveryFolderCode) {
  const fs::path desktop = Home / "Desktop";
  const fs::path programs = Home / ".local/share/applications";
  const fs::path explicitDir = Root / "explicit dir";
  for (const auto& dir : {desktop, desktop / "Tools", programs, explicitDir}) fs::create_directories(dir);
  const std::string target = (Root / "vlrv2 dir/vlrv2menu.exe").string();

  struct Case {
    ShortcutFolderKind Kind;
    std::string Folder;
    std::string WorkDir;
    std::string Args;
    std::string Name;
    std::optional<fs::path> Link;  // expected link, none when no folder resolves
  };
  // QuickLaunch, SendTo, a folder kind with an empty path and the unknown kind 7 resolve no
  // folder; they write nothing and leave linkPath alone. The link name is Name plus ".lnk", and a
  // subfolder is appended to the resolved folder.
  const Case cases[] = {
      {sfkDesktop, "", "", "/staging", "Velloria v2", desktop / "Velloria v2.lnk"},
      {sfkDesktop, "Tools", "/work dir", "", "Tool", desktop / "Tools/Tool.lnk"},
      {sfkQuickLaunch, "", "", "", "Quick", std::nullopt},
      {sfkSendTo, "Tools", "", "", "Send", std::nullopt},
      {sfkStartMenu, "", "", "/dev", "Velloria \xc3\xa9t\xc3\xa9", programs / "Velloria \xc3\xa9t\xc3\xa9.lnk"},
      {sfkFolder, explicitDir.string(), "", "/dev", "Velloria v2", explicitDir / "Velloria v2.lnk"},
      {sfkFolder, GetProgramsFolder().empty() ? "" : StringToUtf8(GetProgramsFolder()), "", "", "Programs",
       programs / "Programs.lnk"},
      {sfkFolder, "", "", "", "Nowhere", std::nullopt},
      {7, explicitDir.string(), "", "", "Seven", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + " kind " + std::to_string(c.Kind));
    // The sentinel shows whether CreateShortcut wrote linkPath at all.
    String linkPath = u"unchanged";
    CreateShortcut(Utf8ToString(target), c.Kind, Utf8ToString(c.Folder), Utf8ToString(c.WorkDir),
                   Utf8ToString(c.Args), Utf8ToString(c.Name), linkPath);
    if (!c.Link) {
      EXPECT_EQ(linkPath, u"unchanged");
      continue;
    }
    EXPECT_EQ(linkPath, S(*c.Link));
    ASSERT_TRUE(fs::is_regular_file(*c.Link));
    auto info = LnkInfo(*c.Link);
    EXPECT_EQ(info["exit"], "0");
    EXPECT_EQ(info["Local path"], target);
    EXPECT_EQ(info["Description"], c.Name);
    // An empty working directory defaults to the target's directory, with a trailing slash.
    EXPECT_EQ(info["Working directory"], c.WorkDir.empty() ? (Root / "vlrv2 dir/").string() : c.WorkDir);
    // Empty arguments leave the arguments field out of the link altogether.
    if (c.Args.empty())
      EXPECT_EQ(info.count("Command line arguments"), 0u);
    else
      EXPECT_EQ(info["Command line arguments"], c.Args);
  }
  // Nothing else was written anywhere.
  std::size_t links = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Root))
    if (entry.path().extension() == ".lnk") ++links;
  // Five is the number of cases with an expected link, so no unresolved case wrote a file anywhere
  // under Root.
  EXPECT_EQ(links, 5u);
}

TEST_F(ShellTest, ShortcutIntoMissingOrUnwritableFolderFailsSilently) {
  const fs::path desktop = Home / "Desktop";
  fs::create_directories(desktop);
  String linkPath;
  CreateShortcut(u"/opt/x/run", sfkDesktop, u"Tools", u"", u"", u"Run", linkPath);
  // linkPath names the intended link even though the missing Tools folder is not created and
  // nothing is thrown.
  EXPECT_EQ(linkPath, S(desktop / "Tools/Run.lnk"));
  EXPECT_FALSE(fs::exists(desktop / "Tools"));

  // An existing link at the link's name is replaced, not written through.
  const fs::path outside = Root / "outside.txt";
  WriteText(outside, "keep");
  // A symlink to a file outside sits at the link's name; the new link must replace it and leave
  // the outside file as it was.
  fs::create_symlink(outside, desktop / "Run.lnk");
  CreateShortcut(u"/opt/x/run", sfkDesktop, u"", u"", u"", u"Run", linkPath);
  EXPECT_EQ(ReadText(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(desktop / "Run.lnk"));
  EXPECT_EQ(LnkInfo(desktop / "Run.lnk")["Local path"], "/opt/x/run");
}

// ---------------------------------------------------------------------------

TEST_F(ShellTest, PurgeRemovesFilesAndLinksOnly) {
  const fs::path dir = Root / "install";
  const fs::path outside = Root / "outside";
  fs::create_directories(dir / "sub/deeper");
  fs::create_directories(outside);
  WriteText(outside / "precious.txt", "keep");
  // The purge must remove hidden, read-only and extensionless files, and links to directories, to
  // files and to nothing, without following any link. Subdirectories and their contents stay.
  for (const char* name : {"a.exe", ".hidden", "read-only.dat", "no extension"}) WriteText(dir / name, name);
  ::chmod((dir / "read-only.dat").c_str(), 0444);
  WriteText(dir / "sub/inner.txt", "inner");
  WriteText(dir / "sub/deeper/inner2.txt", "inner2");
  fs::create_directory_symlink(outside, dir / "dirlink");
  fs::create_symlink(outside / "precious.txt", dir / "filelink");
  fs::create_symlink(Root / "missing", dir / "dangling");

  // The second pass, with a trailing slash, runs on an already purged directory and must leave the
  // same result.
  for (const String& given : {S(dir), S(dir) + u"/"}) {
    PurgeDirectoryFiles(given);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"sub"});
  }
  EXPECT_EQ(ReadText(dir / "sub/inner.txt"), "inner");
  EXPECT_EQ(ReadText(dir / "sub/deeper/inner2.txt"), "inner2");
  EXPECT_EQ(ReadText(outside / "precious.txt"), "keep");

  fs::create_directories(Root / "empty");
  PurgeDirectoryFiles(S(Root / "empty"));
  EXPECT_TRUE(fs::is_empty(Root / "empty"));
  // A missing path and a path to a regular file are both left alone without error.
  PurgeDirectoryFiles(S(Root / "does not exist"));
  PurgeDirectoryFiles(S(outside / "precious.txt"));
  EXPECT_EQ(ReadText(outside / "precious.txt"), "keep");
}

TEST_F(ShellTest, PurgeLeavesUndeletableFilesSilently) {
  const fs::path dir = Root / "locked";
  fs::create_directories(dir);
  WriteText(dir / "stuck", "x");
  WriteText(dir / "free", "y");
  // The immutable flag makes a file undeletable even for root.
  const int fd = ::open((dir / "stuck").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The comma operator sets the flag before SETFLAGS, and && runs SETFLAGS only if GETFLAGS
  // worked.
  const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  // Without the flag, a read-only directory stops deletion for a non-root user. Root ignores that
  // mode, so the test is skipped.
  if (!locked && ::geteuid() != 0) ::chmod(dir.c_str(), 0555);
  else if (!locked) {
    ::close(fd);
    GTEST_SKIP() << "no way to make a file undeletable here";
  }
  PurgeDirectoryFiles(S(dir));
  EXPECT_TRUE(fs::exists(dir / "stuck"));
  if (locked) {
    // With the immutable flag, the purge carries on past the stuck file and removes "free".
    EXPECT_FALSE(fs::exists(dir / "free"));
    // The flag is cleared so the temporary directory can be deleted afterwards.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  } else {
    ::chmod(dir.c_str(), 0755);
  }
  ::close(fd);
}

TEST_F(ShellTest, DeleteFileOrLinkRule) {
  const fs::path outside = Root / "outside";
  fs::create_directories(outside / "d");
  WriteText(outside / "f", "f");
  WriteText(Root / "file", "x");
  fs::create_directory_symlink(outside, Root / "dirlink");
  fs::create_directories(Root / "dir");
  struct Case {
    const char* Name;
    bool Removed;
  };
  // A file and a symlink to a directory are removed, the link only; a real directory and a missing
  // name return false.
  for (const Case& c : {Case{"file", true}, Case{"dirlink", true}, Case{"dir", false}, Case{"missing", false}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DeleteFileOrLink(S(Root / c.Name)), c.Removed);
    // symlink_status checks the name itself, so a removed link counts as gone even though its
    // target still exists.
    EXPECT_EQ(fs::exists(fs::symlink_status(Root / c.Name)), std::string(c.Name) == "dir");
  }
  EXPECT_TRUE(fs::is_directory(outside / "d"));
  EXPECT_EQ(ReadText(outside / "f"), "f");
}

}  // namespace
