/*
 * Builds the setup window in code: a fixed 770×460 layout of gradient labels, two toggles, the
 * Install button, the progress bar and the directory edit. The constructor places the widgets and
 * connects the HTTP client, zip engine, timer and click events to member handlers. The transfer
 * and unpack handlers move the progress bar and pump events. FormCreate runs after construction;
 * it fills in the default directory and writes the payloads beside the executable. While the
 * install handler runs, FInstallRunning holds back close requests, and the shared InstallFinished
 * decides whether the next Install press ends the program.
 */
#include "setup/vlrv2SetupMainformUnit.h"

#include <cstdio>

#include <QCloseEvent>
#include <QPalette>

#include "adapters/http/HttpClient.h"
#include "adapters/zip/ZipMaster.h"
#include "platform/toolkit/Forms.h"
#include "setup/vlrv2Payloads.h"
#include "vlrv2constants/vlrv2Deployment.h"
#include "vlrv2constants/vlrv2Switches.h"

// The destructor clears this only when it still points at the form being destroyed.
TMainForm* MainForm = nullptr;
bool InstallFinished = false;

// Q_INIT_RESOURCE may not stand inside a namespace: it declares the
// resource's initialiser where it stands.
static void InitArtwork() { Q_INIT_RESOURCE(vlrv2artwork); }

namespace {

// Place names and positions a control and returns the same pointer with its own type, so that
// construction, placing and assignment fit into one expression.
template <class T>
T* Place(T* Control, const char* Name, int Left, int Top, int Width, int Height) {
  Control->setObjectName(QString::fromLatin1(Name));
  Control->setGeometry(Left, Top, Width, Height);
  return Control;
}

TSmoothLabel* NewLabel(QWidget* Owner, const char* Name, int Left, int Top, int Width, int Height,
                       const String& Caption, int PixelSize, Qt::Alignment Alignment) {
  auto* label = Place(new TSmoothLabel(Owner), Name, Left, Top, Width, Height);
  label->setFont(DesignFont(QStringLiteral("Tahoma"), PixelSize));
  label->SetCaption(Caption);
  label->SetAlignment(Alignment);
  return label;
}

// Every toggle is 31×33 and starts green with "V", the caption the install sequence checks before
// it creates a shortcut.
TSmoothStatusIndicator* NewToggle(QWidget* Owner, const char* Name, int Left, int Top) {
  auto* toggle = Place(new TSmoothStatusIndicator(Owner), Name, Left, Top, 31, 33);
  toggle->SetFill(clLime);
  toggle->SetCaption(u"V");
  return toggle;
}

}  // namespace

TMainForm::TMainForm() : QWidget(nullptr) {
  // The artwork resource has to be registered before the illustration is loaded from its ":/"
  // path.
  InitArtwork();
  RegisterDesignFonts();

  setObjectName(QStringLiteral("MainForm"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(770, 460);
  setWindowTitle(QString());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  // Without autoFillBackground the palette's white Window colour would not be painted behind the
  // children.
  setAutoFillBackground(true);
  setFont(DesignFont(QStringLiteral("Tahoma"), 27));

  Image1 = Place(new TImage(this), "Image1", 175, 95, 593, 361);
  Image1->SetPicture(QPixmap(QStringLiteral(":/vlrv2/illustration.jpg")));

  const Qt::Alignment leftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
  AdvSmoothLabel1 = NewLabel(this, "AdvSmoothLabel1", 145, 8, 617, 81, u"Velloria", 64, Qt::AlignCenter);
  AdvSmoothLabel2 = NewLabel(this, "AdvSmoothLabel2", 624, 56, 160, 81, u"Setup", 37, Qt::AlignCenter);
  AdvSmoothLabel3 =
      NewLabel(this, "AdvSmoothLabel3", 20, 216, 287, 33, u"Installation directory :", 27, Qt::AlignCenter);
  StartMenuCheckbox = NewToggle(this, "StartMenuCheckbox", 26, 135);
  AdvSmoothLabel4 = NewLabel(this, "AdvSmoothLabel4", 63, 135, 338, 33, u"Create entry in Start menu", 27, leftMiddle);
  AdvSmoothLabel5 = NewLabel(this, "AdvSmoothLabel5", 63, 174, 314, 33, u"Create desktop shortcut", 27, leftMiddle);
  DesktopShortcutCheckbox = NewToggle(this, "DesktopShortcutCheckbox", 26, 174);
  ProgressText = NewLabel(this, "ProgressText", 20, 383, 287, 33, u"Downloading...", 27, leftMiddle);
  ProgressText->setVisible(false);

  InstallButton = Place(new TSmoothButton(this), "InstallButton", 26, 303, 175, 73);
  InstallButton->setFont(DesignFont(QStringLiteral("Tahoma"), 37));
  InstallButton->SetCaption(u"Install");

  ProgressBar = Place(new TSmoothProgressBar(this), "ProgressBar", 26, 422, 281, 19);
  ProgressBar->SetMaximum(100);
  ProgressBar->SetPosition(0);
  ProgressBar->setVisible(false);

  InstallDirectory = Place(new TDirectoryEdit(this), "InstallDirectory", 26, 256, 351, 31);
  InstallDirectory->setFont(DesignFont(QStringLiteral("Tahoma"), 19));
  // This placeholder is replaced by FormCreate.
  InstallDirectory->SetText(u"InstallDirectory");

  IdHTTP1 = std::make_unique<THttpClient>();
  IdHTTP1->OnWorkBegin = [this](TObject* Sender, TWorkMode Mode, std::int64_t Max) {
    IdHTTP1WorkBegin(Sender, Mode, Max);
  };
  IdHTTP1->OnWork = [this](TObject* Sender, TWorkMode Mode, std::int64_t Count) { IdHTTP1Work(Sender, Mode, Count); };
  IdHTTP1->OnWorkEnd = [this](TObject* Sender, TWorkMode Mode) { IdHTTP1WorkEnd(Sender, Mode); };
  IdHTTP1->OnIdle = [this](TObject* Sender, std::int64_t Quiet) { IdHTTP1Idle(Sender, Quiet); };

  OverwriteDialog = new TSmoothMessageDialog(this);
  OverwriteDialog->setObjectName(QStringLiteral("OverwriteDialog"));
  OverwriteDialog->SetCaption(u"Directory exists.  Overwrite files ?");
  // The colours are given in the order Color, Down, Focus, Hover. "No" is added first, so it is
  // index 0 and takes the focus when the question opens: Enter alone answers No.
  OverwriteDialog->AddButton(u"No", mrNo, {0xFFFFFF, 0xE4E4E4, 0xF2F2F2, 0xFAF9F5});
  OverwriteDialog->AddButton(u"Yes", mrYes, {0xDAE5F3, 0xD0DEF0, 0xDEE8F4, 0xFAF9F5});

  ZipMaster = std::make_unique<TZipMaster>();
  ZipMaster->OnProgress = [this](TObject* Sender, const TZMProgressDetails& Details) {
    ZipMasterProgress(Sender, Details);
  };

  // The timer stays off until the runtime installer is launched; each second it adds a dot to the
  // progress text.
  Timer1 = new TTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->SetEnabled(false);
  Timer1->SetInterval(1000);

  // The progress bar takes the focus between the two only while visible.
  setTabOrder(InstallButton, ProgressBar);
  setTabOrder(ProgressBar, InstallDirectory);
  InstallButton->setFocus(Qt::OtherFocusReason);

  InstallButton->OnClick = [this](TObject* Sender) {
    // Close requests wait while the sequence runs; it pumps the window
    // from inside this call.
    const bool outer = !FInstallRunning;
    // Only the outermost call clears the flag, so a nested click while events are pumped cannot
    // end the guard early.
    FInstallRunning = true;
    try {
      InstallButtonClick(Sender);
    } catch (...) {
      // On an exception the flag is cleared before rethrowing, so a failed install no longer holds
      // back closing.
      if (outer) FInstallRunning = false;
      throw;
    }
    if (outer) FInstallRunning = false;
  };
  StartMenuCheckbox->OnClick = [this](TObject* Sender) { StartMenuCheckboxClick(Sender); };
  DesktopShortcutCheckbox->OnClick = [this](TObject* Sender) { DesktopShortcutCheckboxClick(Sender); };
  Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::FormCreate() {
  // The trailing delimiter is removed first so that "/home/user/" gives "/home/user/vlrv2" and not
  // a doubled slash.
  InstallDirectory->SetText(ExcludeTrailingPathDelimiter(GetHomeDir()) + u"/vlrv2");
  ExtractZipEngine();
  ExtractRuntimeInstaller();
  ParseSwitches();
  // Standard output is the console here; nothing needs to be opened.
  if (ProductSwitches.Contains(swLogLevel0)) std::fflush(stdout);
}

// The library is written without execute permission (0644); the installer is made executable
// (0755) because it is launched later.
void TMainForm::ExtractZipEngine() { ExtractPayload(ZipEngineResource, ZipEngineLibraryFileName, 0644); }

void TMainForm::ExtractRuntimeInstaller() { ExtractPayload(InstallerResource, InstallerFileName, 0755); }

void TMainForm::ToggleIndicator(TObject* Sender) {
  // Senders that are not indicators are ignored.
  auto* indicator = dynamic_cast<TSmoothStatusIndicator*>(Sender);
  if (!indicator) return;
  // Only a red indicator turns back to green "V"; any other fill, green included, turns red "X".
  if (indicator->Fill() == clRed) {
    indicator->SetFill(clLime);
    indicator->SetCaption(u"V");
  } else {
    indicator->SetFill(clRed);
    indicator->SetCaption(u"X");
  }
}

void TMainForm::StartMenuCheckboxClick(TObject* Sender) { ToggleIndicator(Sender); }

void TMainForm::DesktopShortcutCheckboxClick(TObject* Sender) { ToggleIndicator(Sender); }

// Each tick adds one dot: "Installing", "Installing.", "Installing..".
void TMainForm::Timer1Timer(TObject*) { ProgressText->SetCaption(ProgressText->Caption() + u"."); }

void TMainForm::IdHTTP1WorkBegin(TObject*, TWorkMode, std::int64_t AWorkCountMax) {
  // The bar's Maximum becomes the size of the transfer; a Maximum of 0 or less leaves the bar
  // empty.
  ProgressBar->SetMaximum(static_cast<double>(AWorkCountMax));
  ProgressBar->SetPosition(0);
  Application->ProcessMessages();
}

void TMainForm::IdHTTP1Work(TObject*, TWorkMode, std::int64_t AWorkCount) {
  ProgressBar->SetPosition(static_cast<double>(AWorkCount));
  Application->ProcessMessages();
}

void TMainForm::IdHTTP1WorkEnd(TObject*, TWorkMode) {
  // The bar is reset after each transfer, so the next transfer starts from empty.
  ProgressBar->SetPosition(0);
  Application->ProcessMessages();
}

void TMainForm::IdHTTP1Idle(TObject*, std::int64_t AQuietMilliseconds) {
  Application->ProcessMessages();
  // Once the end is requested, a server that has stopped sending is not
  // waited for: the download ends silently and the program with it. One
  // that still sends is waited for, as the close request promises.
  constexpr std::int64_t StalledMilliseconds = 3000;
  // With the end requested, a 2999 ms silence is still waited out and a 3000 ms one throws EAbort
  // out of the client's callback.
  if (Application->Terminated() && AQuietMilliseconds >= StalledMilliseconds) throw EAbort(u"Operation aborted");
}

void TMainForm::ZipMasterProgress(TObject*, const TZMProgressDetails& Details) {
  switch (Details.Order) {
    case NewFile:
    case EndOfBatch:
      // The position goes back to 0 at each new file and at the end of the batch. ItemPerCent then
      // fills the bar against the Maximum of 100 that the sequence sets before extracting.
      ProgressBar->SetPosition(0);
      break;
    case ProgressUpdate:
      ProgressBar->SetPosition(static_cast<double>(Details.ItemPerCent()));
      break;
    default:
      break;
  }
  Application->ProcessMessages();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // Termination is requested first, so the loops that pump events inside the running sequence see
  // it and stop waiting.
  if (Application) Application->Terminate();
  // While the sequence runs the window stays; the loop ends once the
  // click handler has returned.
  if (FInstallRunning) Event->ignore();
  else Event->accept();
}
