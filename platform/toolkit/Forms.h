// The application object over QApplication: the pump, the end request and
// the top-level error display.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "platform/rtl/SysUtils.h"

class QApplication;
class QWidget;

class TApplication {
public:
  // Creates the toolkit's application, sets the title from the executable's
  // name and loads the program icon (when the executable embeds one).
  TApplication(int& Argc, char** Argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();

  const String& Title() const { return FTitle; }
  void SetTitle(String Title) { FTitle = std::move(Title); }

  // Dispatches every waiting event, then returns.
  void ProcessMessages();
  // Sleeps until at least one event arrives (input, a timer, a watched
  // descriptor or an end request), dispatches what is waiting, then returns.
  void HandleMessage();
  // Requests the end; the message loop stops once control returns to it.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // Shows MainForm and dispatches events until the end is requested.
  void Run(QWidget* MainForm);

  // Runs Handler under the error display's guard: an exception leaving it
  // is shown and does not travel further.
  void Guard(const std::function<void()>& Handler);
  void HandleException(std::exception_ptr Error);
  void ShowException(const std::exception& Error);

  QApplication* Handle() const { return FApplication.get(); }

private:
  std::unique_ptr<QApplication> FApplication;
  String FTitle;
  bool FTerminated = false;
};

extern TApplication* Application;

// The title the executable's file name gives: up to its first ".", the
// first character in upper case and every later one in lower case
// ("VLRv2Setup.exe" and "vlrv2setup" -> "Vlrv2setup").
String TitleFromExeName(const String& ExeName);

// The text the error display shows for an exception: the innermost non-empty
// message, with "." appended unless it ends at or below ".". Empty for EAbort
// is decided by the caller.
String ErrorDisplayText(const std::exception& Error);

// The component-style message box: the application title as caption, the
// information icon, a beep and one "&OK" button. Modal.
void ShowInformationDialog(const String& Text);
