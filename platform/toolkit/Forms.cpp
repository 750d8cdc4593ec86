/*
 * Wraps QApplication in TApplication, which owns it, publishes itself through the global
 * Application and runs its own loop that waits for events until Terminate sets the end flag.
 * Errors from handlers reach one display: Guard catches them around handlers, and the Qt
 * subclass's notify catches what escapes dispatch. Both paths end in HandleException, which stays
 * silent for EAbort and shows any other error in a modal box captioned with the application title.
 */
#include "platform/toolkit/Forms.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "platform/toolkit/QtText.h"

TApplication* Application = nullptr;

namespace {

// The last line of defence: an exception that a handler did not route
// through TApplication::Guard is shown here instead of ending the program.
class TQtApplication final : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (...) {
      // Returning false marks the event as not handled. Without an Application the error is
      // dropped.
      if (Application) Application->HandleException(std::current_exception());
      return false;
    }
  }
};

}  // namespace

String TitleFromExeName(const String& ExeName) {
  String Name = ExtractFileName(ExeName);
  // Everything from the first dot on is cut, so "a.b.exe" gives "a" and then "A".
  if (auto dot = Name.find(u'.'); dot != String::npos) Name.resize(dot);
  if (Name.empty()) return Name;
  // Upper-case first letter too, so that "vlrv2setup" also reads "Vlrv2setup".
  return UpperCaseUnits(Name.substr(0, 1)) + FromQString(ToQString(Name.substr(1)).toLower());
}

String ErrorDisplayText(const std::exception& Error) {
  String Text;
  if (const auto* e = dynamic_cast<const Exception*>(&Error)) {
    Text = e->Message();
    for (const Exception* inner = e->InnerException(); inner; inner = inner->InnerException())
      if (!inner->Message().empty()) Text = inner->Message();
  } else {
    Text = Utf8ToString(Error.what());
  }
  // A "." is appended only when the last unit is above ".": "Disk full" becomes "Disk full.",
  // while "Done!" stays as it is because "!" is below ".".
  if (!Text.empty() && Text.back() > u'.') Text += u'.';
  return Text;
}

TApplication::TApplication(int& Argc, char** Argv) {
  // The command line is recorded before QApplication is built, and ParamStr(0) below reads it.
  SetCommandLine(Argc, Argv);
  FApplication = std::make_unique<TQtApplication>(Argc, Argv);
  // Closing the last window does not end the loop; only Terminate does.
  FApplication->setQuitOnLastWindowClosed(false);
  FTitle = TitleFromExeName(ParamStr(0));
  // One file per size; the toolkit picks the size each place needs.
  QIcon icon;
  for (const QFileInfo& file : QDir(":/vlrv2/icons").entryInfoList(QDir::Files)) icon.addFile(file.filePath());
  if (!icon.isNull()) FApplication->setWindowIcon(icon);
  // The global is set last, once the title and icon are in place.
  Application = this;
}

TApplication::~TApplication() {
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Nothing to set up per thread here: the shell-link writer needs no COM.
}

void TApplication::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
  // When the end has already been requested, this returns at once instead of sleeping.
  if (!FTerminated) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::Terminate() {
  FTerminated = true;
  // Wakes a HandleMessage that is asleep, so Run sees the flag without waiting for another event.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void TApplication::Run(QWidget* MainForm) {
  if (MainForm && !FTerminated) MainForm->show();
  while (!FTerminated) HandleMessage();
}

void TApplication::Guard(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void TApplication::HandleException(std::exception_ptr Error) {
  // A held mouse grab is released first, so the error box can take clicks.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    // Exceptions not derived from std::exception are shown as "Unknown error.".
    ShowException(Exception(u"Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& Error) {
  QMessageBox box(QMessageBox::Critical, ToQString(FTitle), ToQString(ErrorDisplayText(Error)), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName("ErrorBox");
  box.exec();
}

void ShowInformationDialog(const String& Text) {
  QMessageBox box(QMessageBox::Information, Application ? ToQString(Application->Title()) : QString(),
                  ToQString(Text), QMessageBox::NoButton, QApplication::activeWindow());
  box.setObjectName("InformationBox");
  // The box is built with no buttons and then gets this one accept-role "&OK".
  box.addButton("&OK", QMessageBox::AcceptRole);
  QApplication::beep();
  box.exec();
}
