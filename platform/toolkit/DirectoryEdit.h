// A single-line edit for a folder, with a button at its right end that
// opens a folder browser.
#pragma once

#include <QWidget>

#include "platform/rtl/SysUtils.h"
#include "platform/toolkit/Controls.h"

class QLineEdit;
class QToolButton;

class TDirectoryEdit final : public QWidget, public TObject {
public:
  explicit TDirectoryEdit(QWidget* Owner);

  String Text() const;
  // A line break and everything after it never make it into the text.
  void SetText(const String& Text);

  // The folder the browser starts from: the text; if it is empty, the
  // folder last chosen, else "/"; "/" too when that is no directory.
  String BrowseStartFolder() const;
  // Shows the folder browser modally. OK puts the chosen folder (without a
  // trailing "/", the root excepted) into the text and remembers it;
  // Cancel changes nothing. The edit has the focus afterwards.
  void Browse();
  const String& LastFolder() const { return FLastFolder; }

  QLineEdit* Edit() const { return FEdit; }
  QToolButton* Button() const { return FButton; }

  // A folder path as the edit shows it: clean, no trailing "/" but "/".
  static String FolderText(const QString& Path);

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  void CutAtLineBreak();
  QLineEdit* FEdit;
  QToolButton* FButton;
  String FLastFolder;
};
