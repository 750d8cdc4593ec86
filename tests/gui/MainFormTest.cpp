// The setup window: its controls at rest, focus, toggles, progress feedback,
// the creation handler and the close request.
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <iterator>

#include "GuiTestSupport.h"
#include "platform/os/Resources.h"
#include "platform/toolkit/QtText.h"
#include "setup/vlrv2Payloads.h"
#include "setup/vlrv2SetupMainformUnit.h"
#include "vlrv2constants/vlrv2Deployment.h"
#include "vlrv2constants/vlrv2Switches.h"

namespace {

using guitest::ProcessUntil;
using guitest::TTempDir;

// Each test gets a fresh main form that is shown and active, and the global MainForm points at it
// for the length of the test.
class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The fixture owns the form; the global only borrows it and is reset in TearDown.
    Form = std::make_unique<TMainForm>();
    MainForm = Form.get();
    Form->show();
    // Focus assertions, such as the install button holding focus at rest, only hold once the
    // window is active, so a failed wait aborts the test before its body runs.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }
  // TearDown runs before the fixture's members are destroyed, so the global is cleared while Form
  // still exists and never points at a deleted window.
  void TearDown() override { MainForm = nullptr; }

  // Whether Call dispatched the events waiting when it started.
  static bool Pumps(const std::function<void()>& Call) {
    // A zero-delay single shot is queued before Call runs; it only fires if Call dispatches
    // pending events itself.
    bool dispatched = false;
    QTimer::singleShot(0, [&] { dispatched = true; });
    Call();
    // The flag is read before the queue is drained below, so the drain itself cannot make the
    // answer true.
    const bool result = dispatched;
    // Drains the single shot if Call did not, so it never fires later and writes to the local flag
    // after this frame is gone.
    QCoreApplication::processEvents();
    return result;
  }

  std::unique_ptr<TMainForm> Form;
};

TEST_F(MainFormTest, WindowIsFixedWhiteAndUntitled) {
  EXPECT_EQ(Form->size(), QSize(770, 460));
  EXPECT_EQ(Form->minimumSize(), QSize(770, 460));
  EXPECT_EQ(Form->maximumSize(), QSize(770, 460));
  EXPECT_EQ(Form->windowTitle(), "");
  EXPECT_EQ(Form->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(Form->autoFillBackground());
  EXPECT_EQ(Form->font().family(), "Tahoma");
  EXPECT_EQ(Form->font().pixelSize(), 27);
  EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  QList<QSize> sizes = Form->windowIcon().availableSizes();
  // availableSizes gives no promised order, so the sizes are sorted by width before being
  // compared.
  std::sort(sizes.begin(), sizes.end(), [](QSize A, QSize B) { return A.width() < B.width(); });
  EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {256, 256}}));
  // The design font is the one actually drawn with.
  EXPECT_EQ(QFontInfo(Form->font()).family(), "Tahoma");
}

TEST_F(MainFormTest, ControlsInCreationOrderWithGeometryTextAndFont) {
  const struct {
    const char* Name;
    QRect Box;
    const char* Text;
    int PixelSize;
    bool Visible;
  } rows[] = {
      {"Image1", {175, 95, 593, 361}, nullptr, 0, true},
      {"AdvSmoothLabel1", {145, 8, 617, 81}, "Velloria", 64, true},
      {"AdvSmoothLabel2", {624, 56, 160, 81}, "Setup", 37, true},
      {"AdvSmoothLabel3", {20, 216, 287, 33}, "Installation directory :", 27, true},
      {"StartMenuCheckbox", {26, 135, 31, 33}, "V", 16, true},
      {"AdvSmoothLabel4", {63, 135, 338, 33}, "Create entry in Start menu", 27, true},
      {"AdvSmoothLabel5", {63, 174, 314, 33}, "Create desktop shortcut", 27, true},
      {"DesktopShortcutCheckbox", {26, 174, 31, 33}, "V", 16, true},
      {"ProgressText", {20, 383, 287, 33}, "Downloading...", 27, false},
      {"InstallButton", {26, 303, 175, 73}, "Install", 37, true},
      {"ProgressBar", {26, 422, 281, 19}, nullptr, 0, false},
      {"InstallDirectory", {26, 256, 351, 31}, "InstallDirectory", 19, true},
  };
  // Children are painted in creation order: the picture lies beneath all.
  QStringList order;
  // Only direct widget children that are not windows are listed, which leaves out non-widget
  // objects and separate windows such as a dialog.
  for (QObject* child : Form->children())
    if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) order << child->objectName();
  QStringList expected;
  for (const auto& row : rows) expected << row.Name;
  EXPECT_EQ(order, expected);

  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Only direct children are searched, matching the order list above, so a nested widget with
    // the same name cannot be picked up.
    auto* control = Form->findChild<QWidget*>(row.Name, Qt::FindDirectChildrenOnly);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), row.Box);
    // isHidden reflects the control's own hidden flag; the progress text and progress bar start
    // hidden.
    EXPECT_EQ(!control->isHidden(), row.Visible);
    // A pixel size of 0 marks rows whose font is not checked, namely the picture and the bar.
    if (row.PixelSize) EXPECT_EQ(control->font().pixelSize(), row.PixelSize);
    String text;
    // The text is taken from whichever control kind matches; for the picture and the bar it stays
    // empty, and their null Text skips the check at 316.
    if (auto* label = dynamic_cast<TSmoothLabel*>(control)) text = label->Caption();
    else if (auto* toggle = dynamic_cast<TSmoothStatusIndicator*>(control)) text = toggle->Caption();
    else if (auto* button = dynamic_cast<TSmoothButton*>(control)) text = button->Caption();
    else if (auto* edit = dynamic_cast<TDirectoryEdit*>(control)) text = edit->Text();
    if (row.Text) EXPECT_EQ(StringToUtf8(text), row.Text);
  }

  EXPECT_EQ(Form->AdvSmoothLabel1->Alignment(), Qt::AlignCenter);
  EXPECT_EQ(Form->AdvSmoothLabel3->Alignment(), Qt::AlignCenter);
  for (TSmoothLabel* label : {Form->AdvSmoothLabel4, Form->AdvSmoothLabel5, Form->ProgressText})
    EXPECT_EQ(label->Alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  for (TSmoothStatusIndicator* toggle : {Form->StartMenuCheckbox, Form->DesktopShortcutCheckbox}) {
    EXPECT_EQ(toggle->Fill(), clLime);
    EXPECT_TRUE(toggle->font().bold());
  }
  // This is the picture's own size, which is a little smaller than the control's 593 by 361 box.
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(591, 360));
}

TEST_F(MainFormTest, InitialStateOfButtonBarTimerAndDialog) {
  EXPECT_TRUE(Form->InstallButton->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), Form->InstallButton);
  EXPECT_EQ(Form->ProgressBar->Minimum(), 0);
  EXPECT_EQ(Form->ProgressBar->Maximum(), 100);
  EXPECT_EQ(Form->ProgressBar->Position(), 0);
  EXPECT_FALSE(Form->Timer1->Enabled());
  EXPECT_EQ(Form->Timer1->Interval(), 1000);
  // InstallFinished is a global flag, so it is checked here rather than through the form.
  EXPECT_FALSE(InstallFinished);
  EXPECT_FALSE(Form->OverwriteDialog->isVisible());
  EXPECT_EQ(Form->OverwriteDialog->Caption(), u"Directory exists.  Overwrite files ?");
  ASSERT_EQ(Form->OverwriteDialog->ButtonCount(), 2);
  // The dialog's buttons are identified by their accessible names: index 0 is No and index 1 is
  // Yes.
  EXPECT_EQ(Form->OverwriteDialog->Button(0)->accessibleName(), "No");
  EXPECT_EQ(Form->OverwriteDialog->Button(1)->accessibleName(), "Yes");
}

TEST_F(MainFormTest, FocusOrderWithAndWithoutTheProgressBar) {
  for (QWidget* w : std::initializer_list<QWidget*>{Form->Image1, Form->AdvSmoothLabel1, Form->AdvSmoothLabel2,
                                                     Form->AdvSmoothLabel3, Form->AdvSmoothLabel4,
                                                     Form->AdvSmoothLabel5, Form->ProgressText,
                                                     Form->StartMenuCheckbox, Form->DesktopShortcutCheckbox})
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();

  // The walk starts on the install button and records four focus stops, pressing Tab after each
  // one.
  auto walk = [&] {
    std::vector<QWidget*> seen;
    Form->InstallButton->setFocus();
    for (int i = 0; i < 4; ++i) {
      seen.push_back(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return seen;
  };
  // The tab stop is the directory edit's inner line edit, not the composite control.
  QWidget* edit = Form->InstallDirectory->Edit();
  // While the bar is hidden only two stops exist, so the walk alternates between the button and
  // the edit.
  EXPECT_EQ(walk(), (std::vector<QWidget*>{Form->InstallButton, edit, Form->InstallButton, edit}));
  Form->ProgressBar->setVisible(true);
  // A visible bar becomes a stop between the button and the edit, making the cycle three long.
  EXPECT_EQ(walk(), (std::vector<QWidget*>{Form->InstallButton, Form->ProgressBar, edit, Form->InstallButton}));
}

TEST_F(MainFormTest, TogglesFlipIndependentlyByMouse) {
  auto state = [](TSmoothStatusIndicator* Toggle) {
    return std::make_pair(Toggle->Fill(), StringToUtf8(Toggle->Caption()));
  };
  // On means a lime fill with the caption V; off means a red fill with X.
  const auto on = std::make_pair(clLime, std::string("V"));
  const auto off = std::make_pair(clRed, std::string("X"));
  const struct {
    TSmoothStatusIndicator* Clicked;
    std::pair<TColor, std::string> StartMenu, Desktop;
  } steps[] = {
      {Form->StartMenuCheckbox, off, on},
      {Form->StartMenuCheckbox, on, on},
      {Form->DesktopShortcutCheckbox, on, off},
      {Form->StartMenuCheckbox, off, off},
      {Form->DesktopShortcutCheckbox, off, on},
  };
  for (const auto& step : steps) {
    QTest::mouseClick(step.Clicked, Qt::LeftButton);
    EXPECT_EQ(state(Form->StartMenuCheckbox), step.StartMenu);
    EXPECT_EQ(state(Form->DesktopShortcutCheckbox), step.Desktop);
  }
  // The fill decides: any colour but red switches off.
  Form->DesktopShortcutCheckbox->SetFill(0x123456);
  // The handler is called directly with the toggle as sender, just as a mouse click delivers it.
  Form->DesktopShortcutCheckboxClick(Form->DesktopShortcutCheckbox);
  EXPECT_EQ(state(Form->DesktopShortcutCheckbox), off);
  // The focus never moves to a toggle.
  EXPECT_EQ(QApplication::focusWidget(), Form->InstallButton);
}

TEST_F(MainFormTest, DownloadProgressFollowsTheWorkEvents) {
  Form->ProgressBar->setVisible(true);
  const struct {
    const char* Event;
    std::int64_t Count;
    double Maximum, Position, Fraction;
  } steps[] = {
      {"begin", 1000, 1000, 0, 0},    {"work", 250, 1000, 250, 0.25}, {"work", 500, 1000, 500, 0.5},
      {"work", 1000, 1000, 1000, 1},  {"end", 0, 1000, 0, 0},
      // A count beyond the announced total keeps the bar full.
      {"begin", 1000, 1000, 0, 0},    {"work", 1500, 1000, 1000, 1},  {"end", 0, 1000, 0, 0},
      // Nothing announced: the bar stays empty.
      {"begin", 0, 0, 0, 0},          {"work", 32768, 0, 0, 0},       {"work", 65536, 0, 0, 0},
      {"end", 0, 0, 0, 0},
      // Exact up to 2^53.
      {"begin", 9007199254740992, 9007199254740992.0, 0, 0},
      {"work", 4503599627370496, 9007199254740992.0, 4503599627370496.0, 0.5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.Event) + " " + std::to_string(step.Count));
    // Each handler must dispatch the events that were waiting, which the singleShot probe in Pumps
    // detects.
    const bool pumped = Pumps([&] {
      // No sender is passed; every event uses the read work mode.
      if (std::string(step.Event) == "begin") Form->IdHTTP1WorkBegin(nullptr, wmRead, step.Count);
      else if (std::string(step.Event) == "work") Form->IdHTTP1Work(nullptr, wmRead, step.Count);
      else Form->IdHTTP1WorkEnd(nullptr, wmRead);
    });
    EXPECT_TRUE(pumped);
    EXPECT_EQ(Form->ProgressBar->Maximum(), step.Maximum);
    EXPECT_EQ(Form->ProgressBar->Position(), step.Position);
    EXPECT_DOUBLE_EQ(Form->ProgressBar->Fraction(), step.Fraction);
  }
}

TEST_F(MainFormTest, UnpackProgressFollowsTheEntryBeingUnpacked) {
  Form->ProgressBar->SetMaximum(100);
  // Only the order, item position and item size are filled in; the other details keep their
  // defaults.
  auto report = [](TZipProgressType Order, std::int64_t Done = 0, std::int64_t Size = 0) {
    TZMProgressDetails details;
    details.Order = Order;
    details.ItemPosition = Done;
    details.ItemSize = Size;
    return details;
  };
  // A package of three entries.
  const struct {
    TZMProgressDetails Report;
    double Position;
  } steps[] = {
      {report(TotalFiles2Process), 0},          {report(TotalSize2Process), 0},
      {report(NewFile), 0},                     {report(ProgressUpdate, 300, 1000), 30},
      {report(ProgressUpdate, 999, 1000), 99},  {report(ProgressUpdate, 1000, 1000), 100},
      {report(EndOfItem), 100},                 {report(NewFile), 0},
      {report(ProgressUpdate, 0, 0), 0},        {report(EndOfItem), 0},
      {report(NewFile), 0},                     {report(ProgressUpdate, 1, 3), 33},
      {report(NewExtra), 33},                   {report(ExtraUpdate), 33},
      {report(EndOfItem), 33},                  {report(EndOfBatch), 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.Report.Order));
    EXPECT_TRUE(Pumps([&] { Form->ZipMasterProgress(nullptr, step.Report); }));
    EXPECT_EQ(Form->ProgressBar->Position(), step.Position);
    // The maximum stays at 100 whatever the reports contain.
    EXPECT_EQ(Form->ProgressBar->Maximum(), 100);
  }
}

TEST_F(MainFormTest, TimerTicksAppendDots) {
  Form->ProgressText->SetCaption(u"Installing");
  // Each tick appends one dot, so five ticks give "Installing.....", which is 15 characters.
  for (int tick = 0; tick < 5; ++tick) Form->Timer1Timer(Form->Timer1);
  EXPECT_EQ(Form->ProgressText->Caption(), u"Installing.....");
  // The timer is bound to the handler.
  Form->Timer1->SetInterval(1);
  Form->Timer1->SetEnabled(true);
  // More than 16 characters means the real timer fired at least twice, which proves it is wired to
  // Timer1Timer.
  EXPECT_TRUE(ProcessUntil([&] { return Form->ProgressText->Caption().size() > 16; }));
  // Stops the timer before the form is torn down.
  Form->Timer1->SetEnabled(false);
}

TEST_F(MainFormTest, CloseWhileIdleEndsTheProgram) {
  // Closing ends the program, so it runs in a death-test child; the exit code is 0 only when the
  // close was accepted, termination was requested and the window was hidden.
  EXPECT_EXIT(
      {
        const bool closed = Form->close();
        std::exit(closed && Application->Terminated() && !Form->isVisible() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MainFormTest, CloseWhileInstallingKeepsTheWindowAndRequestsTheEnd) {
  // While an install is running the close is refused and the window stays visible, yet termination
  // is still requested.
  EXPECT_EXIT(
      {
        Form->FInstallRunning = true;
        const bool closed = Form->close();
        std::exit(!closed && Application->Terminated() && Form->isVisible() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MainFormTest, EndRequestWhileTheOverwriteQuestionIsOpenAnswersCancel) {
  // The close arrives from inside the dialog's modal loop; the dialog must then return mrCancel
  // and leave the main window visible.
  EXPECT_EXIT(
      {
        // The question comes from inside the install click; closing the
        // window then requests the end.
        Form->FInstallRunning = true;
        auto answer = guitest::AnswerModal<TSmoothMessageDialog>([&](TSmoothMessageDialog*) { Form->close(); });
        const TModalResult result = Form->OverwriteDialog->Execute();
        std::exit(result == mrCancel && Form->isVisible() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The creation handler writes the payloads beside the executable, so it
// runs in a copy of this test program inside a temporary directory.
TEST(FormCreateTest, SetsTheDirectoryWritesThePayloadsAndParsesSwitches) {
  // The same test binary serves as both parent and child, and the environment variable decides
  // which role this run takes.
  if (std::getenv("VLRV2_FORMCREATE_CHILD")) GTEST_SKIP() << "runs in the parent only";
  TTempDir temp;
  const auto exe = temp.Path() / "vlrv2setup_copy";
  // The copy's ExeDir() is the temporary directory, so the payloads land there instead of beside
  // the real binary.
  std::filesystem::copy_file("/proc/self/exe", exe);
  std::filesystem::create_directory(temp.Path() / "home");
  // HOME points to an empty directory so the default install folder can be predicted; /loglevel0
  // is the switch the child checks, and all output goes to a log that is shown on failure.
  const std::string command = "VLRV2_FORMCREATE_CHILD=1 HOME='" + (temp.Path() / "home").string() + "' '" +
                              exe.string() + "' --gtest_filter=FormCreateChild.* /loglevel0 > '" +
                              (temp.Path() / "child.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(temp.Path() / "child.log");
  const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // This requires exactly one passing test: a skipped child would report zero passed, so this
  // proves the child body actually ran.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  // The payload files must appear beside the copy after the child has exited.
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.Path() / "delzip190.dll"));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.Path() / "vlrv2install.exe"));
}

TEST(FormCreateChild, InTheCopy) {
  // Runs only when launched by the parent test above.
  if (!std::getenv("VLRV2_FORMCREATE_CHILD")) GTEST_SKIP() << "runs in the copy only";
  TMainForm form;
  // The global is set only around FormCreate and cleared before the local form goes out of scope.
  MainForm = &form;
  form.FormCreate();
  MainForm = nullptr;
  // The default directory is $HOME followed by /vlrv2.
  EXPECT_EQ(form.InstallDirectory->Text(), Utf8ToString(std::getenv("HOME")) + u"/vlrv2");
  // Only switches given on the command line are set: /loglevel0 was passed, the dev switch was
  // not.
  EXPECT_TRUE(ProductSwitches.Contains(swLogLevel0));
  EXPECT_FALSE(ProductSwitches.Contains(swDev));
  const struct {
    const char16_t* Resource;
    const char16_t* File;
    bool Runnable;
  } payloads[] = {{ZipEngineResource, ZipEngineLibraryFileName, false}, {InstallerResource, InstallerFileName, true}};
  for (const auto& p : payloads) {
    const std::string path = StringToUtf8(ExeDir() + p.File);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto data = FindResourceData(p.Resource);
    // Each file must match its embedded resource byte for byte.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(data.data()), data.size())) << path;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The user execute bit must match Runnable exactly, both set and unset.
    EXPECT_EQ((info.st_mode & S_IXUSR) != 0, p.Runnable) << path;
  }
}

}  // namespace

// Defines main, which creates the single application object all these tests need.
VLRV2_GUI_TEST_MAIN()
