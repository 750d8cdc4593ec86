// The INI store: string hash, hashed string list, INI file classes and
// typed values, on real files in a fresh directory per test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/rtl/CodePage.h"
#include "tests/common/TestSupport.h"
#include "vlrv2constants/vlrv2Inifiles.h"

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
using namespace std::string_literals;

namespace {

String S(const char* Utf8) { return Utf8ToString(Utf8); }
String P(const std::filesystem::path& Path) { return Utf8ToString(Path.string()); }
std::string U8(const String& Text) { return StringToUtf8(Text); }

// Copies the list out as UTF-8 so whole lists can be compared with EXPECT_EQ and printed on
// failure.
std::vector<std::string> Items(const TStrings& List) {
  std::vector<std::string> out;
  for (int i = 0; i < List.Count(); ++i) out.push_back(U8(List[i]));
  return out;
}

// Exposes the hash function and lets a test force every key into one chain.
class TProbeHash : public TStringHash {
public:
  // Collide: every key hashes to Fixed.
  explicit TProbeHash(bool Collide = false, std::uint32_t Fixed = 7) : TStringHash(256), FCollide(Collide), FFixed(Fixed) {}
  // Public door to the protected KeyHash, so tests can check hash values directly.
  std::uint32_t Hash(const String& Key) { return KeyHash(Key); }

protected:
  // With Collide set, every key lands in one bucket, so lookups must tell keys apart by comparing
  // them, not by hash.
  std::uint32_t KeyHash(const String& Key) override { return FCollide ? FFixed : TStringHash::KeyHash(Key); }

private:
  bool FCollide;
  std::uint32_t FFixed;
};

// ---------------------------------------------------------------------------
// TStringHash

TEST(StringHash, KeyHashAndBucket) {
  struct Case { const char16_t* Key; std::uint32_t Hash; };
  // The expected values fit rotating the hash left by 2 bits and XOR-ing in each unit: "abc" gives
  // 97, then 388 xor 98 = 486, then 1944 xor 99 = 2043; "ABC" gives 65, 326, 1371 the same way.
  const Case cases[] = {
      {u"abc", 2043}, {u"ABC", 1371}, {u"", 0}, {u"a", 0x61},
      // 17 units: the first unit's bits have rotated all the way round.
      {u"baaaaaaaaaaaaaaaa", 2863311560u}, {u"vlrv2menu", 7067357},
      {u"Packages", 1304791}, {u"\u00e4\uFFFF", 0xFC6Fu},
  };
  TProbeHash hash;
  for (const Case& c : cases) EXPECT_EQ(hash.Hash(c.Key), c.Hash) << U8(c.Key);
  // A non-ASCII unit enters whole: U+0100 differs from U+0000.
  EXPECT_EQ(hash.Hash(String(1, char16_t(0x0100))), 0x100u);
  EXPECT_EQ(hash.Hash(String(1, char16_t(0xFFFF))), 0xFFFFu);
}

TEST(StringHash, DuplicatesRemoveModifyValueOf) {
  // Hashes with the top bit set must still pick a bucket in range.
  for (std::uint32_t fixed : {0u, 7u, 255u, 256u, 0x80000001u, 0xFFFFFFFFu}) {
    // Fixed 0 turns collision off and uses the real hash; every other value forces all keys into
    // one chain, including values at or above the 256 buckets.
    TProbeHash hash(fixed != 0, fixed);
    hash.Add(u"k", 1);
    hash.Add(u"other", 5);
    // A second Add of the same key does not replace the first: ValueOf sees the newest (2), and
    // Remove takes only that one, so the older 1 shows again.
    hash.Add(u"k", 2);
    EXPECT_EQ(hash.ValueOf(u"k"), 2);
    EXPECT_EQ(hash.ValueOf(u"K"), -1);  // exact comparison
    hash.Remove(u"k");
    EXPECT_EQ(hash.ValueOf(u"k"), 1);
    EXPECT_TRUE(hash.Modify(u"k", 9));
    EXPECT_EQ(hash.ValueOf(u"k"), 9);
    hash.Remove(u"k");
    EXPECT_EQ(hash.ValueOf(u"k"), -1);
    EXPECT_FALSE(hash.Modify(u"k", 3));
    EXPECT_EQ(hash.ValueOf(u"k"), -1);
    hash.Remove(u"k");  // absent: nothing happens
    EXPECT_EQ(hash.ValueOf(u"other"), 5);
    hash.Clear();
    EXPECT_EQ(hash.ValueOf(u"other"), -1);
    hash.Add(u"other", 6);  // usable after Clear
    EXPECT_EQ(hash.ValueOf(u"other"), 6);
  }
}

// ---------------------------------------------------------------------------
// THashedStringList

THashedStringList& Fill(THashedStringList& List, std::initializer_list<const char16_t*> Entries) {
  for (auto e : Entries) List.Add(e);
  return List;
}

TEST(HashedStringList, HighestIndexAndCaseRules) {
  THashedStringList empty;
  EXPECT_EQ(empty.IndexOf(u"a"), -1);
  EXPECT_EQ(empty.IndexOfName(u"a"), -1);

  THashedStringList list;
  Fill(list, {u"a", u"b", u"A"});
  // Lookups return the highest matching index and ignore case by default, so "a" and "A" both find
  // index 2.
  EXPECT_EQ(list.IndexOf(u"a"), 2);
  EXPECT_EQ(list.IndexOf(u"A"), 2);
  EXPECT_EQ(list.IndexOf(u"c"), -1);
  list.SetCaseSensitive(true);
  list.Changed();
  // Once case counts, "a" finds only index 0, and "B" matches nothing even though "b" exists.
  EXPECT_EQ(list.IndexOf(u"a"), 0);
  EXPECT_EQ(list.IndexOf(u"A"), 2);
  EXPECT_EQ(list.IndexOf(u"B"), -1);

  // Upper-casing goes unit by unit beyond ASCII.
  THashedStringList accents;
  Fill(accents, {u"\u00e4=1", u"\u03c9"});
  EXPECT_EQ(accents.IndexOfName(u"\u00c4"), 0);
  EXPECT_EQ(accents.IndexOf(u"\u03a9"), 1);
}

TEST(HashedStringList, NameIndex) {
  THashedStringList list;
  Fill(list, {u"x=1", u"y", u"=z", u"x=2"});
  // Names come from text before "=": "x=2" at 3 wins over "x=1", "y" has no name, and "=z" has the
  // empty name.
  EXPECT_EQ(list.IndexOfName(u"x"), 3);
  EXPECT_EQ(list.IndexOfName(u"X"), 3);
  EXPECT_EQ(list.IndexOfName(u"y"), -1);
  EXPECT_EQ(list.IndexOfName(u""), 2);
  EXPECT_EQ(list.IndexOf(u"y"), 1);

  // The name ends at the literal "=" whatever the separator says.
  THashedStringList other;
  other.SetNameValueSeparator(u':');
  Fill(other, {u"k=v", u"a:b"});
  EXPECT_EQ(other.IndexOfName(u"k"), 0);
  EXPECT_EQ(other.IndexOfName(u"a"), -1);
}

TEST(HashedStringList, EveryChangeMakesLookupsCurrent) {
  struct Case {
    const char* Name;
    std::function<void(THashedStringList&)> Change;
    const char16_t* Key;
    int Index;      // IndexOf(Key) afterwards
    int NameIndex;  // IndexOfName(Key) afterwards
  };
  // All start from a=1, b=2, c=3: insert puts "n" (no "=", so no name) at 0; put replaces b=2 at
  // 1; delete moves b=2 to 0; exchange moves a=1 to 2; the bracketed add puts z at 3, and the
  // delete moves it to 2.
  const Case cases[] = {
      {"add", [](THashedStringList& l) { l.Add(u"n=4"); }, u"n", -1, 3},
      {"insert", [](THashedStringList& l) { l.Insert(0, u"n"); }, u"n", 0, -1},
      {"put", [](THashedStringList& l) { l.Put(1, u"n=x"); }, u"n", -1, 1},
      {"delete", [](THashedStringList& l) { l.Delete(0); }, u"b=2", 0, -1},
      {"exchange", [](THashedStringList& l) { l.Exchange(0, 2); }, u"a", -1, 2},
      {"sort", [](THashedStringList& l) { l.Sort(); }, u"b", -1, 1},
      {"clear", [](THashedStringList& l) { l.Clear(); }, u"a=1", -1, -1},
      {"bracket", [](THashedStringList& l) { l.BeginUpdate(); l.Add(u"z"); l.Delete(0); l.EndUpdate(); }, u"z", 2, -1},
  };
  for (const Case& c : cases) {
    THashedStringList list;
    Fill(list, {u"a=1", u"b=2", u"c=3"});
    if (c.Name == std::string("sort")) {
      list.Clear();
      // Sort starts from c, a, b so that sorting really moves "b=2", to index 1.
      Fill(list, {u"c=3", u"a=1", u"b=2"});
    }
    // Make both indexes current before the change.
    ASSERT_NE(list.IndexOf(u"a=1"), -2);
    ASSERT_NE(list.IndexOfName(u"a"), -2);
    c.Change(list);
    EXPECT_EQ(list.IndexOf(c.Key), c.Index) << c.Name;
    EXPECT_EQ(list.IndexOfName(c.Key), c.NameIndex) << c.Name;
  }
}

// ---------------------------------------------------------------------------
// INI files

class IniTest : public ::testing::Test {
protected:
  TTempDir Dir;
  String Path(const char* Name = "test.ini") { return P(Dir / Name); }
  // Writes Bytes as the file and returns its path for an INI constructor.
  String Load(const std::string& Bytes, const char* Name = "test.ini") {
    WriteFile(Dir / Name, Bytes);
    return Path(Name);
  }
  // UpdateFile then reads the file back, so the result is exactly what the store writes.
  std::string Saved(TMemIniFile& Ini) {
    Ini.UpdateFile();
    return ReadFile(U8(Ini.FileName()));
  }
};

TEST_F(IniTest, MissingFileGivesEmptyStore) {
  TIniFile Remote(P(Dir / "deploy.vlr"));
  EXPECT_EQ(Remote.ReadString(u"vlrv2menu", u"URL", u""), u"");
  EXPECT_EQ(Remote.ReadString(u"vlrv2menu", u"URL", u"dflt"), u"dflt");
  // Reading alone never creates the file.
  EXPECT_FALSE(std::filesystem::exists(Dir / "deploy.vlr"));
  // A directory reads as an empty store too.
  TIniFile OnDir(P(Dir.Path()));
  TStringList sections;
  OnDir.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 0);
  // An empty file name also reads as an empty store.
  TIniFile Empty(u"");
  EXPECT_EQ(Empty.ReadString(u"a", u"b", u"c"), u"c");
}

TEST_F(IniTest, WrittenFormOfANewStore) {
  TIniFile Local(Path("deploy.vlr"));
  Local.WriteString(u"Packages", u"PackageList", u"vlrv2menu");
  Local.WriteString(u"vlrv2menu", u"Release", u"2.0.1 build 7");
  Local.UpdateFile();
  // Each section is its header, its lines, and one blank line, all ending in CRLF.
  EXPECT_EQ(ReadFile(Dir / "deploy.vlr"),
            "[Packages]\r\nPackageList=vlrv2menu\r\n\r\n[vlrv2menu]\r\nRelease=2.0.1 build 7\r\n\r\n");
  TIniFile Again(Path("deploy.vlr"));
  // A fresh load finds the value with section and key in other case, since lookups ignore case by
  // default.
  EXPECT_EQ(Again.ReadString(u"VLRV2MENU", u"release", u""), u"2.0.1 build 7");
}

// Read format: each file is loaded and written back.
TEST_F(IniTest, ReadAndWriteFormat) {
  struct Case { const char* Name; std::string In; std::string Out; };
  // Worked cases: "[s] ; note" does not end in "]", so it is a line before any header and is
  // dropped, while "[u] ; note" becomes a plain line in [t]; "[ [x] ]" is trimmed to the name
  // "[x]"; bytes below 0x20 are trimmed but 0x7F stays; non-UTF-8 text without a mark is read
  // through the 8-bit code page; output is always UTF-8 without a mark.
  const Case cases[] = {
      {"duplicate sections", "[a]\r\nx=1\r\n[A]\r\nx=2\r\n", "[a]\r\nx=1\r\n\r\n[A]\r\nx=2\r\n\r\n"},
      {"blanks around =", "[s]\r\n  name \t=  v a l  \r\n", "[s]\r\nname=v a l\r\n\r\n"},
      {"a=b=c", "[s]\r\na=b=c\r\n", "[s]\r\na=b=c\r\n\r\n"},
      {"before header, comments, blanks", "x=1\r\n; c\r\n\r\n[s]\r\n;k=v\r\n   \r\nk=v\r\n  ; indented\r\n",
       "[s]\r\nk=v\r\n\r\n"},
      {"header with comment", "[s] ; note\r\n[t]\r\n[u] ; note\r\nk = v ; note\r\n",
       "[t]\r\n[u] ; note\r\nk=v ; note\r\n\r\n"},
      {"lone bracket and empty name", "[s]\r\n[\r\n]\r\n[]\r\nk=v\r\n[ [x] ]\r\n",
       "[s]\r\n[\r\n]\r\n\r\n[]\r\nk=v\r\n\r\n[[x]]\r\n\r\n"},
      {"LF only", "[s]\nk=v\nj=w\n", "[s]\r\nk=v\r\nj=w\r\n\r\n"},
      {"CR only and LF CR", "[s]\rk=v\n\rj=w", "[s]\r\nk=v\r\nj=w\r\n\r\n"},
      {"controls trimmed", "\x01[s]\x1f\r\n\tk\x02=\x03v\x7f\x04\r\n", "[s]\r\nk=v\x7f\r\n\r\n"},
      {"empty section kept", "[e]\r\n[s]\r\nk=\r\n=v\r\n", "[e]\r\n\r\n[s]\r\nk=\r\n=v\r\n\r\n"},
      {"text ends at NUL", "[s]\r\nk=v\r\nj=w\0\r\nq=z\r\n[t]\r\n"s, "[s]\r\nk=v\r\nj=w\r\n\r\n"},
      {"UTF-8 with mark", "\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n", "[s]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n\r\n"},
      {"8-bit ANSI", "[s]\r\nk=\xE9\x80\r\n", "[s]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n\r\n"},
      {"UTF-16 LE", "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20"s, "[s]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n\r\n"},
      {"UTF-16 BE", "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0\xE9\x20\xAC"s, "[s]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n\r\n"},
      {"empty file", "", ""},
      {"no sections", "k=v\r\n; only\r\n", ""},
  };
  for (const Case& c : cases) {
    TMemIniFile ini(Load(c.In));
    EXPECT_EQ(Saved(ini), c.Out) << c.Name;
    // The written form reads back to itself.
    TMemIniFile again(ini.FileName());
    // Loading the written form and saving again gives the same bytes, so the format is stable
    // after one pass.
    EXPECT_EQ(Saved(again), c.Out) << c.Name;
  }
}

TEST_F(IniTest, LookupsFindTheLastDuplicate) {
  TMemIniFile ini(Load("[a]\r\nx=1\r\n[A]\r\nx=2\r\n[s]\r\nk=1\r\nK=2\r\nkk\r\n"));
  // [a] and [A] stay separate sections; a case-blind lookup takes the last, giving 2.
  EXPECT_EQ(ini.ReadString(u"a", u"x", u""), u"2");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(Items(sections), (std::vector<std::string>{"a", "A", "s"}));
  // Each section carries its own object, so the two look-alikes are different stores.
  EXPECT_NE(sections.Objects(0), sections.Objects(1));
  EXPECT_EQ(ini.ReadString(u"s", u"k", u""), u"2");
  ini.WriteString(u"s", u"k", u"9");
  // The write changes the last matching line, K=2, and gives it the caller's spelling, so it is
  // written as "k=9".
  EXPECT_EQ(Saved(ini), "[a]\r\nx=1\r\n\r\n[A]\r\nx=2\r\n\r\n[s]\r\nk=1\r\nk=9\r\nkk\r\n\r\n");
  EXPECT_EQ(ini.ReadString(u"s", u"kk", u"none"), u"none");  // a line without "=" has no name
}

TEST_F(IniTest, SectionAndKeyOperations) {
  TMemIniFile ini(Load("[s]\r\nb=2\r\na=1\r\nplain\r\nb=3\r\n[e]\r\n[t]\r\nk=v\r\n"));
  TStringList names;
  names.Add(u"stale");
  // ReadSection empties the list first, which drops "stale"; the line "plain" gives an empty name.
  ini.ReadSection(u"s", names);
  EXPECT_EQ(Items(names), (std::vector<std::string>{"b", "a", "", "b"}));
  ini.ReadSection(u"missing", names);
  EXPECT_EQ(names.Count(), 0);
  TStringList values;
  ini.ReadSectionValues(u"S", values);
  EXPECT_EQ(Items(values), (std::vector<std::string>{"b=2", "a=1", "plain", "b=3"}));

  EXPECT_TRUE(ini.SectionExists(u"S"));
  // A section with no lines does not count as existing, though it is still written.
  EXPECT_FALSE(ini.SectionExists(u"e"));  // exists, but holds no lines
  EXPECT_FALSE(ini.SectionExists(u"x"));
  EXPECT_TRUE(ini.ValueExists(u"s", u"A"));
  // "plain" has no "=", so its name is empty and matches the empty key; "plain" itself is not a
  // name.
  EXPECT_TRUE(ini.ValueExists(u"s", u""));  // the line without "="
  EXPECT_FALSE(ini.ValueExists(u"t", u""));
  EXPECT_FALSE(ini.ValueExists(u"s", u"plain"));

  // Of b=2 and b=3, only the last match goes, so b reads 2 afterwards.
  ini.DeleteKey(u"s", u"B");  // the last b
  ini.DeleteKey(u"s", u"nothing");
  ini.DeleteKey(u"nothing", u"a");
  EXPECT_EQ(ini.ReadString(u"s", u"b", u""), u"2");
  ini.EraseSection(u"T");
  ini.EraseSection(u"nothing");
  ini.WriteString(u"  new ", u" k ", u" v ");  // nothing trimmed on write
  // [t] is gone entirely; [e] is still written, with its blank line.
  EXPECT_EQ(Saved(ini), "[s]\r\nb=2\r\na=1\r\nplain\r\n\r\n[e]\r\n\r\n[  new ]\r\n k = v \r\n\r\n");
  EXPECT_EQ(ini.ReadString(u"  NEW ", u" K ", u""), u" v ");

  TStringList lines;
  lines.Add(u"keep");
  // Appends after "keep" in the same shape as the file: header, lines, then an empty line after
  // each section.
  ini.GetStrings(lines);  // appends
  EXPECT_EQ(Items(lines), (std::vector<std::string>{"keep", "[s]", "b=2", "a=1", "plain", "", "[e]", "",
                                                    "[  new ]", " k = v ", ""}));
  TStringList text;
  for (auto l : {u"junk", u"[x]", u" a = 1 ", u"; c", u"b"}) text.Add(l);
  // SetStrings parses like a file: "junk" before the first header and "; c" are dropped, and " a =
  // 1 " is trimmed to "a=1".
  ini.SetStrings(text);
  EXPECT_EQ(Saved(ini), "[x]\r\na=1\r\nb\r\n\r\n");
  ini.Clear();
  EXPECT_EQ(Saved(ini), "");
}

TEST_F(IniTest, ValueWithLineBreakBecomesTwoLines) {
  TMemIniFile ini(Path());
  ini.WriteString(u"s", u"k", u"one\r\ntwo=2");
  // The written value breaks the line, so on reload "one" is k's value and "two=2" is a key of its
  // own.
  TMemIniFile again(Load(Saved(ini)));
  EXPECT_EQ(again.ReadString(u"s", u"k", u""), u"one");
  EXPECT_EQ(again.ReadString(u"s", u"two", u""), u"2");
}

TEST_F(IniTest, CaseSensitiveSwitchRebuildsEveryIndex) {
  TMemIniFile ini(Load("[a]\r\nx=1\r\nX=2\r\n[A]\r\nx=3\r\n"));
  EXPECT_FALSE(ini.CaseSensitive());
  // Make every index current under the old rule first.
  EXPECT_EQ(ini.ReadString(u"a", u"x", u""), u"3");
  ini.SetCaseSensitive(true);
  EXPECT_TRUE(ini.CaseSensitive());
  EXPECT_EQ(ini.ReadString(u"a", u"x", u""), u"1");
  EXPECT_EQ(ini.ReadString(u"a", u"X", u""), u"2");
  // Now only exact names match, so each of the three lines is reached by its own spelling.
  EXPECT_EQ(ini.ReadString(u"A", u"x", u""), u"3");
  EXPECT_EQ(ini.ReadString(u"A", u"X", u"-"), u"-");
  // New sections take the store's rule.
  ini.WriteString(u"n", u"k", u"1");
  EXPECT_EQ(ini.ReadString(u"n", u"K", u"-"), u"-");
  // ValueExists ignores case whatever the rule.
  EXPECT_TRUE(ini.ValueExists(u"A", u"X"));
  ini.SetCaseSensitive(false);
  // Back to ignoring case, the last match wins again, and the section written under the sensitive
  // rule is still found.
  EXPECT_EQ(ini.ReadString(u"a", u"x", u""), u"3");
  EXPECT_EQ(ini.ReadString(u"N", u"K", u""), u"1");
}

TEST_F(IniTest, RenameAndReload) {
  WriteFile(Dir / "other.ini", "[o]\r\nk=other\r\n");
  TMemIniFile ini(Load("[s]\r\nk=first\r\n"));
  ini.WriteString(u"s", u"k", u"changed");
  // Rename without reload keeps the changed contents in memory and changes only the target name.
  ini.Rename(Path("other.ini"), false);
  EXPECT_EQ(ini.FileName(), Path("other.ini"));
  EXPECT_EQ(ini.ReadString(u"s", u"k", u""), u"changed");
  ini.Rename(Path("other.ini"), true);
  // Rename with reload replaces the contents with the other file's, so [s] is gone and [o] is
  // there.
  EXPECT_EQ(ini.ReadString(u"s", u"k", u"gone"), u"gone");
  EXPECT_EQ(ini.ReadString(u"o", u"k", u""), u"other");
  // Reloading from a file that does not exist empties the store.
  ini.Rename(Path("absent.ini"), true);
  EXPECT_EQ(ini.ReadString(u"o", u"k", u"gone"), u"gone");
}

TEST_F(IniTest, FreeingWithoutUpdateLeavesTheFile) {
  const std::string original = "; mine\n[s]\nk=v\n";
  {
    TIniFile ini(Load(original));
    ini.WriteString(u"s", u"k", u"other");
    ini.EraseSection(u"s");
  }
  // The file stays as it was, byte for byte, because these changes were never written with
  // UpdateFile.
  EXPECT_EQ(ReadFile(Dir / "test.ini"), original);
}

TEST_F(IniTest, UnreadableFileRaisesOpenError) {
  // A socket exists but cannot be opened, whoever we are.
  std::string socketPath = (Dir / "sock.ini").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  try {
    TIniFile ini(P(socketPath));
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    // Opening a socket path fails with "No such device or address"; the message gives the path in
    // quotes, then the system error text.
    EXPECT_EQ(U8(e.Message()), "Cannot open file \"" + socketPath + "\". No such device or address");
  }
  ::close(fd);

  // Root can open a file with mode 0, so this check runs only for other users.
  if (::geteuid() != 0) {
    WriteFile(Dir / "locked.ini", "[s]\r\n");
    ::chmod((Dir / "locked.ini").c_str(), 0);
    try {
      TIniFile ini(P(Dir / "locked.ini"));
      ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(U8(e.Message()), "Cannot open file \"" + (Dir / "locked.ini").string() + "\". Permission denied");
    }
  }
}

TEST_F(IniTest, RelativeNameIsReportedInFull) {
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(Dir.Path());
  // A relative name whose directory does not exist, so UpdateFile must fail.
  TMemIniFile ini(u"missing/deploy.vlr");
  ini.WriteString(u"s", u"k", u"v");
  std::string message;
  try {
    ini.UpdateFile();
  } catch (const EFCreateError& e) {
    message = U8(e.Message());
  }
  // The working directory is restored before checking, so a failed check cannot leave later tests
  // in the temporary directory.
  std::filesystem::current_path(cwd);
  // The message shows the relative name resolved against the working directory at the time.
  EXPECT_EQ(message, "Cannot create file \"" + (Dir / "missing/deploy.vlr").string() + "\". No such file or directory");
}

TEST_F(IniTest, UncreatableFileRaisesCreateErrorAndKeepsEverything) {
  TMemIniFile ini(P(Dir / "no-such-dir" / "deploy.vlr"));
  ini.WriteString(u"s", u"k", u"v");
  TStringList before;
  ini.GetStrings(before);
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(U8(e.Message()),
              "Cannot create file \"" + (Dir / "no-such-dir" / "deploy.vlr").string() + "\". No such file or directory");
  }
  TStringList after;
  ini.GetStrings(after);
  // A failed write keeps the store's contents unchanged in memory.
  EXPECT_EQ(Items(after), Items(before));
  EXPECT_EQ(ini.ReadString(u"s", u"k", u""), u"v");

  // A directory in the way is left alone.
  std::filesystem::create_directory(Dir / "taken");
  WriteFile(Dir / "taken" / "inside", "x");
  // Point the store at a directory; UpdateFile must fail and leave the directory and its file
  // alone.
  ini.Rename(P(Dir / "taken"), false);
  EXPECT_THROW(ini.UpdateFile(), EFCreateError);
  EXPECT_EQ(ReadFile(Dir / "taken" / "inside"), "x");
}

TEST_F(IniTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string original = "[s]\r\nk=old\r\n";
  TMemIniFile ini(Load(original));
  ini.WriteString(u"s", u"k", std::u16string(4096, u'n'));
  // The file size limit makes the write fail part-way.
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the test
  // process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 100 bytes is far less than the 4096-byte value, so the write fails part-way.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    ini.UpdateFile();
  } catch (const EWriteError&) {
    raised = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadFile(Dir / "test.ini"), original);
  // Nothing half-written is left beside it.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(Dir.Path())) entries += e.is_regular_file() ? 1 : 0;
  // Only test.ini should be left as a regular file.
  EXPECT_EQ(entries, 1);
  // With room again the same store is written.
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(Dir / "test.ini"), "[s]\r\nk=" + std::string(4096, 'n') + "\r\n\r\n");
}

TEST_F(IniTest, UpdateKeepsPermissionBits) {
  TMemIniFile ini(Load("[s]\r\nk=v\r\n"));
  ::chmod((Dir / "test.ini").c_str(), 0640);
  ini.WriteString(u"s", u"k", u"w");
  ini.UpdateFile();
  struct stat st {};
  ASSERT_EQ(::stat((Dir / "test.ini").c_str(), &st), 0);
  // The existing file keeps 0640 after the update.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  mode_t mask = ::umask(022);
  TMemIniFile fresh(Path("new.ini"));
  fresh.WriteString(u"s", u"k", u"v");
  fresh.UpdateFile();
  ::umask(mask);
  ASSERT_EQ(::stat((Dir / "new.ini").c_str(), &st), 0);
  // A new file gets 0666 with the umask cleared: 0666 & ~022 = 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// ---------------------------------------------------------------------------
// Hostile files: each loads and reads as the format says.

TEST_F(IniTest, HostileFiles) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Sections;
    const char* Key;    // in the last section
    const char* Value;  // UTF-8; nullptr: absent
  };
  // Cases look up Key in the last listed section, or in "a" when none are listed; Value nullptr
  // means the key must be missing.
  const std::string bigValue(10 * 1024 * 1024, 'v');
  std::string manySections;
  for (int i = 0; i < 100000; ++i) manySections += "[same]\r\nk=" + std::to_string(i) + "\r\n";
  std::vector<std::string> manyNames(100000, "same");
  const Case cases[] = {
      {"NUL in the middle", "[a]\r\nk=1\0[b]\r\nk=2\r\n"s, {"a"}, "k", "1"},
      {"NUL first", "\0[a]\r\nk=1\r\n"s, {}, "k", nullptr},
      {"NUL in UTF-16", "\xFF\xFE[\0a\0]\0\n\0k\0=\0"s "1\0\0\0x\0"s, {"a"}, "k", "1"},
      {"odd-length UTF-16", "\xFF\xFE[\0a\0]\0\n\0k\0=\0"s "1\0\x32"s, {"a"}, "k", "1"},
      {"lone surrogates", "\xFF\xFE[\0a\0]\0\n\0k\0=\0\x00\xD8x\0\x00\xDC"s, {"a"}, "k", "?x?"},
      {"invalid UTF-8 after mark", "\xEF\xBB\xBF[a]\nk=\xFF\xC3x\n", {"a"}, "k", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"invalid UTF-8 without mark", "[a]\nk=\xC3(\x81\n", {"a"}, "k", "\xC3\x83(\xC2\x81"},
      {"10 MB single line", "[a]\r\nk=" + bigValue, {"a"}, "k", bigValue.c_str()},
      {"10 MB line without break", bigValue, {}, "k", nullptr},
      {"100,000 sections of one name", manySections, manyNames, "k", "99999"},
      {"empty file", "", {}, "k", nullptr},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", {}, "k", nullptr},
      {"UTF-16 LE mark alone", "\xFF\xFE", {}, "k", nullptr},
      {"UTF-16 BE mark alone", "\xFE\xFF", {}, "k", nullptr},
      {"half a mark", "\xFF", {}, "k", nullptr},
      {"only breaks", "\r\n\n\r\r\r\n", {}, "k", nullptr},
  };
  for (const Case& c : cases) {
    TMemIniFile ini(Load(c.Bytes));
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(Items(sections), c.Sections) << c.Name;
    String section = c.Sections.empty() ? u"a" : Utf8ToString(c.Sections.back());
    String value = ini.ReadString(section, Utf8ToString(c.Key), u"<absent>");
    if (c.Value) {
      // Lone surrogates stay in memory and are written as "?".
      std::string written = StringToAnsi(value);
      EXPECT_EQ(written, c.Value) << c.Name;
    } else {
      EXPECT_EQ(value, u"<absent>") << c.Name;
    }
    // Whatever was read can be written and read again.
    std::string saved = Saved(ini);
    TMemIniFile again(ini.FileName());
    TStringList sectionsAgain;
    again.ReadSections(sectionsAgain);
    EXPECT_EQ(sectionsAgain.Count(), sections.Count()) << c.Name;
  }
}

TEST_F(IniTest, ManySectionsOfOneNameWriteBackWhole) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "[same]\r\nk=" + std::to_string(i) + "\r\n\r\n";
  TMemIniFile ini(Load(text));
  // 100,000 sections of one name are written back byte for byte.
  EXPECT_EQ(Saved(ini), text);
  // EraseSection ignores case and removes only the last of the duplicates, so k reads 99998 from
  // the one before it.
  ini.EraseSection(u"SAME");
  EXPECT_EQ(ini.ReadString(u"same", u"k", u""), u"99998");
}

// ---------------------------------------------------------------------------
// Typed values

TEST_F(IniTest, Integers) {
  struct Case { const char* Text; std::int32_t Expected; };
  const std::int32_t D = -77;
  // D marks failure. Hex comes from 0x, $ or a bare x/X; a leading space is allowed but not a tab
  // or a trailing space; $ accepts all 32 bits, so $80000000 wraps to INT32_MIN, while decimal
  // 2147483648 is out of range.
  const Case cases[] = {
      {"0x1F", 31}, {"0X1f", 31}, {"$FFFFFFFF", -1}, {" 12", 12}, {"12 ", D}, {"true", D},
      {"", D}, {"0x", D}, {"x1F", 31}, {"X10", 16}, {"-0x10", -16}, {"-$80000000", INT32_MIN},
      {"$80000000", INT32_MIN}, {"$100000000", D}, {"0x00000000FF", 255}, {"2147483647", INT32_MAX},
      {"2147483648", D}, {"-2147483648", INT32_MIN}, {"-2147483649", D}, {"+5", 5}, {"+-5", D},
      {"--5", D}, {"- 5", D}, {"1e3", D}, {"0x 1", D}, {"$g", D}, {"007", 7}, {"\t1", D}, {"0x-1", D},
  };
  TMemIniFile ini(Path());
  for (const Case& c : cases) {
    ini.WriteString(u"i", u"v", Utf8ToString(c.Text));
    EXPECT_EQ(ini.ReadInteger(u"i", u"v", D), c.Expected) << c.Text;
  }
  EXPECT_EQ(ini.ReadInteger(u"i", u"absent", 5), 5);
  ini.WriteInteger(u"i", u"v", -5);
  EXPECT_EQ(ini.ReadString(u"i", u"v", u""), u"-5");
  ini.WriteInteger(u"i", u"v", INT32_MIN);
  EXPECT_EQ(ini.ReadString(u"i", u"v", u""), u"-2147483648");
  // INT32_MIN is written in full and reads back exactly.
  EXPECT_EQ(ini.ReadInteger(u"i", u"v", 0), INT32_MIN);
}

TEST_F(IniTest, Booleans) {
  struct Case { const char* Text; bool Default; bool Expected; };
  // Text that is not an integer gives the default; any nonzero integer is true, and "0x0" is false
  // since it parses as 0.
  const Case cases[] = {
      {"true", false, false}, {"true", true, true}, {"-1", false, true}, {"2", false, true},
      {"0", true, false}, {"1", false, true}, {"", true, true}, {"0x0", true, false},
  };
  TMemIniFile ini(Path());
  for (const Case& c : cases) {
    ini.WriteString(u"b", u"v", Utf8ToString(c.Text));
    EXPECT_EQ(ini.ReadBool(u"b", u"v", c.Default), c.Expected) << c.Text;
  }
  ini.WriteBool(u"b", u"t", true);
  ini.WriteBool(u"b", u"f", false);
  // Booleans are written as "1" and "0".
  EXPECT_EQ(ini.ReadString(u"b", u"t", u""), u"1");
  EXPECT_EQ(ini.ReadString(u"b", u"f", u""), u"0");
}

class FixedFormat {
public:
  // Changes the global FormatSettings for one test and restores them in the destructor, so later
  // tests see the settings as they were.
  FixedFormat() : FSaved(FormatSettings) {
    FormatSettings = TFormatSettings::Invariant();
    FormatSettings.ShortDateFormat = u"yyyy/mm/dd";
    // The separator replaces "/" in the date format, so "yyyy/mm/dd" writes as "2024-02-29".
    FormatSettings.DateSeparator = u'-';
    FormatSettings.LongTimeFormat = u"hh:nn:ss";
    FormatSettings.DecimalSeparator = u',';
  }
  ~FixedFormat() { FormatSettings = FSaved; }

private:
  TFormatSettings FSaved;
};

TEST_F(IniTest, DatesTimesAndFloatsFollowTheProcessSettings) {
  FixedFormat fixed;
  TMemIniFile ini(Path());
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(13, 5, 9, 0);
  ini.WriteDate(u"d", u"date", day + time);
  ini.WriteTime(u"d", u"time", day + time);
  ini.WriteDateTime(u"d", u"both", day + time);
  // The 500 ms do not show in hh:nn:ss, so a time of 00:00:00 is left out and the value reads back
  // as exactly the day.
  ini.WriteDateTime(u"d", u"midnight", day + EncodeTime(0, 0, 0, 500));
  ini.WriteFloat(u"d", u"float", 1.0 / 3);
  ini.WriteFloat(u"d", u"big", 1e20);
  EXPECT_EQ(ini.ReadString(u"d", u"date", u""), u"2024-02-29");
  EXPECT_EQ(ini.ReadString(u"d", u"time", u""), u"13:05:09");
  EXPECT_EQ(ini.ReadString(u"d", u"both", u""), u"2024-02-29 13:05:09");
  EXPECT_EQ(ini.ReadString(u"d", u"midnight", u""), u"2024-02-29");
  // 1/3 is written with 15 significant digits and the comma as decimal separator.
  EXPECT_EQ(ini.ReadString(u"d", u"float", u""), u"0,333333333333333");
  EXPECT_EQ(ini.ReadString(u"d", u"big", u""), u"1E20");

  EXPECT_EQ(ini.ReadDate(u"d", u"date", -1), day);
  EXPECT_NEAR(ini.ReadTime(u"d", u"time", -1), time, 1e-9);
  EXPECT_NEAR(ini.ReadDateTime(u"d", u"both", -1), day + time, 1e-9);
  EXPECT_EQ(ini.ReadDateTime(u"d", u"midnight", -1), day);
  EXPECT_NEAR(ini.ReadFloat(u"d", u"float", -1), 1.0 / 3, 1e-15);
  EXPECT_EQ(ini.ReadFloat(u"d", u"big", -1), 1e20);

  // Unconvertible or empty text gives the default.
  struct Case { const char* Text; };
  // "1.5" fails because the decimal separator is a comma; "2024-02-30" is not a real date;
  // "25:00:00" is not a real time.
  for (const char* text : {"", "garbage", "2024-02-30", "25:00:00", "1.5", "2024-02-29 x"}) {
    ini.WriteString(u"bad", u"v", Utf8ToString(text));
    EXPECT_EQ(ini.ReadDate(u"bad", u"v", 7), 7) << text;
    EXPECT_EQ(ini.ReadTime(u"bad", u"v", 7), 7) << text;
    EXPECT_EQ(ini.ReadDateTime(u"bad", u"v", 7), 7) << text;
    EXPECT_EQ(ini.ReadFloat(u"bad", u"v", 7.5), 7.5) << text;
  }
}

TEST_F(IniTest, BinaryStreams) {
  TMemIniFile ini(Path());
  TMemoryStream bytes;
  const std::uint8_t data[] = {0x00, 0x7F, 0xFF};
  bytes.WriteBuffer(data, 3);
  bytes.SetPosition(0);
  ini.WriteBinaryStream(u"b", u"v", bytes);
  // Bytes are written as two upper-case hex digits each, from the stream's position to its end.
  EXPECT_EQ(ini.ReadString(u"b", u"v", u""), u"007FFF");
  EXPECT_EQ(bytes.Position(), 0);  // read in place
  bytes.SetPosition(1);
  ini.WriteBinaryStream(u"b", u"tail", bytes);
  EXPECT_EQ(ini.ReadString(u"b", u"tail", u""), u"7FFF");
  // Past the end nothing is left, so the key exists with an empty value.
  bytes.SetPosition(5);  // beyond the end
  ini.WriteBinaryStream(u"b", u"none", bytes);
  EXPECT_TRUE(ini.ValueExists(u"b", u"none"));
  EXPECT_EQ(ini.ReadString(u"b", u"none", u"-"), u"");

  ini.WriteString(u"b", u"lower", u"007fff");
  TMemoryStream target;
  // Lower-case hex is accepted; the count of bytes is returned and the memory stream is put back
  // to where writing started.
  EXPECT_EQ(ini.ReadBinaryStream(u"b", u"lower", target), 3);
  ASSERT_EQ(target.Size(), 3);
  EXPECT_EQ(target.Position(), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(target.Memory(), target.Memory() + 3), std::vector<std::uint8_t>(data, data + 3));

  // An odd last digit is ignored; empty text leaves the stream alone.
  ini.WriteString(u"b", u"odd", u"ABC");
  TMemoryStream odd;
  // "ABC" gives one byte 0xAB; the lone C is dropped.
  EXPECT_EQ(ini.ReadBinaryStream(u"b", u"odd", odd), 1);
  EXPECT_EQ(odd.Memory()[0], 0xAB);
  EXPECT_EQ(ini.ReadBinaryStream(u"b", u"none", odd), 0);
  EXPECT_EQ(odd.Size(), 1);

  // A memory stream positioned beyond its end grows to hold the bytes.
  TMemoryStream beyond;
  beyond.SetPosition(4);
  EXPECT_EQ(ini.ReadBinaryStream(u"b", u"v", beyond), 3);
  // Writing at 4 grows the stream to 4 + 3 = 7 bytes, with the last byte 0xFF at index 6.
  EXPECT_EQ(beyond.Size(), 7);
  EXPECT_EQ(beyond.Memory()[6], 0xFF);

  // Other streams go through a copy; their position ends after the bytes.
  {
    TFileStream file(P(Dir / "bytes.bin"), fmCreate);
    file.WriteBuffer("\x01\x02\xAB", 3);
    file.SetPosition(1);
    ini.WriteBinaryStream(u"b", u"file", file);
    // From position 1, bytes 02 and AB are read, leaving the position at the end, 3.
    EXPECT_EQ(file.Position(), 3);
    EXPECT_EQ(ini.ReadString(u"b", u"file", u""), u"02AB");
    file.SetPosition(3);
    EXPECT_EQ(ini.ReadBinaryStream(u"b", u"v", file), 3);
    // Three bytes are written at 3, so the position ends at 6 and the file holds six bytes once
    // closed.
    EXPECT_EQ(file.Position(), 6);
  }
  EXPECT_EQ(ReadFile(Dir / "bytes.bin"), std::string("\x01\x02\xAB\x00\x7F\xFF", 6));
}

}  // namespace
