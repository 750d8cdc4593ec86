// Helpers shared by the window and toolkit tests: a temporary directory per
// test, answering modal windows from inside their loops, and a test main
// that owns the application object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/toolkit/Forms.h"
#include "tests/common/TestSupport.h"

namespace guitest {

using testsupport::TTempDir;

// Calls Answer once with the first modal window of type T that appears,
// from inside whatever loop is waiting for it. Keep the returned object
// alive until the modal call has returned.
template <class T>
std::unique_ptr<QTimer> AnswerModal(std::function<void(T*)> Answer) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QTimer* raw = timer.get();
  QObject::connect(raw, &QTimer::timeout, [raw, Answer] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* modal = dynamic_cast<T*>(window);
      if (!modal || !modal->isVisible()) continue;
      raw->stop();
      Answer(modal);
      return;
    }
  });
  timer->start();
  return timer;
}

// Dispatches events until Condition holds or a generous limit has passed;
// the result is Condition's last value.
inline bool ProcessUntil(const std::function<bool()>& Condition, int LimitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!Condition()) {
    if (clock.elapsed() > LimitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace guitest

// Every GUI test binary starts its application object once.
#define VLRV2_GUI_TEST_MAIN()                        \
  int main(int argc, char** argv) {                  \
    ::testing::InitGoogleTest(&argc, argv);          \
    GTEST_FLAG_SET(death_test_style, "threadsafe");  \
    TApplication application(argc, argv);            \
    return RUN_ALL_TESTS();                          \
  }
