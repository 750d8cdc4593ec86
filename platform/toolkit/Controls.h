// Pieces every control of the toolkit shares: colours, events, modal
// results, the timer and the picture.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPixmap>
#include <QWidget>

#include "platform/rtl/SysUtils.h"

// A colour as 0xRRGGBB.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0xFF0000;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;

QColor ToQColor(TColor Color);

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Runs Event (when bound) under the application's error display: a handler
// may raise, but the exception must never travel through Qt's dispatch.
void CallEvent(const TNotifyEvent& Event, TObject* Sender);

// A timer that ticks while enabled; ticks arrive only while events are
// dispatched.
class TTimer final : public QObject, public TObject {
public:
  explicit TTimer(QObject* Owner);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  int Interval() const { return FInterval; }
  void SetInterval(int Milliseconds);

  TNotifyEvent OnTimer;

protected:
  void timerEvent(QTimerEvent* Event) override;

private:
  void Restart();
  bool FEnabled = true;
  int FInterval = 1000;
  int FTimerId = 0;
};

// A picture drawn at its natural size from the box's top-left corner.
class TImage final : public QWidget, public TObject {
public:
  explicit TImage(QWidget* Owner);
  const QPixmap& Picture() const { return FPicture; }
  void SetPicture(const QPixmap& Picture);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QPixmap FPicture;
};
