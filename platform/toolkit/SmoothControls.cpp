/*
 * Paints custom-drawn controls with antialiased QPainter calls: a label whose text is filled with
 * a vertical gradient, a rounded status box that reports clicks, a bevelled push button, and a
 * progress bar whose fill glides to each new value. Clicks go through CallEvent, so an OnClick
 * that raises never reaches Qt's dispatch. The progress bar keeps the requested value (FPosition,
 * FMaximum) apart from the drawn fraction FShown. A QVariantAnimation moves FShown while FGlow
 * fades the bright edge.
 */
#include "platform/toolkit/SmoothControls.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "platform/toolkit/QtText.h"

void RegisterDesignFonts() {
  // The static flag turns every later call into a no-op, even when the first call loaded nothing.
  static bool done = false;
  if (done) return;
  done = true;
  // An installed Tahoma is used as it is. Otherwise two font files at fixed paths are tried, and a
  // missing file is simply not added.
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) return;
  for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
    QFontDatabase::addApplicationFont(QString::fromUtf8(file));
}

QFont DesignFont(const QString& Family, int PixelSize, bool Bold) {
  QFont font(Family);
  // Pixel size, not points, so the text height in pixels stays the same whatever the screen's DPI.
  font.setPixelSize(PixelSize);
  font.setBold(Bold);
  return font;
}

// ---------------------------------------------------------------------------

TSmoothLabel::TSmoothLabel(QWidget* Owner) : QWidget(Owner) {
  setFocusPolicy(Qt::NoFocus);
  // Mouse events pass through to the widget below, so a label laid over a control never takes its
  // clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TSmoothLabel::SetCaption(const String& Caption) {
  if (FCaption == Caption) return;
  FCaption = Caption;
  update();
}

void TSmoothLabel::SetAlignment(Qt::Alignment Alignment) {
  FAlignment = Alignment;
  update();
}

void TSmoothLabel::paintEvent(QPaintEvent*) {
  if (FCaption.empty()) return;
  const QString text = ToQString(FCaption);
  const QFontMetricsF metrics(font());
  const double width = metrics.horizontalAdvance(text);
  const double height = metrics.ascent() + metrics.descent();

  double x = 0;
  // For a label 200 pixels wide and 120 pixels of text, AlignHCenter gives x = 40 and AlignRight
  // gives x = 80. With no horizontal flag the text starts at the left.
  if (FAlignment & Qt::AlignHCenter) x = (this->width() - width) / 2;
  else if (FAlignment & Qt::AlignRight) x = this->width() - width;
  double top = 0;
  if (FAlignment & Qt::AlignVCenter) top = (this->height() - height) / 2;
  else if (FAlignment & Qt::AlignBottom) top = this->height() - height;

  QPainterPath path;
  // The baseline sits one ascent below top, so the glyphs start at top.
  path.addText(QPointF(x, top + metrics.ascent()), font(), text);
  const QRectF bounds = path.boundingRect();
  // The gradient spans the glyphs' own bounds, not the widget's, so GradientTop lands on the top
  // of the text whatever the alignment.
  QLinearGradient gradient(0, bounds.top(), 0, bounds.bottom());
  gradient.setColorAt(0, ToQColor(GradientTop));
  gradient.setColorAt(1, ToQColor(GradientBottom));

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, gradient);
}

// ---------------------------------------------------------------------------

TSmoothStatusIndicator::TSmoothStatusIndicator(QWidget* Owner) : QWidget(Owner) {
  setFocusPolicy(Qt::NoFocus);
  setFont(DesignFont(QStringLiteral("Tahoma"), 16, true));
}

void TSmoothStatusIndicator::SetFill(TColor Fill) {
  if (FFill == Fill) return;
  FFill = Fill;
  update();
}

void TSmoothStatusIndicator::SetCaption(const String& Caption) {
  if (FCaption == Caption) return;
  FCaption = Caption;
  update();
}

void TSmoothStatusIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1-pixel pen on pixel centres, so the border is not clipped at
  // the edges.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Rounding 16 on a box this small makes it nearly a circle.
  const double radius = std::min({16.0, box.width() / 2, box.height() / 2});
  painter.setPen(QPen(ToQColor(clGray), 1));
  painter.setBrush(ToQColor(FFill));
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(ToQColor(clBlack));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, ToQString(FCaption));
}

void TSmoothStatusIndicator::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) FPressed = true;
}

void TSmoothStatusIndicator::mouseReleaseEvent(QMouseEvent* Event) {
  // A click needs a left press and a left release inside the box. Dragging out before the release
  // cancels it.
  const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
  FPressed = false;
  if (click) CallEvent(OnClick, this);
}

// ---------------------------------------------------------------------------

TSmoothButton::TSmoothButton(QWidget* Owner) : QWidget(Owner) {
  setFocusPolicy(Qt::StrongFocus);
}

void TSmoothButton::SetCaption(const String& Caption) {
  if (FCaption == Caption) return;
  FCaption = Caption;
  update();
}

void TSmoothButton::Click() {
  // Disabled buttons ignore Click, whether it comes from the mouse, the keyboard or a direct call.
  if (!isEnabled()) return;
  CallEvent(OnClick, this);
}

void TSmoothButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor face = ToQColor(FaceColor);
  // darker(115) divides the face's brightness by 1.15.
  if (FPressed) face = face.darker(115);
  painter.setPen(QPen(face.darker(160), 1));
  painter.setBrush(face);
  painter.drawRoundedRect(box, 4, 4);

  // The bevel: white light on the upper and left edges, shade below.
  const QRectF bevel = box.adjusted(2, 2, -2, -2);
  QPainterPath light;
  light.moveTo(bevel.bottomLeft());
  light.lineTo(bevel.topLeft());
  light.lineTo(bevel.topRight());
  QPainterPath shade;
  shade.moveTo(bevel.topRight());
  shade.lineTo(bevel.bottomRight());
  shade.lineTo(bevel.bottomLeft());
  const QColor white = ToQColor(clWhite);
  painter.setBrush(Qt::NoBrush);
  // While pressed, light and shade swap, so the button looks sunk.
  painter.setPen(QPen(FPressed ? face.darker(140) : white, 2));
  painter.drawPath(light);
  painter.setPen(QPen(FPressed ? white : face.darker(140), 2));
  painter.drawPath(shade);

  QColor text = isEnabled() ? palette().color(QPalette::Active, QPalette::WindowText) : ToQColor(DisabledCaptionColor);
  painter.setPen(text);
  painter.setFont(font());
  // The caption moves one pixel right and down while pressed.
  const QRect textBox = FPressed ? rect().translated(1, 1) : rect();
  painter.drawText(textBox, Qt::AlignCenter, ToQString(FCaption));

  if (hasFocus()) {
    QPen mark(palette().color(QPalette::Active, QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(mark);
    // Antialiasing is off for the focus mark, so its dots fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawRect(rect().adjusted(5, 5, -6, -6));
  }
}

void TSmoothButton::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  FPressed = true;
  update();
}

void TSmoothButton::mouseReleaseEvent(QMouseEvent* Event) {
  const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
  FPressed = false;
  update();
  // The pressed state is cleared and a repaint is requested before Click, so a handler that opens
  // a modal dialog leaves the button drawn released.
  if (click) Click();
}

void TSmoothButton::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Auto-repeat is ignored, so holding Space clicks only once.
      if (!Event->isAutoRepeat()) Click();
      return;
    default:
      QWidget::keyPressEvent(Event);
  }
}

void TSmoothButton::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::EnabledChange) {
    // A disabled widget gets no mouse release, so the pressed look is dropped here.
    FPressed = false;
    update();
  }
  QWidget::changeEvent(Event);
}

// ---------------------------------------------------------------------------

TSmoothProgressBar::TSmoothProgressBar(QWidget* Owner) : QWidget(Owner), FGlide(new QVariantAnimation(this)) {
  setFocusPolicy(Qt::StrongFocus);
  // A glide lasts 220 ms and slows towards its end.
  FGlide->setDuration(220);
  FGlide->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(FGlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& Value) {
    FShown = Value.toDouble();
    // The glow flares while the fill moves and settles when it stops.
    const double t = FGlide->duration() > 0 ? double(FGlide->currentTime()) / FGlide->duration() : 1.0;
    // At 110 ms of 220 the glow is 0.5; it reaches 0 when the glide ends.
    FGlow = 1.0 - std::clamp(t, 0.0, 1.0);
    update();
  });
}

// FGlide has the bar as its Qt parent and is deleted with it.
TSmoothProgressBar::~TSmoothProgressBar() = default;

double TSmoothProgressBar::Fraction() const {
  // A maximum of zero or less shows an empty bar. Position 30 of maximum 120 gives 0.25.
  if (FMaximum <= 0) return 0.0;
  return std::clamp(FPosition / FMaximum, 0.0, 1.0);
}

void TSmoothProgressBar::SetMaximum(double Maximum) {
  // NaN becomes 0, and the position is pulled into the new range: with a new maximum of 50, a
  // position of 80 becomes 50.
  if (std::isnan(Maximum)) Maximum = 0;
  FMaximum = Maximum;
  FPosition = std::clamp(FPosition, 0.0, std::max(FMaximum, 0.0));
  GlideToPosition();
}

void TSmoothProgressBar::SetPosition(double Position) {
  if (std::isnan(Position)) Position = 0;
  // Negative positions become 0, and positions past the maximum become the maximum.
  FPosition = std::clamp(Position, 0.0, std::max(FMaximum, 0.0));
  GlideToPosition();
}

void TSmoothProgressBar::GlideToPosition() {
  const double target = Fraction();
  // A hidden bar, or a value that has not changed, jumps straight to the target with no glow.
  if (!isVisible() || std::abs(target - FShown) < 1e-9) {
    FGlide->stop();
    FShown = target;
    FGlow = 0;
    update();
    return;
  }
  // Downloads move the bar every few milliseconds: restarting the glide each
  // time would hold the fill at its start, so a running glide only gets its
  // new end.
  if (FGlide->state() == QAbstractAnimation::Running) {
    FGlide->setEndValue(target);
    return;
  }
  // A new glide starts from what is drawn now, not from the last target.
  FGlide->setStartValue(FShown);
  FGlide->setEndValue(target);
  FGlide->start();
}

void TSmoothProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(ToQColor(clSilver), 1));
  painter.setBrush(ToQColor(0xAFD2FF));
  painter.drawRoundedRect(track, 3, 3);

  const QRectF inner = track.adjusted(1.5, 1.5, -1.5, -1.5);
  // At FShown 0.25 and an inner track 200 pixels wide, the fill is 50 pixels. Under one pixel,
  // only the track is drawn.
  const double width = inner.width() * std::clamp(FShown, 0.0, 1.0);
  if (width < 1.0) return;
  const QRectF fill(inner.left(), inner.top(), width, inner.height());
  painter.setPen(QPen(ToQColor(0xADD1FF), 1));
  painter.setBrush(ToQColor(clLime));
  painter.drawRoundedRect(fill, 2, 2);

  // Glow: a soft sheen on the upper half, brighter at the leading edge
  // while the fill glides.
  QLinearGradient sheen(0, fill.top(), 0, fill.bottom());
  sheen.setColorAt(0, QColor(255, 255, 255, 150));
  sheen.setColorAt(0.5, QColor(255, 255, 255, 40));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(sheen);
  painter.drawRoundedRect(fill.adjusted(1, 1, -1, -1), 2, 2);
  if (FGlow > 0) {
    // The bright edge covers the last 24 pixels, or the whole fill when it is narrower. Its alpha
    // is 200 times FGlow.
    const double reach = std::min(24.0, fill.width());
    QLinearGradient edge(fill.right() - reach, 0, fill.right(), 0);
    edge.setColorAt(0, QColor(255, 255, 255, 0));
    edge.setColorAt(1, QColor(255, 255, 255, static_cast<int>(200 * FGlow)));
    painter.setBrush(edge);
    painter.drawRect(QRectF(fill.right() - reach, fill.top(), reach, fill.height()));
  }
}
