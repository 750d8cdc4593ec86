// The toolkit layer: error display, controls, message dialog, directory edit.
#include <QClipboard>
#include <QCompleter>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <fstream>
#include <stdexcept>

#include "GuiTestSupport.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/DirectoryEdit.h"
#include "platform/toolkit/Forms.h"
#include "platform/toolkit/QtText.h"
#include "platform/toolkit/SmoothControls.h"
#include "platform/toolkit/SmoothMessageDialog.h"

using guitest::AnswerModal;
using guitest::ProcessUntil;
using guitest::TTempDir;

namespace {

// Shorthand conversions between UTF-8, String and QString, used by the table-driven cases.
String S(const std::string& Text) { return Utf8ToString(Text); }
std::string U8(const String& Text) { return StringToUtf8(Text); }
QString Q(const std::filesystem::path& Path) { return QString::fromStdString(Path.string()); }

// ---------------------------------------------------------------------------
// Application title and error text

TEST(TitleFromExeNameTest, FileNameUpToFirstDotWithTailLowered) {
  const struct {
    const char* ExeName;
    const char* Title;
  } cases[] = {
      {"/opt/setup/VLRv2Setup.exe", "Vlrv2setup"},
      {"/usr/bin/vlrv2setup", "Vlrv2setup"},
      {"/home/ann/Downloads/SETUP.tar.gz", "Setup"},
      {"/dir.with.dots/ABC", "Abc"},
      {"/x/aBCD.", "Abcd"},
      {"/x/q", "Q"},
      {"/x/.hidden", ""},
      {"/x/äÖÜ.bin", "Äöü"},
  };
  // The title is the file name up to its first dot, with the first letter uppercased and the rest
  // lowercased. Dots in directory names are ignored, a leading dot leaves an empty title, and
  // non-ASCII letters change case as well.
  for (const auto& c : cases) EXPECT_EQ(U8(TitleFromExeName(S(c.ExeName))), c.Title) << c.ExeName;
}

// Builds an exception chain from a list given outermost first, walking it backwards so the last
// message becomes the innermost. For example, {"Outer", "Inner"} creates Inner with no inner
// exception, then Outer wrapping it, and returns Outer.
std::shared_ptr<const Exception> Chain(std::initializer_list<const char*> Messages) {
  std::shared_ptr<const Exception> inner;
  std::vector<const char*> list(Messages);
  for (auto it = list.rbegin(); it != list.rend(); ++it) inner = std::make_shared<Exception>(S(*it), inner);
  return inner;
}

TEST(ErrorDisplayTextTest, InnermostNonEmptyMessageWithFullStopRule) {
  const struct {
    std::initializer_list<const char*> Chain;  // outermost first
    const char* Shown;
  } cases[] = {
      {{"Disk full"}, "Disk full."},
      {{"Done."}, "Done."},
      {{"Overwrite ?"}, "Overwrite ?."},
      {{"Stop!"}, "Stop!"},
      {{"(code 5)"}, "(code 5)"},
      {{"ends in a space "}, "ends in a space "},
      {{"comma,"}, "comma,"},
      {{"dash-"}, "dash-"},
      {{"slash/"}, "slash/."},
      {{"error 404"}, "error 404."},
      {{"café"}, "café."},
      {{""}, ""},
      {{"Outer", "Inner"}, "Inner."},
      {{"Outer", ""}, "Outer."},
      {{"Outer", "Middle", ""}, "Middle."},
      {{"Outer", "", "Deepest."}, "Deepest."},
      {{"", ""}, ""},
  };
  // The message shown is the innermost non-empty one. A full stop is added unless the text ends in
  // a full stop, "!", ")", a space, a comma or a dash, so "?" and "/" still get one. An empty
  // message stays empty.
  for (const auto& c : cases) {
    const auto error = Chain(c.Chain);
    EXPECT_EQ(U8(ErrorDisplayText(*error)), c.Shown) << *c.Chain.begin();
  }
  // A plain std::exception is formatted by the same rule.
  EXPECT_EQ(U8(ErrorDisplayText(std::runtime_error("plain"))), "plain.");
}

// What the recorder saw of one message box.
struct TShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Closes every message box the display shows and records it.
class TBoxRecorder {
public:
  // Polls every 5 ms, so boxes shown from inside a modal loop are still seen, recorded and
  // accepted. Their order in Boxes is the order in which they appeared.
  TBoxRecorder() : FTimer(std::make_unique<QTimer>()) {
    FTimer->setInterval(5);
    // The timer is owned by the recorder, so it stops being able to fire once the recorder, and
    // the this it captures, are destroyed.
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
          Boxes.push_back({box->windowTitle(), box->text(), box->icon()});
          box->accept();
        }
    });
    FTimer->start();
  }
  std::vector<TShownBox> Boxes;

private:
  std::unique_ptr<QTimer> FTimer;
};

TEST(ErrorDisplayTest, GuardShowsTheMessageAndTheProgramGoesOn) {
  TBoxRecorder recorder;
  bool restRan = false;
  Application->Guard([&] {
    // The inner exceptions carry only empty messages, so the outer text is the one shown, with a
    // full stop added.
    throw Exception(u"Cannot create file \"/ro/x\". Permission denied", Chain({"", ""}));
    // Never reached: Guard catches the exception, but the rest of the callable is not resumed.
    restRan = true;
  });
  EXPECT_FALSE(restRan);
  ASSERT_EQ(recorder.Boxes.size(), 1u);
  EXPECT_EQ(recorder.Boxes[0].Text, "Cannot create file \"/ro/x\". Permission denied.");
  // The box title is the application title, and its icon marks it as an error.
  EXPECT_EQ(recorder.Boxes[0].Title, ToQString(Application->Title()));
  EXPECT_EQ(recorder.Boxes[0].Icon, QMessageBox::Critical);
  // Showing an error does not request the end of the program.
  EXPECT_FALSE(Application->Terminated());

  // An abort is silent; an empty message still gives a box.
  Application->Guard([] { throw EAbort(u"quiet"); });
  // The EAbort added no box, so the count is still 1.
  EXPECT_EQ(recorder.Boxes.size(), 1u);
  Application->Guard([] { throw Exception(u""); });
  ASSERT_EQ(recorder.Boxes.size(), 2u);
  EXPECT_EQ(recorder.Boxes[1].Text, "");
}

TEST(ErrorDisplayTest, CancelsMouseCapture) {
  TBoxRecorder recorder;
  QWidget window;
  window.show();
  window.grabMouse();
  // Makes sure the grab really took effect, so the check below is meaningful.
  ASSERT_EQ(QWidget::mouseGrabber(), &window);
  Application->Guard([] { throw Exception(u"x"); });
  // After the error display, no widget holds the mouse grab.
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(ErrorDisplayTest, HandlerErrorInAControlIsShownNotPropagated) {
  TBoxRecorder recorder;
  QWidget window;
  auto* button = new TSmoothButton(&window);
  button->setGeometry(0, 0, 100, 40);
  // The exception is thrown from inside Qt's event delivery.
  button->OnClick = [](TObject*) { throw Exception(u"from a click"); };
  window.show();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(recorder.Boxes.size(), 1u);
  // The control caught the exception and showed it through the same display, with the usual full
  // stop added.
  EXPECT_EQ(recorder.Boxes[0].Text, "from a click.");
}

// ---------------------------------------------------------------------------
// Controls

TEST(SmoothButtonTest, ClicksByMouseEnterAndSpaceUnlessDisabled) {
  QWidget window;
  auto* button = new TSmoothButton(&window);
  button->setGeometry(10, 10, 175, 73);
  int clicks = 0;
  TObject* sender = nullptr;
  button->OnClick = [&](TObject* Sender) {
    ++clicks;
    sender = Sender;
  };
  window.show();
  EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, static_cast<TObject*>(button));
  // Return, Enter and Space each click once, taking the count from 1 to 4.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(button, key);
  EXPECT_EQ(clicks, 4);
  // A key other than those three adds no click; the count checked at 739 also covers this.
  QTest::keyClick(button, Qt::Key_A);
  // A press that ends outside the button is no click.
  QTest::mousePress(button, Qt::LeftButton);
  // Release happens outside the button's 175 by 73 box.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_EQ(clicks, 4);

  button->setEnabled(false);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(button, Qt::Key_Return);
  // Even a programmatic Click does nothing while the button is disabled.
  button->Click();
  EXPECT_EQ(clicks, 4);
}

TEST(SmoothButtonTest, DisabledCaptionIsSilver) {
  QWidget window;
  // An empty style sheet, so the colours counted come from the button's own painting.
  window.setStyleSheet({});
  auto* button = new TSmoothButton(&window);
  button->setGeometry(0, 0, 175, 73);
  button->setFont(DesignFont("Tahoma", 37));
  button->SetCaption(u"Install");
  window.show();
  // Counts the pixels of the grabbed button that exactly match the given colour.
  auto count = [&](QColor Colour) {
    const QImage image = button->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == Colour;
    return n;
  };
  const QColor silver(0xC0, 0xC0, 0xC0);
  const int enabledSilver = count(silver);
  button->setEnabled(false);
  // Disabling adds more than 50 silver pixels, which come from the caption being drawn in silver.
  EXPECT_GT(count(silver), enabledSilver + 50);
  // While disabled, the face is drawn mostly in mid grey.
  EXPECT_EQ(count(QColor(0x80, 0x80, 0x80)) > 1000, true) << "grey face";
}

TEST(SmoothStatusIndicatorTest, ClickedByMouseOnlyAndNeverFocused) {
  QWidget window;
  auto* indicator = new TSmoothStatusIndicator(&window);
  indicator->setGeometry(0, 0, 31, 33);
  indicator->SetCaption(u"V");
  TObject* sender = nullptr;
  int clicks = 0;
  indicator->OnClick = [&](TObject* Sender) {
    sender = Sender;
    ++clicks;
  };
  window.show();
  EXPECT_EQ(indicator->focusPolicy(), Qt::NoFocus);
  // The indicator takes no focus and ignores the keyboard; only the mouse clicks it.
  QTest::keyClick(indicator, Qt::Key_Space);
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(indicator, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, static_cast<TObject*>(indicator));
  // The indicator itself does not change; its owner decides.
  EXPECT_EQ(indicator->Fill(), clLime);
  EXPECT_EQ(indicator->Caption(), u"V");
}

TEST(SmoothLabelTest, GradientTextOnTransparentGround) {
  TSmoothLabel label(nullptr);
  label.resize(617, 81);
  label.setFont(DesignFont("Tahoma", 64));
  label.SetCaption(u"Velloria");
  // Rendering into a fully transparent image shows which pixels the label really paints.
  QImage image(label.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  label.render(&image, {}, {}, QWidget::DrawChildren);
  // The corners stay transparent, so no background is drawn.
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(image.pixelColor(616, 80).alpha(), 0);
  // Text rows: the upper ones are light blue, the lower ones dark blue.
  int first = -1, last = -1;
  // Finds the first and last rows that contain fully opaque text pixels.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).alpha() == 255) {
        if (first < 0) first = y;
        last = y;
      }
  ASSERT_GE(first, 0);
  auto brightest = [&](int y) {
    int best = 0;
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).alpha() == 255) best = std::max(best, image.pixelColor(x, y).lightness());
    return best;
  };
  // One row inside each edge is compared; the top must be more than 60 lightness levels brighter
  // than the bottom.
  EXPECT_GT(brightest(first + 1), brightest(last - 1) + 60);
  EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
}

TEST(SmoothProgressBarTest, PositionStaysWithinZeroAndMaximum) {
  const struct {
    double Maximum, Position, Kept, Fraction;
  } cases[] = {
      {100, 0, 0, 0},        {100, 40, 40, 0.4},   {1000, 250, 250, 0.25}, {1000, 1000, 1000, 1},
      {1000, 1500, 1000, 1}, {100, -5, 0, 0},      {0, 500, 0, 0},         {-10, 5, 0, 0},
      {9007199254740992.0, 4503599627370496.0, 4503599627370496.0, 0.5},
  };
  TSmoothProgressBar bar(nullptr);
  for (const auto& c : cases) {
    bar.SetMaximum(c.Maximum);
    bar.SetPosition(c.Position);
    EXPECT_EQ(bar.Minimum(), 0);
    EXPECT_EQ(bar.Maximum(), c.Maximum);
    EXPECT_EQ(bar.Position(), c.Kept) << c.Maximum << " " << c.Position;
    EXPECT_DOUBLE_EQ(bar.Fraction(), c.Fraction) << c.Maximum << " " << c.Position;
  }
  // A lower maximum pulls the position down with it.
  bar.SetMaximum(100);
  bar.SetPosition(80);
  bar.SetMaximum(50);
  // Position 80 is clamped down to the new maximum of 50.
  EXPECT_EQ(bar.Position(), 50);
}

TEST(SmoothProgressBarTest, FillGlidesToThePositionAndNoTextIsDrawn) {
  QWidget window;
  auto* bar = new TSmoothProgressBar(&window);
  bar->setGeometry(0, 0, 281, 19);
  window.show();
  bar->SetMaximum(100);
  bar->SetPosition(60);
  // The drawn fraction lags behind the target right after SetPosition.
  EXPECT_LT(bar->ShownFraction(), 0.6);
  // The animation must land exactly on the target, since the comparison is an exact equality.
  ASSERT_TRUE(ProcessUntil([&] { return bar->ShownFraction() == 0.6; }));
  bar->SetPosition(100);
  ASSERT_TRUE(ProcessUntil([&] { return bar->ShownFraction() == 1.0; }));
  const QImage full = bar->grab().toImage();
  // A pixel near the middle of the 281 by 19 bar, which is filled when the bar is full.
  const QColor lime = full.pixelColor(140, 9);
  EXPECT_GT(lime.green(), 200);
  EXPECT_LT(lime.red(), 130);
  // Nothing dark anywhere: a number or percentage would show as dark text.
  for (double position : {0.0, 50.0, 100.0}) {
    bar->SetPosition(position);
    ASSERT_TRUE(ProcessUntil([&] { return bar->ShownFraction() == bar->Fraction(); }));
    const QImage image = bar->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Any pixel with all three channels below 120 counts as dark.
        ASSERT_FALSE(c.red() < 120 && c.green() < 120 && c.blue() < 120) << position << " at " << x << "," << y;
      }
  }
}

TEST(TimerTest, EnabledStateAndInterval) {
  TTimer timer(nullptr);
  // A new timer starts out enabled.
  EXPECT_TRUE(timer.Enabled());
  timer.SetEnabled(false);
  timer.SetInterval(5);
  int ticks = 0;
  timer.OnTimer = [&](TObject* Sender) {
    // The sender is the timer itself.
    EXPECT_EQ(Sender, static_cast<TObject*>(&timer));
    ++ticks;
  };
  // A disabled timer does not fire even when it is well past its 5 ms interval.
  QTest::qWait(30);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(ProcessUntil([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  const int stopped = ticks;
  QTest::qWait(30);
  // No tick arrives after the timer is disabled.
  EXPECT_EQ(ticks, stopped);
}

// ---------------------------------------------------------------------------
// Message dialog

class MessageDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The owner has the main window's fixed size, so the dialog is centred as it is in the
    // product.
    Owner.setFixedSize(770, 460);
    Owner.show();
    // The owner takes ownership of the dialog as its parent.
    Dialog = new TSmoothMessageDialog(&Owner);
    Dialog->SetCaption(u"Directory exists.  Overwrite files ?");
    // Each button has a result and four colours; No is added first and becomes index 0.
    Dialog->AddButton(u"No", mrNo, {0xFFFFFF, 0xE4E4E4, 0xF2F2F2, 0xFAF9F5});
    Dialog->AddButton(u"Yes", mrYes, {0xDAE5F3, 0xD0DEF0, 0xDEE8F4, 0xFAF9F5});
  }
  QWidget Owner;
  TSmoothMessageDialog* Dialog = nullptr;
};

TEST_F(MessageDialogTest, KeysMoveTheFocusWithWrapAndPress) {
  const struct {
    std::vector<Qt::Key> Keys;
    TModalResult Answer;
  } cases[] = {
      {{Qt::Key_Return}, mrNo},
      {{Qt::Key_Space}, mrNo},
      {{Qt::Key_Right, Qt::Key_Return}, mrYes},
      {{Qt::Key_Down, Qt::Key_Enter}, mrYes},
      {{Qt::Key_Left, Qt::Key_Space}, mrYes},
      {{Qt::Key_Up, Qt::Key_Return}, mrYes},
      {{Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}, mrNo},
      {{Qt::Key_Right, Qt::Key_Left, Qt::Key_Return}, mrNo},
      {{Qt::Key_Escape, Qt::Key_Escape, Qt::Key_Right, Qt::Key_Return}, mrYes},
  };
  for (const auto& c : cases) {
    std::vector<int> focus;
    bool openAfterEscape = true;
    // A new answerer per case; each one stops its timer after answering once, so it cannot touch
    // later cases.
    auto answer = AnswerModal<TSmoothMessageDialog>([&](TSmoothMessageDialog* Shown) {
      focus.push_back(Shown->FocusIndex());
      for (Qt::Key key : c.Keys) {
        QTest::keyClick(Shown, key);
        // After each Escape the dialog must still be visible and still executing.
        if (key == Qt::Key_Escape) openAfterEscape = openAfterEscape && Shown->isVisible() && Shown->Executing();
      }
    });
    // Execute blocks until a key presses a button, then returns that button's result.
    EXPECT_EQ(Dialog->Execute(), c.Answer) << c.Keys.size();
    EXPECT_EQ(focus, std::vector<int>{0}) << "focus starts on No";
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(Dialog->isVisible());
  }
}

TEST_F(MessageDialogTest, MouseAnswersAndCloseCancels) {
  // Each answerer stays alive until its Execute has returned, and answers only one dialog.
  auto yes = AnswerModal<TSmoothMessageDialog>([](TSmoothMessageDialog* Shown) {
    QTest::mouseClick(Shown->Button(1), Qt::LeftButton);
  });
  EXPECT_EQ(Dialog->Execute(), mrYes);
  auto no = AnswerModal<TSmoothMessageDialog>([](TSmoothMessageDialog* Shown) {
    QTest::mouseClick(Shown->Button(0), Qt::LeftButton);
  });
  EXPECT_EQ(Dialog->Execute(), mrNo);
  auto closed = AnswerModal<TSmoothMessageDialog>([](TSmoothMessageDialog* Shown) { Shown->close(); });
  // Closing the dialog without a button gives mrCancel, and so does hiding it.
  EXPECT_EQ(Dialog->Execute(), mrCancel);
  auto hidden = AnswerModal<TSmoothMessageDialog>([](TSmoothMessageDialog* Shown) { Shown->hide(); });
  EXPECT_EQ(Dialog->Execute(), mrCancel);
}

TEST_F(MessageDialogTest, LayoutModalAndCentredOverItsOwner) {
  QRect dialogGeometry;
  bool modal = false;
  auto answer = AnswerModal<TSmoothMessageDialog>([&](TSmoothMessageDialog* Shown) {
    dialogGeometry = Shown->frameGeometry();
    // Checked from inside the loop, while the dialog is showing.
    modal = QApplication::activeModalWidget() == Shown;
    Shown->Press(0);
  });
  ASSERT_EQ(Dialog->Execute(), mrNo);
  EXPECT_TRUE(modal);
  // The dialog's centre lies within 4 pixels (Manhattan distance) of the owner's centre.
  EXPECT_LE((dialogGeometry.center() - Owner.frameGeometry().center()).manhattanLength(), 4);

  ASSERT_EQ(Dialog->ButtonCount(), 2);
  const QRect no = Dialog->Button(0)->geometry();
  const QRect yes = Dialog->Button(1)->geometry();
  EXPECT_EQ(Dialog->Button(0)->accessibleName(), "No");
  EXPECT_EQ(Dialog->Button(1)->accessibleName(), "Yes");
  // QRect::right is left + width - 1, so this is the number of pixels between the buttons: 5.
  EXPECT_EQ(yes.left() - no.right() - 1, 5);
  EXPECT_EQ(no.top(), yes.top());
  for (const QRect& r : {no, yes}) {
    EXPECT_GE(r.width(), 75);
    EXPECT_GE(r.height(), 50);
    // Buttons sit below the caption area.
    EXPECT_GE(r.top(), TSmoothMessageDialog::CaptionHeight);
  }
  EXPECT_EQ(Dialog->font().pixelSize(), 21);
  EXPECT_EQ(Dialog->Button(0)->font().pixelSize(), 11);
  EXPECT_EQ(Dialog->Caption(), u"Directory exists.  Overwrite files ?");
}

TEST_F(MessageDialogTest, EndRequestWhileOpenAnswersCancel) {
  EXPECT_EXIT(
      {
        auto answer = AnswerModal<TSmoothMessageDialog>([](TSmoothMessageDialog*) { Application->Terminate(); });
        std::exit(Dialog->Execute() == mrCancel ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Directory edit

class DirectoryEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    Window.resize(400, 100);
    Edit = new TDirectoryEdit(&Window);
    Edit->setGeometry(26, 20, 351, 31);
    Window.show();
    // The tree holds folder a with a subfolder b and a file, covering the existing-folder,
    // nested-folder and file cases.
    std::filesystem::create_directories(Temp.Path() / "a" / "b");
    std::ofstream(Temp.Path() / "a" / "file.txt") << "x";
  }
  // Opens the browser, records its start folder and answers it: with
  // Choose selected when given, else Cancel.
  QString BrowseAndAnswer(const QString& Choose, const std::function<void()>& Open = {}) {
    QString start;
    // The start folder is read from the open dialog before it is answered.
    auto answer = AnswerModal<QFileDialog>([&](QFileDialog* Shown) {
      start = Shown->directory().absolutePath();
      if (Choose.isEmpty()) {
        Shown->reject();
      } else {
        Shown->setDirectory(Choose);
        // Accepts through the meta-object once the chosen directory has been set.
        QMetaObject::invokeMethod(Shown, "accept");
      }
    });
    // Open lets a test open the browser by mouse or keyboard instead of calling Browse directly.
    if (Open) Open();
    else Edit->Browse();
    return start;
  }
  QWidget Window;
  TDirectoryEdit* Edit = nullptr;
  TTempDir Temp;
};

TEST_F(DirectoryEditTest, StartFolderRule) {
  const QString a = Q(Temp.Path() / "a");
  const QString b = Q(Temp.Path() / "a" / "b");
  // Empty text before any choice: the root.
  Edit->SetText(u"");
  // Empty text with nothing chosen yet opens the browser at the root.
  EXPECT_EQ(BrowseAndAnswer({}), "/");
  // A folder that does not exist: the root.
  Edit->SetText(FromQString(a + "/missing"));
  EXPECT_EQ(BrowseAndAnswer({}), "/");
  // A file is no folder either.
  Edit->SetText(FromQString(a + "/file.txt"));
  EXPECT_EQ(BrowseAndAnswer({}), "/");
  // An existing folder: that folder.
  Edit->SetText(FromQString(a));
  EXPECT_EQ(BrowseAndAnswer(b), a);
  // Accepting sets the edit's text to the chosen folder.
  EXPECT_EQ(Edit->Text(), FromQString(b));
  // Empty text after a choice: the folder chosen last.
  Edit->SetText(u"");
  EXPECT_EQ(BrowseAndAnswer({}), b);
  // The chosen folder is remembered and used when the text is empty again.
  EXPECT_EQ(Edit->LastFolder(), FromQString(b));
}

TEST_F(DirectoryEditTest, OkSetsTheFolderWithoutTrailingSlashCancelKeepsTheText) {
  const QString a = Q(Temp.Path() / "a");
  Edit->SetText(u"/some/typed text");
  BrowseAndAnswer({});
  EXPECT_EQ(Edit->Text(), u"/some/typed text");
  // A cancel records no folder as last chosen.
  EXPECT_EQ(Edit->LastFolder(), u"");
  // Focus returns to the inner line edit after a cancel, and again after a choice.
  EXPECT_EQ(Window.focusWidget(), Edit->Edit());

  BrowseAndAnswer(a + "/");
  // The trailing slash of the chosen folder is removed.
  EXPECT_EQ(Edit->Text(), FromQString(a));
  EXPECT_EQ(Window.focusWidget(), Edit->Edit());
  // The root keeps its slash.
  BrowseAndAnswer("/");
  EXPECT_EQ(Edit->Text(), u"/");
}

TEST_F(DirectoryEditTest, ButtonAndAltDownOpenTheBrowser) {
  const QString a = Q(Temp.Path() / "a");
  Edit->SetText(u"");
  // The browse button never takes focus.
  EXPECT_EQ(Edit->Button()->focusPolicy(), Qt::NoFocus);
  // The text is empty and nothing has been chosen yet, so the browser starts at the root.
  EXPECT_EQ(BrowseAndAnswer(a, [&] { QTest::mouseClick(Edit->Button(), Qt::LeftButton); }), "/");
  EXPECT_EQ(Edit->Text(), FromQString(a));
  Edit->SetText(u"");
  // Folder a is now the last choice, so the empty text starts the browser there.
  EXPECT_EQ(BrowseAndAnswer({}, [&] { QTest::keyClick(Edit->Edit(), Qt::Key_Down, Qt::AltModifier); }), a);
  // Down alone is no request to browse.
  Edit->SetText(FromQString(a));
  QTest::keyClick(Edit->Edit(), Qt::Key_Down);
  // The text is unchanged after a plain Down key.
  EXPECT_EQ(Edit->Text(), FromQString(a));
}

TEST_F(DirectoryEditTest, DroppedFolderOrFileGivesTheFolder) {
  const std::filesystem::path a = Temp.Path() / "a";
  const struct {
    QString Dropped;
    QString Shown;
  } cases[] = {
      {Q(a / "b"), Q(a / "b")},
      {Q(a / "b") + "/", Q(a / "b")},
      {Q(a / "file.txt"), Q(a)},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    Edit->SetText(u"before");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(c.Dropped)});
    // Drag enter must accept the local file URL, or the drop below would not be delivered to the
    // edit.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Edit->Edit(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Edit->Edit(), &drop);
    EXPECT_EQ(Edit->Edit()->text(), c.Shown) << c.Dropped.toStdString();
  }
}

TEST_F(DirectoryEditTest, TextIsCutAtTheFirstLineBreak) {
  const struct {
    const char* Text;
    const char* Kept;
  } cases[] = {
      {"/home/ann/vlrv2\n/tmp", "/home/ann/vlrv2"},
      {"/opt/x\r\nsecond", "/opt/x"},
      {"/opt/y\rsecond", "/opt/y"},
      {"\nall gone", ""},
      {"/no/break", "/no/break"},
  };
  for (const auto& c : cases) {
    Edit->SetText(S(c.Text));
    EXPECT_EQ(U8(Edit->Text()), c.Kept);
  }
  // Pasted into typed text.
  Edit->SetText(u"/srv/");
  // Moves the cursor to the end, so the paste appends: "/srv/" plus "data\nmore lines\n" keeps
  // only "/srv/data".
  Edit->Edit()->end(false);
  QApplication::clipboard()->setText("data\nmore lines\n");
  Edit->Edit()->paste();
  EXPECT_EQ(Edit->Text(), u"/srv/data");
}

TEST_F(DirectoryEditTest, SuggestsExistingFoldersWhileTyping) {
  QCompleter* completer = Edit->Edit()->completer();
  ASSERT_NE(completer, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(completer->model());
  ASSERT_NE(model, nullptr);
  // The completer's model lists folders and leaves out plain files.
  EXPECT_TRUE(model->filter().testFlag(QDir::AllDirs));
  EXPECT_FALSE(model->filter().testFlag(QDir::Files));
  const QString prefix = Q(Temp.Path() / "a") + "/";
  completer->setCompletionPrefix(prefix);
  // Asking for the index makes the model start loading that folder's contents.
  model->index(prefix);  // starts listing the folder
  ASSERT_TRUE(ProcessUntil([&] {
    // The prefix is set again on each pass so the completer re-reads rows that the model has
    // loaded since the last pass.
    completer->setCompletionPrefix(prefix);
    return completer->completionCount() > 0;
  }));
  QStringList suggested;
  // setCurrentRow returns false past the last row, which ends the loop.
  for (int row = 0; completer->setCurrentRow(row); ++row) suggested << completer->currentCompletion();
  // Folder a holds b and file.txt; only b is offered.
  EXPECT_EQ(suggested, QStringList{prefix + "b"});
}

}  // namespace

// Defines main, which creates the single application object all these tests need.
VLRV2_GUI_TEST_MAIN()
