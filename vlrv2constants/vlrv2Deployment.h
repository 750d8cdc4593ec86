// Everything the setup exchanges with the deployment server by name, and
// every file it leaves on the machine.
#pragma once

#include "platform/rtl/SysUtils.h"

// Resources on the deployment server, below GetServerBaseURL() + "/".
inline constexpr char16_t DescriptorResource[] = u"deploy.vlr";
inline constexpr char16_t ReleaseInfoResource[] = u"release.inf";

// The deployment descriptor: where the menu package lives and its release.
inline constexpr char16_t MenuSection[] = u"vlrv2menu";
inline constexpr char16_t PackageUrlKey[] = u"URL";
inline constexpr char16_t ReleaseKey[] = u"Release";

// The local descriptor in the installation directory.
inline constexpr char16_t PackagesSection[] = u"Packages";
inline constexpr char16_t PackageListKey[] = u"PackageList";
inline constexpr char16_t PackageListValue[] = u"vlrv2menu";

// Files in the installation directory.
inline constexpr char16_t DescriptorFileName[] = u"deploy.vlr";
inline constexpr char16_t PackageFileName[] = u"vlrv2menu.pkg";
inline constexpr char16_t ReleaseInfoFileName[] = u"release.inf";
inline constexpr char16_t MenuProgramFileName[] = u"vlrv2menu.exe";
inline constexpr char16_t ModuleConfigFileName[] = u"vlrv2.ini";
inline constexpr const char* ModuleConfigLines[] = {"[SysMod]", "sysmods=vlrv2sysmodhttpsvr.bpl"};

// The payloads, embedded under these names and written beside the executable.
inline constexpr char16_t ZipEngineResource[] = u"dzipdll";
inline constexpr char16_t ZipEngineLibraryFileName[] = u"delzip190.dll";
inline constexpr char16_t InstallerResource[] = u"mxsetup";
inline constexpr char16_t InstallerFileName[] = u"vlrv2install.exe";
inline constexpr char16_t InstallerParameters[] = u"/sp- /verysilent /norestart";

// The shortcuts to the menu program: name, description and link file.
inline constexpr char16_t ShortcutName[] = u"Velloria v2";
inline constexpr char16_t ShortcutExtension[] = u".lnk";

// The menu program's arguments: "/staging", else "/dev", else none, as the
// setup itself was started.
String ShortcutArguments();
