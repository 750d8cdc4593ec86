// Runs the setup's window on the offscreen platform, presses Install once and
// watches the window while the sequence runs, with a short timer whose ticks
// only arrive when the window processes events:
//   - the time from the press to "Done !", and when each stage began;
//   - the longest gap between two ticks (the window's longest stall), with
//     the stage captions on either side of it;
//   - the process's processor time while the runtime installer runs
//     (Timer1 is on exactly then).
// Results go to the report file as "key value" lines.
//
//   VLRV2_BENCH_REPORT   report file (required)
//   VLRV2_BENCH_TICK_MS  the watching timer's period (default 5)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/toolkit/Forms.h"
#include "platform/toolkit/QtText.h"
#include "setup/vlrv2SetupMainformUnit.h"

namespace {

using TClock = std::chrono::steady_clock;

std::string Env(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The stage as the window shows it: the status caption without the dots the
// wait adds, or "Done !".
std::string Stage(TMainForm& Form) {
  if (Form.InstallButton->Caption() == u"Done !") return "Done !";
  std::string caption = StringToUtf8(Form.ProgressText->Caption());
  while (caption.size() > 1 && caption.back() == '.' && caption.rfind("Installing", 0) == 0) caption.pop_back();
  return caption;
}

struct TGap {
  double Ms;
  std::string From, To;
};

}  // namespace

int main(int argc, char** argv) {
  // The driver really installs into HOME: never a real user's home.
  const std::string tempPrefix = (std::filesystem::temp_directory_path() / "vlrv2test-").string();
  if (Env("HOME").rfind(tempPrefix, 0) != 0) {
    std::fprintf(stderr, "install_bench_driver: HOME must be a fresh directory under %s\n", tempPrefix.c_str());
    return 3;
  }
  std::ofstream report(Env("VLRV2_BENCH_REPORT"), std::ios::trunc);
  const int tickMs = Env("VLRV2_BENCH_TICK_MS").empty() ? 5 : std::max(1, std::atoi(Env("VLRV2_BENCH_TICK_MS").c_str()));

  TApplication application(argc, argv);
  application.Initialize();
  TMainForm form;
  MainForm = &form;
  application.Guard([&] { form.FormCreate(); });

  TClock::time_point press, lastTick;
  std::string lastStage;
  // Seconds after the press at the first and the last tick of each stage.
  std::map<std::string, std::pair<double, double>> stageTicks;
  std::vector<TGap> gaps;
  std::vector<std::string> messages;
  bool waiting = false;
  double waitCpuStart = 0, waitCpuEnd = 0;
  TClock::time_point waitStart, waitEnd;

  auto observe = [&] {
    const auto now = TClock::now();
    const std::string stage = Stage(form);
    gaps.push_back({std::chrono::duration<double, std::milli>(now - lastTick).count(), lastStage, stage});
    const double sincePress = std::chrono::duration<double>(now - press).count();
    if (!stageTicks.count(stage)) stageTicks[stage].first = sincePress;
    stageTicks[stage].second = sincePress;
    lastTick = now;
    lastStage = stage;
    // Timer1 runs exactly while the setup waits for the installer.
    if (form.Timer1->Enabled()) {
      const double cpu = CpuSeconds();
      if (!waiting) {
        waiting = true;
        waitCpuStart = cpu;
        waitStart = now;
      }
      waitCpuEnd = cpu;
      waitEnd = now;
    }
  };

  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    // A run that never ends would stall the whole benchmark.
    if (TClock::now() - press > std::chrono::minutes(5)) {
      report << "message the installation did not end within five minutes\n";
      report.flush();
      std::_Exit(4);
    }
    // A message box would wait for an answer: note it and take it away.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      messages.push_back(box->text().toStdString());
      box->accept();
    } else if (QApplication::activeModalWidget()) {
      messages.push_back("unexpected dialog");
      QApplication::activeModalWidget()->close();
    }
    observe();
  });

  QTimer::singleShot(0, [&] {
    press = lastTick = TClock::now();
    lastStage = "press";
    ticks.start(tickMs);
    QTest::keyClick(form.InstallButton, Qt::Key_Return);
    observe();
    ticks.stop();
    const double total = std::chrono::duration<double>(TClock::now() - press).count();

    report << "total_s " << total << '\n';
    std::sort(gaps.begin(), gaps.end(), [](const TGap& A, const TGap& B) { return A.Ms > B.Ms; });
    report << "ticks " << gaps.size() << '\n';
    for (std::size_t i = 0; i < std::min<std::size_t>(3, gaps.size()); ++i)
      report << "gap_ms " << gaps[i].Ms << ' ' << gaps[i].From << " -> " << gaps[i].To << '\n';
    for (const auto& [stage, span] : stageTicks)
      report << "stage_s " << span.first << ' ' << span.second << ' ' << stage << '\n';
    if (waiting) {
      report << "wait_wall_s " << std::chrono::duration<double>(waitEnd - waitStart).count() << '\n';
      report << "wait_cpu_s " << waitCpuEnd - waitCpuStart << '\n';
    }
    for (const std::string& message : messages) report << "message " << message << '\n';
    report << "caption " << StringToUtf8(form.InstallButton->Caption()) << '\n';
    report.flush();
    application.Terminate();
  });
  form.show();
  application.Run(&form);
  MainForm = nullptr;
  return 0;
}
