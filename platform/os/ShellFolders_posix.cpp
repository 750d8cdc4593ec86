// Shell folders from the XDG base and user directories.
#include "platform/os/ShellFolders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// An XDG variable counts only when it holds an absolute path.
std::string AbsoluteEnv(const char* Name) {
  const char* value = std::getenv(Name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

// The value of Key in user-dirs.dirs: a quoted "$HOME/..." or absolute path.
String UserDir(const char* Key, const std::string& Home) {
  // XDG_CONFIG_HOME falls back to $HOME/.config when it is unset or relative; a missing file
  // leaves found empty, so the caller picks its own default.
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) config = Home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  std::string found;
  // Every line is parsed, and a later valid one overrides an earlier one, so the last assignment
  // of Key wins.
  while (std::getline(file, line)) {
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') continue;
    const std::string key = Key;
    // This is only a prefix match; the check that follows requires optional blanks and then '=',
    // so a line such as XDG_DESKTOP_DIRX=... is skipped.
    if (line.compare(p, key.size(), key) != 0) continue;
    p = line.find_first_not_of(" \t", p + key.size());
    if (p == std::string::npos || line[p] != '=') continue;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line[p] != '"') continue;
    std::string value;
    bool closed = false;
    for (++p; p < line.size(); ++p) {
      // A backslash takes the next character literally, so an escaped quote goes into the value
      // instead of ending it.
      if (line[p] == '\\' && p + 1 < line.size()) {
        value += line[++p];
      } else if (line[p] == '"') {
        closed = true;
        break;
      } else {
        value += line[p];
      }
    }
    if (!closed) continue;
    // $HOME is expanded only alone or before '/': "$HOME/Bureau" with home /home/a gives
    // /home/a/Bureau, while "$HOMEX" or a relative value is ignored.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      found = Home + value.substr(5);
    else if (!value.empty() && value[0] == '/')
      found = value;
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return Utf8ToString(found);
}

}  // namespace

String ShellFolderPath(TShellFolder Folder) {
  // Trailing slashes are trimmed, keeping a lone "/", so joins like home + "/Desktop" get no
  // doubled delimiter.
  std::string home = StringToUtf8(GetHomeDir());
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  switch (Folder) {
    case TShellFolder::Desktop: {
      String desktop = UserDir("XDG_DESKTOP_DIR", home);
      return desktop.empty() ? Utf8ToString(home + "/Desktop") : desktop;
    }
    case TShellFolder::StartMenu:
    case TShellFolder::Programs: {
      std::string data = AbsoluteEnv("XDG_DATA_HOME");
      while (data.size() > 1 && data.back() == '/') data.pop_back();
      if (data.empty()) data = home + "/.local/share";
      return Utf8ToString(data + "/applications");
    }
    case TShellFolder::QuickLaunch:
    case TShellFolder::SendTo:
      break;  // no such thing on a freedesktop desktop
  }
  return String();
}
