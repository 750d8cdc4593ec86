/*
 * Builds a folder field from a line edit with a browse button inside it. Typing, dropping a file
 * or folder, Alt+Down and the button all lead to the edit's text. SetText and the textChanged hook
 * both strip any line break. Browse runs a non-native folder dialog that starts at
 * BrowseStartFolder. An accepted choice is stored in FLastFolder, which seeds the start folder
 * later when the edit is empty. resizeEvent keeps the button's size and the edit's right text
 * margin in step.
 */
#include "platform/toolkit/DirectoryEdit.h"

#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include "platform/toolkit/Forms.h"
#include "platform/toolkit/QtText.h"

namespace {

// The first local path among dropped URLs, or empty.
QString DroppedPath(const QMimeData* Data) {
  // Non-local URLs are skipped, so a drag that carries only web links is left to the line edit's
  // own handling.
  if (!Data || !Data->hasUrls()) return {};
  for (const QUrl& url : Data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

class TDirectoryLineEdit final : public QLineEdit {
public:
  explicit TDirectoryLineEdit(TDirectoryEdit* Owner) : QLineEdit(Owner), FOwner(Owner) {}

protected:
  void keyPressEvent(QKeyEvent* Event) override {
    // Alt+Down opens the browser instead of going to the line edit. Every other key keeps the line
    // edit's behaviour.
    if (Event->key() == Qt::Key_Down && (Event->modifiers() & Qt::AltModifier)) {
      FOwner->Browse();
      return;
    }
    QLineEdit::keyPressEvent(Event);
  }

  void dragEnterEvent(QDragEnterEvent* Event) override {
    if (!DroppedPath(Event->mimeData()).isEmpty()) {
      Event->acceptProposedAction();
      return;
    }
    QLineEdit::dragEnterEvent(Event);
  }

  void dragMoveEvent(QDragMoveEvent* Event) override {
    if (!DroppedPath(Event->mimeData()).isEmpty()) {
      Event->acceptProposedAction();
      return;
    }
    QLineEdit::dragMoveEvent(Event);
  }

  void dropEvent(QDropEvent* Event) override {
    const QString path = DroppedPath(Event->mimeData());
    if (path.isEmpty()) return QLineEdit::dropEvent(Event);
    // A dropped file stands for the folder it lies in.
    const QFileInfo info(path);
    // Dropping "/tmp/a.txt" sets "/tmp"; a dropped folder sets its own absolute path.
    FOwner->SetText(TDirectoryEdit::FolderText(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    Event->acceptProposedAction();
  }

private:
  TDirectoryEdit* FOwner;
};

}  // namespace

TDirectoryEdit::TDirectoryEdit(QWidget* Owner)
    : QWidget(Owner), FEdit(new TDirectoryLineEdit(this)), FButton(new QToolButton(FEdit)) {
  FEdit->setObjectName(QStringLiteral("Edit"));
  FEdit->setAcceptDrops(true);
  setFocusProxy(FEdit);
  setFocusPolicy(Qt::StrongFocus);

  FButton->setObjectName(QStringLiteral("BrowseButton"));
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setCursor(Qt::ArrowCursor);
  FButton->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
  FButton->setAutoRaise(true);
  FButton->setToolTip(QStringLiteral("Browse"));
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { Browse(); });

  // Existing folders are suggested while typing.
  auto* completer = new QCompleter(this);
  auto* folders = new QFileSystemModel(completer);
  // Only directories and drives are listed, without "." and "..".
  folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders->setRootPath(QString());
  completer->setModel(folders);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  FEdit->setCompleter(completer);

  // The setText inside CutAtLineBreak fires textChanged again. The second pass finds no break and
  // stops, so the recursion ends after one step.
  QObject::connect(FEdit, &QLineEdit::textChanged, this, [this] { CutAtLineBreak(); });
}

String TDirectoryEdit::Text() const { return FromQString(FEdit->text()); }

void TDirectoryEdit::SetText(const String& Text) {
  FEdit->setText(ToQString(Text));
  CutAtLineBreak();
}

void TDirectoryEdit::CutAtLineBreak() {
  const QString text = FEdit->text();
  qsizetype cut = -1;
  for (qsizetype i = 0; i < text.size() && cut < 0; ++i)
    if (text[i] == u'\n' || text[i] == u'\r') cut = i;
  if (cut >= 0) FEdit->setText(text.left(cut));
}

String TDirectoryEdit::FolderText(const QString& Path) {
  // cleanPath drops a trailing "/" and keeps the root's.
  return FromQString(QDir::cleanPath(Path));
}

String TDirectoryEdit::BrowseStartFolder() const {
  String start = Text();
  if (start.empty()) start = FLastFolder.empty() ? String(1, PathDelim) : FLastFolder;
  // A text of "/no/such" that is not a directory makes the browser start at "/".
  if (!DirectoryExists(start)) start = String(1, PathDelim);
  return start;
}

void TDirectoryEdit::Browse() {
  auto browse = [this] {
    // No owner: the browser is centred on the screen, not over the window.
    QFileDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("FolderBrowser"));
    dialog.setWindowTitle(QStringLiteral("Browse for Folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(ToQString(BrowseStartFolder()));
    // Cancel or an empty selection leaves both the text and FLastFolder as they were.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      const String folder = FolderText(dialog.selectedFiles().constFirst());
      SetText(folder);
      FLastFolder = folder;
    }
    FEdit->setFocus(Qt::OtherFocusReason);
  };
  // Under Guard, an exception from the dialog is shown and does not reach Qt's dispatch.
  if (Application) Application->Guard(browse);
  else browse();
}

void TDirectoryEdit::resizeEvent(QResizeEvent*) {
  // The edit is sized first, so the button's position below uses the new width. The button is a
  // child of the edit.
  FEdit->setGeometry(rect());
  // For a control 24 pixels high, side is 20. The button sits at x = width - 22, y = 2, with a
  // 14-pixel icon, and the right text margin of 22 keeps typed text clear of it.
  const int side = std::max(0, height() - 4);
  FButton->setGeometry(FEdit->width() - side - 2, 2, side, side);
  FButton->setIconSize(QSize(side - 6, side - 6));
  FEdit->setTextMargins(0, 0, side + 2, 0);
}
