// Runs the setup's window on the offscreen platform and drives one press of
// Install the way a person would: the directory text, the toggles, the
// answer to the overwrite question, a close request at a chosen moment.
// What the user would have seen goes to the report file, one line each:
//   dialog: overwrite | error: <text> | info: <text> | state: ... | exit
//
// The scenario comes from the environment, so that the command line holds
// only the setup's own switches:
//   VLRV2_DRIVER_REPORT   report file (required)
//   VLRV2_DRIVER_DIR      text for the directory edit (default: untouched)
//   VLRV2_DRIVER_ANSWER   yes | no | close: answer to the overwrite question
//   VLRV2_DRIVER_TOGGLES  captions wanted for the two toggles, e.g. "XV"
//   VLRV2_DRIVER_CLOSE_AT download | wait | stall: request the end at that
//                         moment (stall: as soon as the sequence pumps)
//   VLRV2_DRIVER_PRESS_AGAIN 1: press the button again once it returned
//   VLRV2_DRIVER_INSTALLER remove | plant: change the installer copy after start
//   VLRV2_DRIVER_FILE_LIMIT bytes: no file may grow larger once the window is
//                         up (a full disk), writes past it fail with EFBIG
//   VLRV2_DRIVER_READONLY_AT download: the installation directory becomes
//                         read-only as the first download begins
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "adapters/http/HttpClient.h"
#include "platform/toolkit/Forms.h"
#include "platform/toolkit/QtText.h"
#include "setup/vlrv2Payloads.h"
#include "setup/vlrv2SetupMainformUnit.h"
#include "vlrv2constants/vlrv2Deployment.h"

namespace {

std::string Env(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

std::ofstream Report;

void Say(const std::string& Line) {
  Report << Line << '\n';
  Report.flush();
}

void SayState(TMainForm& Form) {
  Say("state: caption=" + StringToUtf8(Form.InstallButton->Caption()) +
      "|enabled=" + (Form.InstallButton->isEnabled() ? "1" : "0") +
      "|status_visible=" + (Form.ProgressText->isVisible() ? "1" : "0") +
      "|status=" + StringToUtf8(Form.ProgressText->Caption()) +
      "|bar_visible=" + (Form.ProgressBar->isVisible() ? "1" : "0") +
      "|dir=" + StringToUtf8(Form.InstallDirectory->Text()) +
      "|timer=" + (Form.Timer1->Enabled() ? "1" : "0") +
      "|terminated=" + (Application->Terminated() ? "1" : "0"));
}

// Answers whatever modal window is up, as the user would.
void AnswerModal(TMainForm& Form, const std::string& Answer) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (modal == Form.OverwriteDialog) {
    Say("dialog: overwrite");
    if (Answer == "yes") {
      QTest::keyClick(modal, Qt::Key_Right);
      QTest::keyClick(modal, Qt::Key_Return);
    } else if (Answer == "close") {
      modal->close();
    } else {
      QTest::keyClick(modal, Qt::Key_Return);
    }
  } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    Say((box->icon() == QMessageBox::Critical ? "error: " : "info: ") + box->text().toStdString());
    box->accept();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The driver really installs: never into a real user's home.
  if (Env("HOME").rfind("/tmp/vlrv2test-", 0) != 0) {
    std::fprintf(stderr, "install_driver: HOME must be a test directory\n");
    return 3;
  }
  Report.open(Env("VLRV2_DRIVER_REPORT"), std::ios::trunc);
  TApplication application(argc, argv);
  application.Initialize();
  TMainForm form;
  MainForm = &form;
  application.Guard([&] { form.FormCreate(); });

  if (const std::string dir = Env("VLRV2_DRIVER_DIR"); !dir.empty() || std::getenv("VLRV2_DRIVER_DIR"))
    form.InstallDirectory->SetText(Utf8ToString(dir));
  const std::string toggles = Env("VLRV2_DRIVER_TOGGLES");
  if (toggles.size() == 2) {
    if (toggles[0] == 'X') QTest::mouseClick(form.StartMenuCheckbox, Qt::LeftButton);
    if (toggles[1] == 'X') QTest::mouseClick(form.DesktopShortcutCheckbox, Qt::LeftButton);
  }
  const std::string installer = Env("VLRV2_DRIVER_INSTALLER");
  if (installer == "remove") DeleteFile(ExeDir() + InstallerFileName);
  if (installer == "plant") {
    std::ofstream planted(StringToUtf8(ExeDir() + InstallerFileName), std::ios::trunc);
    planted << "#!/bin/sh\ntouch \"$0.ran\"\n";
  }

  if (const std::string limit = Env("VLRV2_DRIVER_FILE_LIMIT"); !limit.empty()) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{std::stoul(limit), std::stoul(limit)};
    ::setrlimit(RLIMIT_FSIZE, &size);
  }
  if (Env("VLRV2_DRIVER_READONLY_AT") == "download") {
    auto begin = form.IdHTTP1->OnWorkBegin;
    bool done = false;
    form.IdHTTP1->OnWorkBegin = [&form, begin, done](TObject* Sender, TWorkMode Mode, std::int64_t Max) mutable {
      if (!done) {
        done = true;
        Say("readonly: " + StringToUtf8(form.InstallDirectory->Text()));
        ::chmod(StringToUtf8(form.InstallDirectory->Text()).c_str(), 0555);
      }
      begin(Sender, Mode, Max);
    };
  }

  const std::string answer = Env("VLRV2_DRIVER_ANSWER");
  const std::string closeAt = Env("VLRV2_DRIVER_CLOSE_AT");
  bool closed = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    AnswerModal(form, answer);
    if (!closed && closeAt == "download" && form.ProgressBar->isVisible() && form.ProgressBar->Position() > 0 &&
        form.ProgressText->Caption() == u"Downloading...") {
      closed = true;
      Say("close: download");
      form.close();
    }
    if (!closed && closeAt == "stall" && form.FInstallRunning && !QApplication::activeModalWidget()) {
      closed = true;
      Say("close: stall");
      form.close();
    }
    if (!closed && closeAt == "wait" && form.ProgressText->Caption().starts_with(u"Installing")) {
      closed = true;
      Say("close: wait");
      form.close();
    }
  });
  watcher.start(10);

  QTimer::singleShot(0, [&] {
    QTest::keyClick(form.InstallButton, Qt::Key_Return);
    SayState(form);
    if (Env("VLRV2_DRIVER_PRESS_AGAIN") == "1") {
      QTest::keyClick(form.InstallButton, Qt::Key_Return);
      SayState(form);
    }
    // A window the sequence left behind stays open for the user; the
    // driver ends here.
    if (!application.Terminated()) application.Terminate();
  });
  form.show();
  application.Run(&form);
  Say("exit");
  MainForm = nullptr;
  return 0;
}
