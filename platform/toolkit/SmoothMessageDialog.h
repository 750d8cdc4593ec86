// A modal question with a row of buttons, drawn as a rounded gradient panel.
#pragma once

#include <vector>

#include <QWidget>

#include "platform/rtl/SysUtils.h"
#include "platform/toolkit/Controls.h"

class TSmoothDialogButton;

struct TSmoothDialogButtonColors {
  TColor Color;
  TColor Down;
  TColor Focus;
  TColor Hover;
};

class TSmoothMessageDialog final : public QWidget, public TObject {
public:
  // Owner is the window the dialog is centred over and blocks while open.
  explicit TSmoothMessageDialog(QWidget* Owner);
  ~TSmoothMessageDialog() override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Caption);
  // Buttons in row order, left to right.
  void AddButton(const String& Caption, TModalResult Result, const TSmoothDialogButtonColors& Colors);
  int ButtonCount() const { return static_cast<int>(FButtons.size()); }
  QWidget* Button(int Index) const;
  int FocusIndex() const { return FFocusIndex; }
  bool Executing() const { return FExecuting; }

  // Shows the dialog and waits for an answer: the pressed button's result,
  // or mrCancel when the dialog is closed or the end of the program is
  // requested meanwhile. Focus starts on the first button.
  TModalResult Execute();

  // Presses the button at Index, as a click or Enter would.
  void Press(int Index);
  void SetFocusIndex(int Index);

  static constexpr int CaptionHeight = 50;
  static constexpr int ButtonWidth = 75;
  static constexpr int ButtonHeight = 50;
  static constexpr int ButtonSpacing = 5;
  static constexpr int Margin = 10;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool event(QEvent* Event) override;

private:
  void LayOut();
  String FCaption;
  std::vector<TSmoothDialogButton*> FButtons;
  std::vector<TModalResult> FResults;
  int FFocusIndex = 0;
  TModalResult FResult = mrNone;
  bool FExecuting = false;
};
