// String lists and streams.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/rtl/Classes.h"
#include "tests/common/TestSupport.h"

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// Converts each entry to UTF-8, so failed comparisons print readable vectors.
std::vector<std::string> Items(const TStrings& List) {
  std::vector<std::string> out;
  for (int i = 0; i < List.Count(); ++i) out.push_back(StringToUtf8(List[i]));
  return out;
}

// Counts the change notifications a list sends itself.
class TCountingList : public TStringList {
public:
  // Counts every Changed call, including those inside update brackets, where OnChange stays
  // silent.
  int Changes = 0;

protected:
  // Forwarding to the base keeps OnChange firing; without it every event count would be zero.
  void Changed() override {
    ++Changes;
    TStringList::Changed();
  }
};

TEST(StringList, ChangedAfterEveryModification) {
  TObject object;
  struct Case {
    const char* Name;
    std::function<void(TStringList&)> Change;
    int Changes;
  };
  // Each case gives its expected Changed count. A Clear on an already empty list adds no change.
  // Setting case sensitivity on an unsorted list and changing the separator count none, and so do
  // reads.
  const Case cases[] = {
      {"add", [](TStringList& l) { l.Add(u"d"); }, 1},
      {"add object", [&](TStringList& l) { l.AddObject(u"d", &object); }, 1},
      {"insert", [](TStringList& l) { l.Insert(1, u"d"); }, 1},
      {"put", [](TStringList& l) { l.Put(0, u"z"); }, 1},
      {"put object", [&](TStringList& l) { l.PutObject(0, &object); }, 1},
      {"delete", [](TStringList& l) { l.Delete(2); }, 1},
      {"exchange", [](TStringList& l) { l.Exchange(0, 2); }, 1},
      {"clear", [](TStringList& l) { l.Clear(); }, 1},
      {"clear empty", [](TStringList& l) { l.Clear(); l.Clear(); }, 1},
      {"sort", [](TStringList& l) { l.Sort(); }, 1},
      {"update bracket", [](TStringList& l) { l.BeginUpdate(); l.BeginUpdate(); l.Add(u"x"); l.EndUpdate(); l.Delete(0); l.EndUpdate(); }, 3},
      {"case switch, unsorted", [](TStringList& l) { l.SetCaseSensitive(true); }, 0},
      {"separator", [](TStringList& l) { l.SetNameValueSeparator(u':'); }, 0},
      {"reads", [](TStringList& l) { (void)l.IndexOf(u"a"); (void)l.IndexOfName(u"a"); (void)l.Get(0); }, 0},
  };
  for (const Case& c : cases) {
    TCountingList list;
    // The list starts as c, b, a before each case runs.
    for (auto s : {u"c", u"b", u"a"}) list.Add(s);
    int events = 0;
    list.OnChange = [&](TObject* Sender) {
      EXPECT_EQ(Sender, &list);
      ++events;
    };
    // Reset after the three setup Adds, so only the case's own changes are counted.
    list.Changes = 0;
    c.Change(list);
    EXPECT_EQ(list.Changes, c.Changes) << c.Name;
    // The event fires only outside update brackets.
    EXPECT_EQ(events, c.Name == std::string("update bracket") ? 1 : c.Changes) << c.Name;
  }
}

TEST(StringList, ContentOperations) {
  TStringList list;
  TObject one, two;
  // Add and AddObject return the new index. Insert(0) then shifts "a=1" to index 2, which Put
  // replaces.
  EXPECT_EQ(list.Add(u"b=2"), 0);
  EXPECT_EQ(list.AddObject(u"a=1", &one), 1);
  list.Insert(0, u"plain");
  list.Put(2, u"A=3");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"plain", "b=2", "A=3"}));
  EXPECT_EQ(list.Objects(2), &one);  // replacing the string keeps the object
  EXPECT_EQ(list.IndexOf(u"a=3"), 2);  // ignoring case by default
  // IndexOfName finds "A=3" from "a" because matching ignores case. Names(0) is empty because
  // "plain" has no separator.
  EXPECT_EQ(list.IndexOfName(u"a"), 2);
  EXPECT_EQ(list.Values(u"B"), u"2");
  EXPECT_EQ(list.Names(0), u"");
  EXPECT_EQ(list.ValueFromIndex(2), u"3");
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(u"a=3"), -1);
  list.PutObject(0, &two);
  // Exchange moves the objects with their strings: &two goes from index 0 to index 2, and &one
  // moves to index 0.
  list.Exchange(0, 2);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"A=3", "b=2", "plain"}));
  EXPECT_EQ(list.Objects(2), &two);
  EXPECT_EQ(list.IndexOfObject(&one), 0);
  list.Delete(1);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"A=3", "plain"}));
  // Get(2) is past the end of a two-item list, and Delete(-1) and Insert(3) are out of range too,
  // so all three throw.
  EXPECT_THROW(list.Get(2), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(3, u"x"), EStringListError);

  TStringList copy;
  copy.Add(u"old");
  list.SetNameValueSeparator(u':');
  // Assign drops the target's "old" entry and copies strings, objects and the separator.
  copy.Assign(list);
  EXPECT_EQ(Items(copy), Items(list));
  EXPECT_EQ(copy.Objects(1), &two);
  EXPECT_EQ(copy.NameValueSeparator(), u':');

  TStringList text;
  // CR LF, lone CR and lone LF each end a line, and the empty line between "\n\n" is kept. Text
  // writes LF after every line, including the last.
  text.SetText(u"a\r\nb\rc\n\nd");
  EXPECT_EQ(Items(text), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(text.Text(), u"a\nb\nc\n\nd\n");
}

TEST(StringList, SortingAndSortedLists) {
  TStringList list;
  for (auto s : {u"b", u"C", u"a", u"B"}) list.Add(s);
  list.Sort();
  // The sort is stable and ignores case, so "b" stays before "B" because it was added first.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "B", "C"}));  // stable, ignoring case
  list.SetCaseSensitive(true);
  list.Sort();
  // Case-sensitive ordering puts the uppercase letters before the lowercase ones.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"B", "C", "a", "b"}));
  // The comparator compares l[b] with l[a], which reverses the case-sensitive order.
  list.CustomSort([](TStringList& l, int a, int b) { return l[b].compare(l[a]); });
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "a", "C", "B"}));

  TStringList sorted;
  sorted.SetSorted(true);
  for (auto s : {u"m", u"c", u"x", u"c"}) sorted.Add(s);
  // A sorted list drops the second "c" silently under its default duplicate setting.
  EXPECT_EQ(Items(sorted), (std::vector<std::string>{"c", "m", "x"}));  // duplicates ignored
  int index = -1;
  // Find ignores case here, so "M" finds "m" at 1. On a miss, index gets the insertion point: "n"
  // belongs between "m" and "x", at 2.
  EXPECT_TRUE(sorted.Find(u"M", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(sorted.Find(u"n", index));
  EXPECT_EQ(index, 2);
  // A sorted list refuses an insert at a given position.
  EXPECT_THROW(sorted.Insert(0, u"a"), EStringListError);
  // With dupError, adding an existing string throws instead of being ignored.
  sorted.SetDuplicates(dupError);
  EXPECT_THROW(sorted.Add(u"x"), EStringListError);
}

TEST(Streams, MemoryStream) {
  TMemoryStream stream;
  stream.WriteBuffer("hello", 5);
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Position(), 5);
  stream.SetPosition(1);
  char buffer[8] = {};
  // From position 1 only four bytes are left, so Read returns 4 and then 0. ReadBuffer throws
  // because it needs the full count.
  EXPECT_EQ(stream.Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_THROW(stream.ReadBuffer(buffer, 1), EReadError);
  // Growing the size fills the new bytes with zeros.
  stream.SetSize(8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.Memory()), 8), std::string("hello\0\0\0", 8));
  // Seek(-2, soEnd) puts the position at 6 of 8, so a 3-byte write extends the size to 9.
  stream.Seek(-2, soEnd);
  stream.WriteBuffer("xyz", 3);
  EXPECT_EQ(stream.Size(), 9);
  stream.SetSize(2);
  // Shrinking the size to 2 pulls the position back from 9 to 2.
  EXPECT_EQ(stream.Position(), 2);
  // Writing beyond the end fills the gap with zeros.
  stream.SetPosition(4);
  stream.WriteBuffer("!", 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.Memory()), 5), std::string("he\0\0!", 5));

  TMemoryStream copy;
  stream.SetPosition(1);
  // From position 1, the two bytes are 'e' and the zero at index 2.
  EXPECT_EQ(copy.CopyFrom(stream, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.Memory()), 2), std::string("e\0", 2));
  // Count 0 rewinds the source and copies all 5 bytes, appending them after the 2 already in the
  // copy, for a size of 7.
  EXPECT_EQ(copy.CopyFrom(stream, 0), 5);  // all of it, from the start
  EXPECT_EQ(copy.Size(), 7);
  EXPECT_THROW(copy.CopyFrom(stream, 1), EReadError);  // source at its end
}

TEST(Streams, FileStreamAndItsErrors) {
  TTempDir dir;
  const String path = Utf8ToString((dir / "f.bin").string());
  {
    TFileStream file(path, fmCreate);
    file.WriteBuffer("abcdef", 6);
    // SetSize truncates the file itself, as the later read of "abcd" shows.
    file.SetSize(4);
    EXPECT_EQ(file.Size(), 4);
  }
  EXPECT_EQ(ReadFile(dir / "f.bin"), "abcd");
  {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    file.Seek(2, soBeginning);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 2);
    // A stream opened read-only returns 0 from Write rather than throwing.
    EXPECT_EQ(file.Write("x", 1), 0);  // opened for reading only
  }
  TMemoryStream memory;
  memory.LoadFromFile(path);
  EXPECT_EQ(memory.Size(), 4);
  memory.SaveToFile(Utf8ToString((dir / "g.bin").string()));
  EXPECT_EQ(ReadFile(dir / "g.bin"), "abcd");

  const std::string missing = (dir / "missing" / "x.bin").string();
  try {
    TFileStream file(Utf8ToString(missing), fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    // The message quotes the path and adds the system's error text.
    EXPECT_EQ(StringToUtf8(e.Message()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream file(Utf8ToString(missing), fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(StringToUtf8(e.Message()), "Cannot create file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream file(Utf8ToString(dir.Path().string()), fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    // Creating over an existing directory fails with the "Is a directory" text.
    EXPECT_EQ(StringToUtf8(e.Message()), "Cannot create file \"" + dir.Path().string() + "\". Is a directory");
  }
}

}  // namespace
