// The current user's shell folders.
#pragma once

#include "platform/rtl/SysUtils.h"

enum class TShellFolder { Desktop, QuickLaunch, SendTo, StartMenu, Programs };

// The folder's path without a trailing delimiter, or empty when the desktop
// has no such folder. The folder need not exist.
String ShellFolderPath(TShellFolder Folder);
