// The install sequence: everything between a press of Install and "Done !".
// It runs on the GUI thread; the downloads, the extraction and the wait for
// the runtime installer keep the window alive by pumping its events.
#include <cstdlib>
#include <memory>
#include <vector>

#include <QSocketNotifier>
#include <QTimer>

#include "adapters/http/HttpClient.h"
#include "adapters/zip/ZipMaster.h"
#include "platform/os/Process.h"
#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"
#include "platform/toolkit/Forms.h"
#include "setup/vlrv2Payloads.h"
#include "setup/vlrv2SetupMainformUnit.h"
#include "vlrv2constants/vlrv2Deployment.h"
#include "vlrv2constants/vlrv2Inifiles.h"
#include "vlrv2constants/vlrv2Shell.h"
#include "vlrv2constants/vlrv2Switches.h"

namespace {

constexpr unsigned DownloadedFileMode = 0644;

String RealPath(const String& Path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(StringToUtf8(Path).c_str(), nullptr), &std::free);
  return resolved ? Utf8ToString(resolved.get()) : Path;
}

std::vector<String> SplitParameters(const String& Parameters) {
  std::vector<String> result;
  std::size_t start = 0;
  while (start < Parameters.size()) {
    std::size_t end = Parameters.find(u' ', start);
    if (end == String::npos) end = Parameters.size();
    if (end > start) result.push_back(Parameters.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

}  // namespace

bool IsProtectedDirectory(const String& Directory) {
  const String real = RealPath(Directory);
  return real == u"/" || real == RealPath(GetHomeDir());
}

String TMainForm::InstallDir() const {
  return InstallDirectory->Text();
}

void TMainForm::Download(const String& Url, const String& FileName) {
  TBytes buffer;
  IdHTTP1->Get(Url, buffer);
  // Written beside and renamed into place: a failed save never leaves a
  // descriptor or package cut short under its name. A large package is
  // saved in slices with the window kept alive between them.
  WriteFileAtomically(FileName, buffer, DownloadedFileMode, [] { Application->ProcessMessages(); });
}

void TMainForm::InstallButtonClick(TObject*) {
  if (InstallFinished) {
    Application->Terminate();
    return;
  }

  // The toolkit moves the focus off a disabled control; "Done !" takes it
  // back, so that the key that pressed Install can also end the program.
  const bool buttonHadFocus = InstallButton->hasFocus();
  InstallButton->setEnabled(false);
  ProgressText->setVisible(true);
  ProgressBar->setVisible(true);
  LogLine(u"Checking for installation folder");

  if (InstallDir().empty()) throw Exception(u"Please enter the installation directory");
  if (DirectoryExists(InstallDir())) {
    if (IsProtectedDirectory(InstallDir()))
      throw Exception(u"The setup does not install into " + InstallDir() +
                      u": its files would be removed. Please choose a directory of its own");
    if (OverwriteDialog->Execute() != mrYes) return;
    PurgeDirectoryFiles(InstallDir());
  } else {
    CreateDir(InstallDir());
  }
  if (const String dir = InstallDir(); dir.empty() || dir.back() != PathDelim)
    InstallDirectory->SetText(dir + PathDelim);

  const String exeDir = ExeDir();
  String url = GetServerBaseURL() + u"/" + DescriptorResource;
  LogLine(u"Get deployment descriptor from " + url);
  Download(url, exeDir + DescriptorFileName);

  TIniFile remoteDescriptor(exeDir + DescriptorFileName);
  url = remoteDescriptor.ReadString(MenuSection, PackageUrlKey, u"");

  LogLine(u"location for menu package is " + url);
  Download(url, InstallDir() + PackageFileName);

  ProgressBar->SetMaximum(100);
  ProgressText->SetCaption(u"Unpacking...");
  Application->ProcessMessages();
  LogLine(u"unpacking");

  ZipMaster->SetZipFileName(InstallDir() + PackageFileName);
  ZipMaster->FSpecArgs.clear();
  ZipMaster->SetExtrBaseDir(InstallDir());
  ZipMaster->Extract();

  url = GetServerBaseURL() + u"/" + ReleaseInfoResource;
  LogLine(u"Get release.inf from " + url);
  Download(url, InstallDir() + ReleaseInfoFileName);

  LogLine(u"Installing Zazuva runtime engine");
  ProgressText->SetCaption(u"Installing");
  ProgressBar->setVisible(false);

  const String installerPath = exeDir + InstallerFileName;
  RunRuntimeInstaller(installerPath);

  LogLine(u"Deleting downloaded package");
  DeleteFileOrLink(InstallDir() + PackageFileName);
  DeleteFileOrLink(installerPath);
  Application->ProcessMessages();

  {
    TIniFile localDescriptor(InstallDir() + DescriptorFileName);
    localDescriptor.WriteString(PackagesSection, PackageListKey, PackageListValue);
    localDescriptor.WriteString(MenuSection, ReleaseKey, remoteDescriptor.ReadString(MenuSection, ReleaseKey, u""));
    localDescriptor.UpdateFile();
  }

  const String shortcutArgs = ShortcutArguments();
  const String menuTarget = IncludeTrailingPathDelimiter(InstallDir()) + MenuProgramFileName;
  String linkPath;
  if (StartMenuCheckbox->Caption() == u"V")
    CreateShortcut(menuTarget, sfkFolder, GetProgramsFolder(), u"", shortcutArgs, ShortcutName, linkPath);
  if (DesktopShortcutCheckbox->Caption() == u"V")
    CreateShortcut(menuTarget, sfkDesktop, u"", u"", shortcutArgs, ShortcutName, linkPath);

  std::string moduleConfig;
  for (const char* line : ModuleConfigLines) moduleConfig += std::string(line) + "\r\n";
  WriteFileAtomically(IncludeTrailingPathDelimiter(InstallDir()) + ModuleConfigFileName,
                      {reinterpret_cast<const std::uint8_t*>(moduleConfig.data()), moduleConfig.size()},
                      DownloadedFileMode);

  CopyFileReplacing(exeDir + ZipEngineLibraryFileName,
                    IncludeTrailingPathDelimiter(InstallDir()) + ZipEngineLibraryFileName);

  InstallFinished = true;
  ProgressText->setVisible(false);
  InstallButton->SetCaption(u"Done !");
  InstallButton->setEnabled(true);
  if (buttonHadFocus) InstallButton->setFocus();
}

void TMainForm::RunRuntimeInstaller(const String& InstallerPath) {
  // Only the installer the setup carries is run, from the very file that
  // was compared with it; anything else counts as a failed launch.
  const TFileHandle installer = OpenIdenticalFile(InstallerPath, FindResourceData(InstallerResource));
  auto process = TProcess::Launch(installer, InstallerPath, SplitParameters(InstallerParameters));
  if (process) {
    Timer1->SetEnabled(true);
    // The child's exit wakes the wait; the short timer is a safety net for
    // a kernel without process descriptors.
    std::unique_ptr<QSocketNotifier> exitNotifier;
    if (process->ExitDescriptor() >= 0)
      exitNotifier = std::make_unique<QSocketNotifier>(process->ExitDescriptor(), QSocketNotifier::Read);
    QTimer poll;
    poll.start(process->ExitDescriptor() >= 0 ? 250 : 20);
    // Pump, read the exit code, and sleep until the next event while the
    // installer runs and nobody asked the program to end.
    for (;;) {
      Application->ProcessMessages();
      if (process->ExitCode() != STILL_ACTIVE || Application->Terminated()) break;
      Application->HandleMessage();
    }
  }
  Timer1->SetEnabled(false);
}
