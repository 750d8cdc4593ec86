#include "vlrv2constants/vlrv2Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/ShellFolders.h"
#include "platform/os/ShellLink.h"
#include "platform/os/VerifiedFile.h"

namespace {

String BaseFolder(ShortcutFolderKind Kind, const String& Folder) {
  switch (Kind) {
    case sfkDesktop: return ShellFolderPath(TShellFolder::Desktop);
    case sfkQuickLaunch: return ShellFolderPath(TShellFolder::QuickLaunch);
    case sfkSendTo: return ShellFolderPath(TShellFolder::SendTo);
    case sfkStartMenu: return ShellFolderPath(TShellFolder::StartMenu);
    case sfkFolder: return Folder;
    default: return String();
  }
}

}  // namespace

void CreateShortcut(const String& Target, ShortcutFolderKind Kind, const String& Folder, const String& WorkDir,
                    const String& Args, const String& Name, String& LinkPath) {
  TShellLink link;
  link.SetPath(Target);
  link.SetArguments(Args);
  link.SetDescription(Name);
  const String linkFile = Name + u".lnk";

  const String base = BaseFolder(Kind, Folder);
  if (base.empty()) return;
  String path = IncludeTrailingPathDelimiter(base);
  // The sub-folder must exist already; it is not created.
  if (!Folder.empty() && Kind != sfkFolder) path += IncludeTrailingPathDelimiter(Folder);
  path += linkFile;

  link.SetWorkingDirectory(WorkDir.empty() ? ExtractFilePath(Target) : WorkDir);
  try {
    link.Save(path);
  } catch (const Exception&) {
    // An unwritable or missing folder leaves things as they are.
  }
  LinkPath = path;
}

String GetProgramsFolder() {
  return ShellFolderPath(TShellFolder::Programs);
}

void PurgeDirectoryFiles(const String& Dir) {
  // Working on the opened directory with single names: a link swapped in for
  // an entry is removed as a link, never followed.
  TFileHandle dir(::open(StringToUtf8(Dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return;
  std::vector<std::string> names;
  {
    const int listFd = ::fcntl(dir.Fd(), F_DUPFD_CLOEXEC, 0);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
      if (listFd >= 0) ::close(listFd);
      return;
    }
    while (const dirent* entry = ::readdir(list)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(list);
  }
  // A directory refuses unlink (EISDIR) and stays with its content.
  for (const std::string& name : names) ::unlinkat(dir.Fd(), name.c_str(), 0);
}

bool DeleteFileOrLink(const String& FileName) {
  return ::unlinkat(AT_FDCWD, StringToUtf8(FileName).c_str(), 0) == 0;
}
