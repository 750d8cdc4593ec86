// Shortcuts, shell folders and the purge of an installation directory.
#pragma once

#include <cstdint>

#include "platform/rtl/SysUtils.h"

// Where CreateShortcut puts a link. Any other code resolves to no folder.
using ShortcutFolderKind = std::uint8_t;
constexpr ShortcutFolderKind sfkDesktop = 0;
constexpr ShortcutFolderKind sfkQuickLaunch = 1;
constexpr ShortcutFolderKind sfkSendTo = 2;
constexpr ShortcutFolderKind sfkStartMenu = 3;
constexpr ShortcutFolderKind sfkFolder = 4;  // the caller's Folder

// Writes the link Name + ".lnk" starting Target with Args, described as
// Name, into the folder of Kind (below it in the sub-folder Folder when given
// and Kind is not sfkFolder, which takes Folder itself). The working
// directory is WorkDir, or Target's directory when WorkDir is empty.
// LinkPath receives the link's path, also when writing failed; it is left
// unchanged when the kind has no folder. Failures are ignored.
void CreateShortcut(const String& Target, ShortcutFolderKind Kind, const String& Folder, const String& WorkDir,
                    const String& Args, const String& Name, String& LinkPath);

// The current user's Programs folder, or empty.
String GetProgramsFolder();

// Removes every file and link directly inside Dir. Sub-directories and their
// content stay, a link is removed as a link and never followed, and a file
// that cannot be removed stays; nothing is reported.
void PurgeDirectoryFiles(const String& Dir);

// Removes one file, or a link (to a directory too) as a link; a directory
// stays. False when nothing was removed.
bool DeleteFileOrLink(const String& FileName);
