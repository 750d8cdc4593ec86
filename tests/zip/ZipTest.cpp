// The ZIP component against archives built here: reports, dialogs and the
// files left in the base directory, each checked as a table.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

#include <fstream>
#include <set>

#include <zip.h>

#include "adapters/zip/ZipMaster.h"
#include "platform/toolkit/Forms.h"
#include "tests/zip/ZipFixtures.h"

namespace {

constexpr std::int64_t Block = 256 * 1024;  // the engine's block

std::string N(std::int64_t Value) { return std::to_string(Value); }

// The reports of one extracted file: per block the position and percentage.
std::vector<std::string> FileReports(const std::string& Name, std::int64_t Size) {
  std::vector<std::string> lines{"NewFile " + Name + " " + N(Size) + " 0"};
  // Position steps by Block, capped at Size, with an integer percentage. For 600000 bytes the
  // updates are 262144 at 43%, 524288 at 87% and 600000 at 100%. A zero-sized file gets no update,
  // so the division never sees zero.
  for (std::int64_t position = 0; position < Size;) {
    position = std::min(position + Block, Size);
    lines.push_back("ProgressUpdate " + Name + " " + N(position) + " " + N(100 * position / Size) + "%");
  }
  lines.push_back("EndOfItem " + Name);
  return lines;
}

// These are the four reports that open every extraction. Count and Size are the files and
// uncompressed bytes the engine announces, which can include entries that later produce no report.
std::vector<std::string> Head(std::int64_t Count, std::int64_t Size) {
  return {"NewExtra *Loading Directory", "ExtraUpdate", "TotalFiles2Process " + N(Count),
          "TotalSize2Process " + N(Size)};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> all;
  for (const auto& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ZipTest : public ::testing::Test {
protected:
  // Created once and shared by every test; argc and argv are static because the application refers
  // to them after construction.
  static void SetUpTestSuite() {
    if (!Application) {
      static int argc = 1;
      static char name[] = "vlrv2_zip_test";
      static char* argv[] = {name, nullptr};
      new TApplication(argc, argv);
    }
  }

  void SetUp() override {
    // The engine is rewritten before each test, so a test that removes or damages it leaves no
    // trace in the next.
    WriteEngineFile();
    Base = Dir.Path() / "base";
    fs::create_directory(Base);
    Zip.OnProgress = [this](TObject* Sender, const TZMProgressDetails& D) { Record(Sender, D); };
    // Dialogs and reports go into one Log, so their interleaving records the order in which they
    // happened.
    Answerer.OnDialog = [this](const TDialogRecord& R) { Log.push_back("Dialog " + R.Text); };
  }

  void TearDown() override {
    // Every dialog is the component's own: title, information icon, one OK.
    for (const TDialogRecord& dialog : Answerer.Dialogs) {
      EXPECT_EQ(dialog.Title, StringToUtf8(Application->Title()));
      EXPECT_FALSE(dialog.Title.empty());
      EXPECT_EQ(dialog.Icon, QMessageBox::Information);
      EXPECT_EQ(dialog.Buttons, std::vector<std::string>{"&OK"});
    }
    // A cursor still overridden after the test means an extraction's wait cursor was not taken
    // down.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  void Record(TObject* Sender, const TZMProgressDetails& D) {
    EXPECT_EQ(Sender, &Zip);
    // The pump ran after the previous report; the hourglass is up.
    EXPECT_EQ(Pumped, Reports);
    ++Reports;
    QMetaObject::invokeMethod(qApp, [this] { ++Pumped; }, Qt::QueuedConnection);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    const std::string name = StringToUtf8(D.ItemName);
    // The percentage is 0 when size or position is zero, and otherwise the integer ratio, e.g.
    // 262144 of 300000 gives 87.
    EXPECT_EQ(D.ItemPerCent(), D.ItemSize > 0 && D.ItemPosition > 0 ? 100 * D.ItemPosition / D.ItemSize : 0);
    switch (D.Order) {
      case NewExtra: Log.push_back("NewExtra " + name); break;
      case ExtraUpdate: Log.push_back("ExtraUpdate"); break;
      case TotalFiles2Process: Log.push_back("TotalFiles2Process " + N(D.TotalCount)); break;
      case TotalSize2Process: Log.push_back("TotalSize2Process " + N(D.TotalSize)); break;
      case NewFile: Log.push_back("NewFile " + name + " " + N(D.ItemSize) + " " + N(D.ItemPosition)); break;
      case ProgressUpdate:
        Log.push_back("ProgressUpdate " + name + " " + N(D.ItemPosition) + " " + N(D.ItemPerCent()) + "%");
        break;
      case EndOfItem: Log.push_back("EndOfItem " + name); break;
      case EndOfBatch: Log.push_back("EndOfBatch"); break;
    }
    // Lets a test act on a report, such as throwing from the handler.
    if (OnReport) OnReport(D);
  }

  // Sets the name, then extracts into the base directory; "-- Extract"
  // separates the dialogs of the two calls in the log.
  int Run(const fs::path& Archive, const String& BaseDir = String()) {
    // The name is set before "-- Extract" is logged because setting it can already show a dialog,
    // as the unreadable-archive cases expect.
    Zip.SetZipFileName(S(Archive));
    Log.push_back("-- Extract");
    // An empty BaseDir means Base with a trailing slash.
    Zip.SetExtrBaseDir(BaseDir.empty() ? S(Base) + u"/" : BaseDir);
    const int result = Zip.Extract();
    // Every queued increment has run by the time Extract returns.
    EXPECT_EQ(Pumped, Reports);
    return result;
  }

  std::set<std::string> Files(const fs::path& Where) const {
    std::set<std::string> names;
    // Recursive and relative to Where, so a created subdirectory would show both as "dir" and as
    // "dir/name".
    for (const auto& entry : fs::recursive_directory_iterator(Where))
      names.insert(fs::relative(entry.path(), Where).string());
    return names;
  }
  std::set<std::string> Files() const { return Files(Base); }

  TTempDir Dir;
  fs::path Base;
  TZipMaster Zip;
  TDialogAnswerer Answerer;
  std::vector<std::string> Log;
  std::function<void(const TZMProgressDetails&)> OnReport;
  int Reports = 0;
  int Pumped = 0;
};

TEST_F(ZipTest, ExtractsFlatWithReportsInOrder) {
  const std::string readme = "Velloria v2 menu\r\n";
  const std::string menu = Noise(600'000, 1);
  const std::string lib = Noise(Block, 2);
  // readme is stored, "docs/" is a directory entry, the bin files are deflated and empty.txt is
  // stored empty. lib is exactly one Block long, so it gets a single update at 100%.
  BuildZip(Dir.Path() / "menu.pkg", {{"readme.txt", readme, false},
                                     {"docs/", "", true, 0100644, true},
                                     {"bin/menu.exe", menu, true},
                                     {"bin/deep/lib.dat", lib, true},
                                     {"empty.txt", "", false}});
  EXPECT_EQ(Run(Dir.Path() / "menu.pkg"), 0);
  // The directory entry adds no bytes and no reports, so the engine announces four files while
  // Count below sees all five entries.
  const std::int64_t total = readme.size() + menu.size() + lib.size();
  EXPECT_EQ(Log, Join({{"-- Extract"}, Head(4, total), FileReports("readme.txt", readme.size()),
                       FileReports("bin/menu.exe", menu.size()), FileReports("bin/deep/lib.dat", lib.size()),
                       FileReports("empty.txt", 0), {"EndOfBatch"}}));
  // Folders in stored names are dropped, so every file lands directly in Base.
  EXPECT_EQ(Files(), (std::set<std::string>{"readme.txt", "menu.exe", "lib.dat", "empty.txt"}));
  EXPECT_EQ(ReadBytes(Base / "readme.txt"), readme);
  EXPECT_EQ(ReadBytes(Base / "menu.exe"), menu);
  EXPECT_EQ(ReadBytes(Base / "lib.dat"), lib);
  EXPECT_EQ(Zip.Count(), 5);
  EXPECT_TRUE(Answerer.Dialogs.empty());
}

TEST_F(ZipTest, ExistingNamesAreSkippedSilently) {
  const fs::path outside = Dir.Path() / "outside.txt";
  WriteBytes(outside, "outside");
  WriteBytes(Base / "readme.txt", "old");
  // Four kinds of existing names: a file, a link out of Base, a dangling link and a directory.
  fs::create_symlink(outside, Base / "linked.txt");
  fs::create_symlink(Dir.Path() / "nowhere", Base / "dangling.txt");
  fs::create_directory(Base / "folder.txt");
  BuildZip(Dir.Path() / "a.zip", {{"readme.txt", "new"},
                                  {"a/x.txt", "first"},
                                  {"b/x.txt", "second"},
                                  {"linked.txt", "through the link"},
                                  {"dangling.txt", "through the dangling link"},
                                  {"folder.txt", "over a folder"},
                                  {"y.txt", "y"}});
  EXPECT_EQ(Run(Dir.Path() / "a.zip"), 0);
  // The totals cover all seven entries (69 bytes), yet only a/x.txt and y.txt are reported.
  // Entries whose name already exists get no report, and b/x.txt flattens onto the x.txt just
  // written.
  EXPECT_EQ(Log, Join({{"-- Extract"}, Head(7, 3 + 5 + 6 + 16 + 25 + 13 + 1), FileReports("a/x.txt", 5), FileReports("y.txt", 1),
                       {"EndOfBatch"}}));
  EXPECT_EQ(ReadBytes(Base / "readme.txt"), "old");
  EXPECT_EQ(ReadBytes(Base / "x.txt"), "first");
  EXPECT_EQ(ReadBytes(outside), "outside");
  EXPECT_TRUE(fs::is_symlink(Base / "linked.txt"));
  EXPECT_TRUE(fs::is_symlink(Base / "dangling.txt"));
  // The dangling link's target was not created, so no write went through it.
  EXPECT_FALSE(fs::exists(Dir.Path() / "nowhere"));
  EXPECT_TRUE(fs::is_empty(Base / "folder.txt"));

  // The same stored name twice: the first entry wins.
  Log.clear();
  // The raw builder allows a repeated name; Head(2, 11) counts 5 + 6 bytes.
  WriteBytes(Dir.Path() / "dup.zip", BuildRawZip({{"dup.txt", "first"}, {"dup.txt", "second", true}}));
  EXPECT_EQ(Run(Dir.Path() / "dup.zip"), 0);
  EXPECT_EQ(Log, Join({{"-- Extract"}, Head(2, 11), FileReports("dup.txt", 5), {"EndOfBatch"}}));
  EXPECT_EQ(ReadBytes(Base / "dup.txt"), "first");
  EXPECT_TRUE(Answerer.Dialogs.empty());
}

TEST_F(ZipTest, HostileNamesNeverLeaveTheBaseDirectory) {
  BuildZip(Dir.Path() / "h.zip", {{"../evil1.txt", "1"},
                                  {"/abs/evil2.txt", "2"},
                                  {"a\\..\\..\\evil3.txt", "3"},
                                  {"..", "dotdot"},
                                  {".", "dot"},
                                  {"x/..", "x dotdot"},
                                  {"x\\.", "x dot"},
                                  {"trailing\\", "backslash dir"},
                                  {"link", "/etc/passwd", false, 0120777},
                                  {"../../link2", "../../", false, 0120777},
                                  {"fifo", "", false, 0010644}});
  EXPECT_EQ(Run(Dir.Path() / "h.zip"), 0);
  // Only the three named files are counted and reported, and they land under their last component.
  // The dot names, trailing-separator names, links and the fifo produce no report.
  EXPECT_EQ(Log, Join({{"-- Extract"}, Head(3, 3), FileReports("../evil1.txt", 1), FileReports("/abs/evil2.txt", 1),
                       FileReports("a\\..\\..\\evil3.txt", 1), {"EndOfBatch"}}));
  EXPECT_EQ(Files(), (std::set<std::string>{"evil1.txt", "evil2.txt", "evil3.txt"}));
  EXPECT_EQ(ReadBytes(Base / "evil3.txt"), "3");
  // Nothing beside the base directory but the archive.
  std::set<std::string> beside;
  // A file written outside Base would appear here next to "base" and the archive.
  for (const auto& entry : fs::directory_iterator(Dir.Path())) beside.insert(entry.path().filename().string());
  EXPECT_EQ(beside, (std::set<std::string>{"base", "h.zip"}));
}

TEST_F(ZipTest, ArchiveFailuresShowTheComponentsDialogs) {
  const std::string valid = [&] {
    BuildZip(Dir.Path() / "valid.zip", {{"a.txt", Noise(5000, 3)}, {"b.txt", Noise(5000, 4)}});
    return ReadBytes(Dir.Path() / "valid.zip");
  }();
  // The expected messages quote the base directory with a trailing slash.
  const std::string base = S(Base).empty() ? "" : Base.string() + "/";
  const std::string notZip = "This archive is not a valid Zip archive";
  struct Case {
    const char* Label;
    std::optional<std::string> Content;  // none: no file
    std::vector<std::string> Log;
    int Result;
    bool MissingBase = false;
  };
  // Unreadable archives show the dialog twice, once when the name is set and again at Extract. A
  // missing archive shows none. The other failures show one dialog from Extract, after the reports
  // listed. In the overlap case, b.txt's central entry points at a.txt's local header
  // (SharesHeaderOf 0). In the free-space case, huge.bin declares 1 << 50 bytes.
  const Case cases[] = {
      {"no archive", "just some text, no archive here", {"Dialog " + notZip, "-- Extract", "Dialog " + notZip},
       ZE_NOT_ZIP},
      {"empty file", "", {"Dialog " + notZip, "-- Extract", "Dialog " + notZip}, ZE_NOT_ZIP},
      {"truncated", valid.substr(0, valid.size() / 2), {"Dialog " + notZip, "-- Extract", "Dialog " + notZip},
       ZE_NOT_ZIP},
      {"missing", std::nullopt, {"-- Extract"}, ZE_NO_ARCHIVE},
      {"a pipe", std::string("fifo"), {"Dialog " + notZip, "-- Extract", "Dialog " + notZip}, ZE_NOT_ZIP},
      {"no entries", BuildRawZip({}), {"-- Extract", "Dialog Zip file could not be opened"}, ZE_NO_ENTRIES},
      {"missing base", valid, {"-- Extract", "Dialog Extract directory '" + base + "gone/' must exist"},
       ZE_NO_BASE_DIR, true},
      {"overlapping entries",
       BuildRawZip({{"a.txt", Noise(3000, 5), true}, {"b.txt", Noise(3000, 5), true, {}, {}, {}, 0}}),
       {"-- Extract", "NewExtra *Loading Directory",
        "Dialog The entries of this archive overlap - nothing was extracted"},
       ZE_OVERLAP},
      {"beyond free space", BuildRawZip({{"huge.bin", "tiny", true, {}, {}, 1ull << 50}, {"small.txt", "s"}}),
       {"-- Extract", "NewExtra *Loading Directory", "ExtraUpdate",
        "Dialog Not enough free space in '" + base + "' to extract this archive"},
       ZE_NO_SPACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Log.clear();
    const fs::path archive = Dir.Path() / "case.zip";
    fs::remove(archive);
    // For the pipe case, Content only marks that something exists; mkfifo makes the archive path a
    // named pipe.
    if (c.Content && std::string(c.Label) == "a pipe") ::mkfifo(archive.c_str(), 0600);
    else if (c.Content) WriteBytes(archive, *c.Content);
    EXPECT_EQ(Run(archive, c.MissingBase ? S(Base) + u"/gone/" : String()), c.Result);
    EXPECT_EQ(Log, c.Log);
    EXPECT_TRUE(Files().empty());
  }
  // Twelve dialogs: two each for the four unreadable archives, and one each for no entries,
  // missing base, overlap and free space.
  EXPECT_EQ(Answerer.Dialogs.size(), 12u);
}

TEST_F(ZipTest, DamagedEntriesLeaveNoFileAndTheOthersGoOn) {
  const std::string good = Noise(300'000, 6);
  const std::string data = Noise(1000, 7);
  // Four kinds of damage between two good entries: a wrong CRC on a stored and on a deflated
  // entry, 200 bytes of 0xFF in place of deflate data, and 1000 bytes behind a declared size of
  // 10.
  WriteBytes(Dir.Path() / "d.zip",
             BuildRawZip({{"good1.txt", good, true},
                          {"stored-crc.txt", data, false, {}, 0x12345678u},
                          {"dir/deflated-crc.txt", good, true, {}, 0x12345678u},
                          {"garbage.bin", data, true, std::string(200, '\xFF')},
                          {"longer.bin", data, true, {}, {}, 10},
                          {"good2.txt", "fine"}}));
  EXPECT_EQ(Run(Dir.Path() / "d.zip"), ZE_DAMAGED);
  // 300000 + 300000 + 1000 + 1000 + 10 + 4; the declared 10 is counted, not the real 1000.
  const std::int64_t total = 2 * good.size() + 2 * data.size() + 10 + 4;
  // A CRC failure is known only once all the data has run through, so its dialog follows the last
  // update. Undecodable or oversized data fails before any update. Each damaged entry still ends
  // with EndOfItem, and later entries go on.
  EXPECT_EQ(Log, Join({{"-- Extract"},
                       Head(6, total),
                       FileReports("good1.txt", good.size()),
                       {"NewFile stored-crc.txt 1000 0", "ProgressUpdate stored-crc.txt 1000 100%",
                        "Dialog CRC error in 'stored-crc.txt' - the file was not extracted", "EndOfItem stored-crc.txt"},
                       {"NewFile dir/deflated-crc.txt 300000 0", "ProgressUpdate dir/deflated-crc.txt 262144 87%",
                        "ProgressUpdate dir/deflated-crc.txt 300000 100%",
                        "Dialog CRC error in 'dir/deflated-crc.txt' - the file was not extracted",
                        "EndOfItem dir/deflated-crc.txt"},
                       {"NewFile garbage.bin 1000 0", "Dialog 'garbage.bin' is damaged - the file was not extracted",
                        "EndOfItem garbage.bin"},
                       {"NewFile longer.bin 10 0", "Dialog 'longer.bin' is damaged - the file was not extracted",
                        "EndOfItem longer.bin"},
                       FileReports("good2.txt", 4),
                       {"EndOfBatch"}}));
  EXPECT_EQ(Files(), (std::set<std::string>{"good1.txt", "good2.txt"}));
  EXPECT_EQ(ReadBytes(Base / "good1.txt"), good);
}

TEST_F(ZipTest, OtherMethodsGoThroughLibzipAndUnknownOnesAreReported) {
  const std::string text = Noise(100'000, 12);
  // bzip2 is decoded through libzip; the AES-encrypted entry is reported and skipped.
  BuildZip(Dir.Path() / "m.zip", {{"bzip2.txt", text, true, 0100644, false, ZIP_CM_BZIP2},
                                  {"secret.txt", "secret", true, 0100644, false, -1, "password"},
                                  {"plain.txt", "plain"}});
  EXPECT_EQ(Run(Dir.Path() / "m.zip"), ZE_UNSUPPORTED);
  EXPECT_EQ(Log, Join({{"-- Extract"}, Head(3, text.size() + 6 + 5), FileReports("bzip2.txt", text.size()),
                       {"NewFile secret.txt 6 0",
                        "Dialog 'secret.txt' is encrypted or uses an unknown method - the file was not extracted",
                        "EndOfItem secret.txt"},
                       FileReports("plain.txt", 5), {"EndOfBatch"}}));
  EXPECT_EQ(ReadBytes(Base / "bzip2.txt"), text);
  EXPECT_EQ(Files(), (std::set<std::string>{"bzip2.txt", "plain.txt"}));

  fs::remove_all(Base);
  fs::create_directory(Base);
  Log.clear();
  // Method 18 is declared on stored bytes; extraction goes on to b.txt, yet the result is still
  // ZE_UNSUPPORTED.
  WriteBytes(Dir.Path() / "u.zip", BuildRawZip({{"odd.bin", "data", false, {}, {}, {}, -1, 18}, {"b.txt", "b"}}));
  EXPECT_EQ(Run(Dir.Path() / "u.zip"), ZE_UNSUPPORTED);
  EXPECT_EQ(Log, Join({{"-- Extract"}, Head(2, 5),
                       {"NewFile odd.bin 4 0",
                        "Dialog 'odd.bin' is encrypted or uses an unknown method - the file was not extracted",
                        "EndOfItem odd.bin"},
                       FileReports("b.txt", 1), {"EndOfBatch"}}));
  EXPECT_EQ(Files(), std::set<std::string>{"b.txt"});
}

TEST_F(ZipTest, AnEndRecordLookalikeInTheCommentIsPassedOver) {
  std::string archive = BuildRawZip({{"a.txt", "a"}, {"b.txt", "bb", true}});
  // The comment holds what looks like an end record for two entries.
  std::string fake("PK\x05\x06\0\0\0\0\x02\0\x02\0\0\0\0\0\0\0\0\0\0\0", 22);
  // The end record's comment length is in the last two bytes; 22 fits in the low one, so the fake
  // record becomes the archive comment.
  archive[archive.size() - 2] = static_cast<char>(fake.size());
  archive += fake;
  WriteBytes(Dir.Path() / "c.zip", archive);
  EXPECT_EQ(Run(Dir.Path() / "c.zip"), 0);
  EXPECT_EQ(Files(), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadBytes(Base / "b.txt"), "bb");
}

TEST_F(ZipTest, AFailedWriteIsReportedAndLeavesNoFile) {
  BuildZip(Dir.Path() / "w.zip", {{"big.bin", Noise(600'000, 8)}, {"small.txt", "small"}});
  // A file-size limit makes the write fail as a full disk would, for this
  // process only.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Ignoring SIGXFSZ turns a write beyond the limit into an EFBIG failure instead of ending the
  // process. The 100000-byte limit is below big.bin's 600000 bytes and above small.txt's size.
  auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = 100'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The limit and the signal handling are restored right after Run, before any check can end the
  // test.
  const int result = Run(Dir.Path() / "w.zip");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(result, ZE_WRITE);
  // Exactly one write dialog, with EndOfBatch last: the failure ends only big.bin, which leaves no
  // file, and small.txt is still written.
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "Dialog Cannot write 'big.bin': " + StringToUtf8(SysErrorMessage(EFBIG))),
            1);
  EXPECT_EQ(Log.back(), "EndOfBatch");
  EXPECT_EQ(Files(), (std::set<std::string>{"small.txt"}));
}

TEST_F(ZipTest, PatternsSelectEntries) {
  BuildZip(Dir.Path() / "s.zip", {{"bin/Menu.EXE", "m"}, {"a.txt", "a"}, {"doc/b.TXT", "b"}, {"c.dat", "c"}});
  struct Case {
    std::vector<String> Patterns;
    std::set<std::string> Files;
  };
  // Matching ignores letter case and covers the whole stored name, with * reaching across folders,
  // "\\" accepted as a separator and ? standing for one character. No patterns means every entry,
  // and a pattern matching nothing still returns 0.
  const Case cases[] = {
      {{}, {"Menu.EXE", "a.txt", "b.TXT", "c.dat"}},
      {{u"*.txt"}, {"a.txt", "b.TXT"}},
      {{u"bin/menu.exe"}, {"Menu.EXE"}},
      {{u"bin\\*", u"c.da?"}, {"Menu.EXE", "c.dat"}},
      {{u"nothing"}, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(Base);
    fs::create_directory(Base);
    // FSpecArgs stays set on Zip between cases, so each case assigns it.
    Zip.FSpecArgs = c.Patterns;
    EXPECT_EQ(Run(Dir.Path() / "s.zip"), 0);
    EXPECT_EQ(Files(), c.Files);
  }
}

TEST_F(ZipTest, AnErrorInTheHandlerStopsTheExtractionWithoutLeaking) {
  BuildZip(Dir.Path() / "e.zip", {{"a.txt", Noise(200'000, 9)}, {"b.txt", "b"}});
  // Throws at a.txt's only update, 200000 bytes at 100%, since the file is smaller than one Block.
  OnReport = [](const TZMProgressDetails& D) {
    if (D.Order == ProgressUpdate) throw Exception(u"Handler failed");
  };
  int result = 0;
  // The exception does not leave Extract; it ends as ZM_ERROR, with no a.txt left and b.txt never
  // written.
  EXPECT_NO_THROW(result = Run(Dir.Path() / "e.zip"));
  EXPECT_EQ(result, ZM_ERROR);
  EXPECT_TRUE(Files().empty());
  // The error display showed it, as for any handler.
  ASSERT_EQ(Answerer.Dialogs.size(), 1u);
  EXPECT_EQ(Answerer.Dialogs[0].Text, "Handler failed.");
  // Cleared so that TearDown's checks, which expect the component's own dialogs, skip this one.
  Answerer.Dialogs.clear();
}

TEST_F(ZipTest, OnlyTheEmbeddedEngineBesideTheExecutableIsLoaded) {
  BuildZip(Dir.Path() / "g.zip", {{"a.txt", "a"}});
  const fs::path exeDir = ExeDirPath();
  const std::string oldText = " - It is old or corrupt";
  struct Case {
    const char* Label;
    std::function<void()> Arrange;
    std::string Dialog;  // empty: extracted
    int Result;
  };
  // Only a file named delzip190.dll in some letter case, holding exactly the embedded bytes, is
  // used. An added byte, a non-library file, a link to the right bytes or a directory each give
  // ZM_ENGINE_BAD, and no file at all gives ZM_ENGINE_NOT_FOUND.
  const Case cases[] = {
      {"none", [] { RemoveEngineFiles(); }, "Failed to load DelZip190.dll", ZM_ENGINE_NOT_FOUND},
      {"other case", [] { WriteEngineFile("DELZIP190.DLL"); }, "", 0},
      {"other bytes",
       [&] {
         WriteEngineFile();
         std::ofstream(exeDir / "delzip190.dll", std::ios::app) << "x";
       },
       "Unable to load " + (exeDir / "delzip190.dll").string() + oldText, ZM_ENGINE_BAD},
      {"not a library",
       [&] {
         RemoveEngineFiles();
         WriteBytes(exeDir / "DelZip190.dll", "MZ not an ELF file");
       },
       "Unable to load " + (exeDir / "DelZip190.dll").string() + oldText, ZM_ENGINE_BAD},
      {"link to the right bytes",
       [&] {
         WriteEngineFile("real.engine");
         fs::create_symlink(exeDir / "real.engine", exeDir / "delzip190.dll");
       },
       "Unable to load " + (exeDir / "delzip190.dll").string() + oldText, ZM_ENGINE_BAD},
      {"directory",
       [&] {
         RemoveEngineFiles();
         fs::create_directory(exeDir / "delzip190.dll");
       },
       "Unable to load " + (exeDir / "delzip190.dll").string() + oldText, ZM_ENGINE_BAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // real.engine is removed every round, so only the link case has it.
    fs::remove(exeDir / "real.engine");
    fs::remove_all(Base);
    fs::create_directory(Base);
    c.Arrange();
    Log.clear();
    Zip.SetZipFileName(S(Dir.Path() / "g.zip"));
    Zip.SetExtrBaseDir(S(Base) + u"/");
    EXPECT_EQ(Zip.Extract(), c.Result);
    if (c.Dialog.empty()) {
      EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
      EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [](const std::string& l) { return l.rfind("Dialog", 0) == 0; }),
                0);
    } else {
      // Extract is called directly rather than through Run, so the log holds only the dialog and
      // no reports.
      EXPECT_EQ(Log, std::vector<std::string>{"Dialog " + c.Dialog});
      EXPECT_TRUE(Files().empty());
    }
  }
  fs::remove(exeDir / "real.engine");
  // Restores the engine that the other tests expect beside the executable.
  WriteEngineFile();
}

}  // namespace
