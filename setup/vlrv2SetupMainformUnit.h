// The setup window: its controls, their handlers and the progress feedback.
#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "adapters/http/HttpWork.h"
#include "adapters/zip/ZipProgress.h"
#include "platform/rtl/SysUtils.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DirectoryEdit.h"
#include "platform/toolkit/SmoothControls.h"
#include "platform/toolkit/SmoothMessageDialog.h"

class THttpClient;
class TZipMaster;

class TMainForm : public QWidget, public TObject {
public:
  TMainForm();
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Controls and components in creation order; the window owns them.
  TImage* Image1;
  TSmoothLabel* AdvSmoothLabel1;
  TSmoothLabel* AdvSmoothLabel2;
  TSmoothLabel* AdvSmoothLabel3;
  TSmoothStatusIndicator* StartMenuCheckbox;
  TSmoothLabel* AdvSmoothLabel4;
  TSmoothLabel* AdvSmoothLabel5;
  TSmoothStatusIndicator* DesktopShortcutCheckbox;
  TSmoothLabel* ProgressText;
  TSmoothButton* InstallButton;
  TSmoothProgressBar* ProgressBar;
  TDirectoryEdit* InstallDirectory;
  std::unique_ptr<THttpClient> IdHTTP1;
  TSmoothMessageDialog* OverwriteDialog;
  std::unique_ptr<TZipMaster> ZipMaster;
  TTimer* Timer1;

  // True while InstallButtonClick runs: a close request then waits for it.
  bool FInstallRunning = false;

  void FormCreate();
  void InstallButtonClick(TObject* Sender);
  void StartMenuCheckboxClick(TObject* Sender);
  void DesktopShortcutCheckboxClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void IdHTTP1WorkBegin(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax);
  void IdHTTP1Work(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount);
  void IdHTTP1WorkEnd(TObject* ASender, TWorkMode AWorkMode);
  void IdHTTP1Idle(TObject* ASender, std::int64_t AQuietMilliseconds);
  void ZipMasterProgress(TObject* Sender, const TZMProgressDetails& Details);

  void ExtractZipEngine();
  void ExtractRuntimeInstaller();

protected:
  void closeEvent(QCloseEvent* Event) override;

private:
  void ToggleIndicator(TObject* Sender);
  // The installation directory as the edit reads now: the sequence reads
  // it anew at each use.
  String InstallDir() const;
  // Fetches Url and saves the body as FileName.
  void Download(const String& Url, const String& FileName);
  // Runs the embedded runtime installer and waits for it, pumping events.
  void RunRuntimeInstaller(const String& InstallerPath);
};

extern TMainForm* MainForm;
// Set once an installation has completed; never cleared.
extern bool InstallFinished;

// The directories the install sequence never empties, links resolved: the
// file system's root and the user's home (emptying them would delete the
// user's own files, dotfiles included).
bool IsProtectedDirectory(const String& Directory);
