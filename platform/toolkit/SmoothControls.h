// The window's own painted controls: gradient labels, round toggle
// indicators, the bevelled button and the gliding progress bar.
#pragma once

#include <QWidget>

#include "platform/rtl/SysUtils.h"
#include "platform/toolkit/Controls.h"

class QVariantAnimation;

// Makes the fonts the window is designed with known to the toolkit (a
// Tahoma ships with the system's Windows-compatible fonts, outside the
// font configuration's search path). Safe to call more than once.
void RegisterDesignFonts();

// A font of the given family and pixel height.
QFont DesignFont(const QString& Family, int PixelSize, bool Bold = false);

// Text only, on a transparent background, filled with a vertical gradient
// from the top of the text to its bottom.
class TSmoothLabel final : public QWidget, public TObject {
public:
  explicit TSmoothLabel(QWidget* Owner);

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Caption);
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment Alignment);

  static constexpr TColor GradientTop = 0x9FE0FF;
  static constexpr TColor GradientBottom = 0x004F75;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  String FCaption;
  Qt::Alignment FAlignment = Qt::AlignCenter;
};

// A rounded indicator with a caption in its middle, used as a toggle: it
// reports clicks and leaves what they mean to its owner. Mouse only.
class TSmoothStatusIndicator final : public QWidget, public TObject {
public:
  explicit TSmoothStatusIndicator(QWidget* Owner);

  TColor Fill() const { return FFill; }
  void SetFill(TColor Fill);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Caption);

  TNotifyEvent OnClick;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  TColor FFill = clLime;
  String FCaption;
  bool FPressed = false;
};

// The grey bevelled push button. Enter and Space click it while it has
// the focus.
class TSmoothButton final : public QWidget, public TObject {
public:
  explicit TSmoothButton(QWidget* Owner);

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Caption);
  // Raises OnClick as a mouse or key click would, unless disabled.
  void Click();

  TNotifyEvent OnClick;

  static constexpr TColor FaceColor = clGray;
  static constexpr TColor DisabledCaptionColor = clSilver;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  String FCaption;
  bool FPressed = false;
};

// A bar that shows how far Position is between 0 and Maximum, never with
// any text. Position stays within 0 and Maximum; with a Maximum of 0 or
// less the bar is empty. The fill glides to each new position.
class TSmoothProgressBar final : public QWidget, public TObject {
public:
  explicit TSmoothProgressBar(QWidget* Owner);
  ~TSmoothProgressBar() override;

  double Minimum() const { return 0.0; }
  double Maximum() const { return FMaximum; }
  void SetMaximum(double Maximum);
  double Position() const { return FPosition; }
  void SetPosition(double Position);
  // The share of the track the fill stands for, 0 to 1.
  double Fraction() const;
  // The share the fill shows right now, on its way to Fraction.
  double ShownFraction() const { return FShown; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  void GlideToPosition();
  double FMaximum = 100.0;
  double FPosition = 0.0;
  double FShown = 0.0;
  double FGlow = 0.0;
  QVariantAnimation* FGlide;
};
