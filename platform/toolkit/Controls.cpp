/*
 * Holds the helpers every control shares: a colour conversion, the guarded event call that each
 * handler goes through, a timer whose Qt timer is rebuilt whenever its enabled state or interval
 * changes, and a widget that paints one pixmap.
 */
#include "platform/toolkit/Controls.h"

#include <QPainter>
#include <QTimerEvent>

#include "platform/toolkit/Forms.h"

QColor ToQColor(TColor Color) {
  // Splits 0xRRGGBB into its three bytes, so clGray 0x808080 gives (128, 128, 128).
  return QColor(static_cast<int>((Color >> 16) & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                static_cast<int>(Color & 0xFF));
}

void CallEvent(const TNotifyEvent& Event, TObject* Sender) {
  // An unbound event does nothing.
  if (!Event) return;
  if (Application) {
    Application->Guard([&] { Event(Sender); });
    return;
  }
  try {
    Event(Sender);
  } catch (...) {
    // Without an application there is no display to show it on; Qt's
    // dispatch must not see it either way.
  }
}

// Starts ticking at once with the defaults: enabled, every 1000 ms.
TTimer::TTimer(QObject* Owner) : QObject(Owner) { Restart(); }

void TTimer::SetEnabled(bool Enabled) {
  if (FEnabled == Enabled) return;
  FEnabled = Enabled;
  Restart();
}

void TTimer::SetInterval(int Milliseconds) {
  if (FInterval == Milliseconds) return;
  FInterval = Milliseconds;
  Restart();
}

void TTimer::Restart() {
  // Any old Qt timer is killed first, so at most one id is live. An interval of zero or less
  // leaves the timer stopped.
  if (FTimerId) killTimer(FTimerId);
  FTimerId = 0;
  if (FEnabled && FInterval > 0) FTimerId = startTimer(FInterval);
}

void TTimer::timerEvent(QTimerEvent* Event) {
  if (Event->timerId() != FTimerId) return QObject::timerEvent(Event);
  CallEvent(OnTimer, this);
}

TImage::TImage(QWidget* Owner) : QWidget(Owner) {
  setFocusPolicy(Qt::NoFocus);
}

void TImage::SetPicture(const QPixmap& Picture) {
  FPicture = Picture;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (FPicture.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, FPicture);
}
