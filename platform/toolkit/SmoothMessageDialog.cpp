/*
 * Shows a modal question as a top-level panel: a caption strip above a centred row of painted
 * buttons, whose size is recomputed by LayOut each time the caption or the button set changes. The
 * buttons never take the keyboard focus; the dialog keeps a focus index that each button reads
 * when it paints. Mouse clicks and the Enter, Return and Space keys all go through Press, which
 * records an answer only while Execute is running. Execute pumps events until Press, a close or
 * the end of the program sets FResult away from mrNone.
 */
#include "platform/toolkit/SmoothMessageDialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "platform/toolkit/Forms.h"
#include "platform/toolkit/QtText.h"
#include "platform/toolkit/SmoothControls.h"

// One button of the row. The dialog keeps the keyboard focus itself and
// tells each button whether it is the focused one.
class TSmoothDialogButton final : public QWidget {
public:
  // Index is the button's place in the owner's row; it is compared with FocusIndex when painting
  // and passed back to Press.
  TSmoothDialogButton(TSmoothMessageDialog* Owner, int Index, const String& Caption,
                      const TSmoothDialogButtonColors& Colors)
      : QWidget(Owner), FOwner(Owner), FIndex(Index), FCaption(Caption), FColors(Colors) {
    // NoFocus leaves the keys with the dialog, whose event and keyPressEvent handle them; WA_Hover
    // repaints on enter and leave so the hover face follows the mouse.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFont(DesignFont(QStringLiteral("Tahoma"), 11));
    setAccessibleName(ToQString(Caption));
  }

  const String& Caption() const { return FCaption; }

protected:
  void paintEvent(QPaintEvent*) override {
    // The face is chosen by priority: pressed, then hovered, then focused, then the plain colour.
    TColor face = FColors.Color;
    if (FPressed) face = FColors.Down;
    else if (underMouse()) face = FColors.Hover;
    else if (FOwner->FocusIndex() == FIndex) face = FColors.Focus;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on whole pixels inside the widget instead of
    // across its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    painter.setBrush(ToQColor(face));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(ToQColor(clBlack));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, ToQString(FCaption));
    // A stroked QRect covers one pixel more than its size, so the extra pixel on the right and
    // bottom keeps the dotted frame 4 px in from every edge.
    if (FOwner->FocusIndex() == FIndex) {
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(QPen(ToQColor(clBlack), 1, Qt::DotLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect().adjusted(4, 4, -5, -5));
    }
  }
  void mousePressEvent(QMouseEvent* Event) override {
    if (Event->button() != Qt::LeftButton) return;
    FPressed = true;
    // A press moves the focus even when the release later lands outside and no click follows.
    FOwner->SetFocusIndex(FIndex);
    update();
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    // This counts as a click only if the press started on this button and the release is inside
    // it; dragging off cancels.
    const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    FPressed = false;
    update();
    // Press is called last because setting the result ends the wait in Execute, which then hides
    // the dialog.
    if (click) FOwner->Press(FIndex);
  }

private:
  TSmoothMessageDialog* FOwner;
  int FIndex;
  String FCaption;
  TSmoothDialogButtonColors FColors;
  bool FPressed = false;
};

// The dialog is its own window and blocks every other window while shown; it stays hidden until
// Execute.
TSmoothMessageDialog::TSmoothMessageDialog(QWidget* Owner) : QWidget(Owner, Qt::Dialog) {
  setFocusPolicy(Qt::StrongFocus);
  setWindowModality(Qt::ApplicationModal);
  setFont(DesignFont(QStringLiteral("Tahoma"), 21));
  hide();
}

TSmoothMessageDialog::~TSmoothMessageDialog() = default;

void TSmoothMessageDialog::SetCaption(const String& Caption) {
  FCaption = Caption;
  LayOut();
  update();
}

void TSmoothMessageDialog::AddButton(const String& Caption, TModalResult Result,
                                     const TSmoothDialogButtonColors& Colors) {
  // The new button's index is the count before it is added, so it matches its result's position in
  // FResults.
  auto* button = new TSmoothDialogButton(this, ButtonCount(), Caption, Colors);
  button->setObjectName(ToQString(Caption) + QStringLiteral("Button"));
  FButtons.push_back(button);
  FResults.push_back(Result);
  LayOut();
}

QWidget* TSmoothMessageDialog::Button(int Index) const {
  return Index >= 0 && Index < ButtonCount() ? FButtons[static_cast<std::size_t>(Index)] : nullptr;
}

void TSmoothMessageDialog::LayOut() {
  const QFontMetrics metrics(font());
  const int count = ButtonCount();
  // With two buttons the row is 2*75 + 5 = 155 px and the dialog is at least 175 px wide and
  // always 50+10+50+10 = 120 px tall; at 175 px the row starts at (175-155)/2 = 10.
  const int row = count * ButtonWidth + std::max(0, count - 1) * ButtonSpacing;
  const int width = std::max(metrics.horizontalAdvance(ToQString(FCaption)) + 4 * Margin, row + 2 * Margin);
  setFixedSize(width, CaptionHeight + Margin + ButtonHeight + Margin);
  int left = (width - row) / 2;
  for (auto* button : FButtons) {
    button->setGeometry(left, CaptionHeight + Margin, ButtonWidth, ButtonHeight);
    left += ButtonWidth + ButtonSpacing;
  }
}

void TSmoothMessageDialog::SetFocusIndex(int Index) {
  if (ButtonCount() == 0) return;
  // The index wraps around: with two buttons, -1 becomes 1 and 2 becomes 0. With no buttons it
  // stays as it was.
  FFocusIndex = ((Index % ButtonCount()) + ButtonCount()) % ButtonCount();
  for (auto* button : FButtons) button->update();
}

void TSmoothMessageDialog::Press(int Index) {
  // A press outside Execute, or with an index out of range, changes nothing.
  if (Index < 0 || Index >= ButtonCount() || !FExecuting) return;
  FResult = FResults[static_cast<std::size_t>(Index)];
}

TModalResult TSmoothMessageDialog::Execute() {
  // A nested call made from inside the running wait returns mrCancel without showing anything.
  if (FExecuting) return mrCancel;
  FExecuting = true;
  // FResult is reset so that the answer to an earlier question does not end this wait at once.
  FResult = mrNone;
  SetFocusIndex(0);
  setWindowTitle(Application ? ToQString(Application->Title()) : QString());

  // Centred over the owner's window, or the screen without one.
  QRect area;
  // If there is neither a visible owner nor a screen, the area stays invalid and the dialog keeps
  // its position.
  if (QWidget* owner = parentWidget(); owner && owner->isVisible()) area = owner->window()->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));

  show();
  raise();
  activateWindow();
  // The focus goes to the dialog itself, since the buttons refuse it.
  setFocus(Qt::ActiveWindowFocusReason);
  while (FResult == mrNone) {
    // Hidden by someone else counts as closed: nothing could answer it.
    if ((Application && Application->Terminated()) || !isVisible()) FResult = mrCancel;
    else QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // The dialog is hidden again on every way out of the wait.
  hide();
  FExecuting = false;
  return FResult;
}

// QWidget::event uses Tab to move the focus before keyPressEvent is ever called, so Tab has to be
// caught here.
bool TSmoothMessageDialog::event(QEvent* Event) {
  // Tab walks the row like the arrows instead of leaving the dialog.
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      SetFocusIndex(FFocusIndex + (key->key() == Qt::Key_Tab ? 1 : -1));
      return true;
    }
  }
  return QWidget::event(Event);
}

void TSmoothMessageDialog::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // The arrow keys wrap around the row through SetFocusIndex.
      SetFocusIndex(FFocusIndex - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      SetFocusIndex(FFocusIndex + 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Press(FFocusIndex);
      break;
    case Qt::Key_Escape:
      // Deliberately no answer: the question must be answered.
      break;
    default:
      // Any other key goes to the base handler, which ignores it and passes it on to the parent.
      QWidget::keyPressEvent(Event);
      return;
  }
  // Handled keys are accepted, Escape included, so they go no further.
  Event->accept();
}

void TSmoothMessageDialog::closeEvent(QCloseEvent* Event) {
  // A close during Execute answers mrCancel unless a button has already answered; the close is
  // always accepted.
  if (FExecuting && FResult == mrNone) FResult = mrCancel;
  Event->accept();
}

void TSmoothMessageDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // White is painted first so that the corners outside the rounded panel, and the translucent
  // gradient above it, show white.
  painter.fillRect(rect(), Qt::white);

  const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(panel, 5, 5);
  QLinearGradient body(0, panel.top(), 0, panel.bottom());
  body.setColorAt(0, QColor(0xDA, 0xE5, 0xF3, 240));
  body.setColorAt(1, QColor(0xD0, 0xDE, 0xF0, 220));
  painter.fillPath(shape, body);

  painter.save();
  // Clipping to the rounded shape keeps the highlight strips out of the corners; restore removes
  // the clip again before the border is drawn.
  painter.setClipPath(shape);
  const QRectF caption(panel.left(), panel.top(), panel.width(), CaptionHeight);
  QLinearGradient fadeOut(0, caption.top(), 0, caption.bottom());
  fadeOut.setColorAt(0, QColor(255, 255, 255, 100));
  fadeOut.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillRect(caption, fadeOut);
  // The button area runs from the bottom of the caption strip to the bottom of the panel.
  const QRectF buttons(panel.left(), caption.bottom(), panel.width(), panel.bottom() - caption.bottom());
  QLinearGradient fadeIn(0, buttons.top(), 0, buttons.bottom());
  fadeIn.setColorAt(0, QColor(255, 255, 255, 0));
  fadeIn.setColorAt(1, QColor(255, 255, 255, 100));
  painter.fillRect(buttons, fadeIn);
  painter.restore();

  painter.setPen(QPen(ToQColor(clBlack), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);

  painter.setFont(font());
  painter.drawText(caption, Qt::AlignCenter, ToQString(FCaption));
}
