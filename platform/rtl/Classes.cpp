/*
 * Implements string lists and byte streams. TStrings builds its generic operations (adding, lookup
 * by name, text splitting) on the virtual storage calls that descendants supply, and wraps
 * multi-step edits in BeginUpdate/EndUpdate so that a list like TStringList reports one change
 * when the outermost bracket closes. TStringList keeps its entries in a vector; when sorted, it
 * places and finds them by binary search under its case rule. TStream layers exact-count and copy
 * helpers over Read, Write and Seek, which TMemoryStream serves from a byte vector and TFileStream
 * from a POSIX descriptor.
 */
#include "platform/rtl/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// TStrings

void TStrings::Exchange(int Index1, int Index2) {
  // The bracket turns the four writes into one notification; the catch closes it again so an
  // exception from a descendant does not leave the update count raised.
  BeginUpdate();
  try {
    // The first entry is saved before Index1 is overwritten with the second.
    String s1 = Get(Index1);
    TObject* o1 = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s1);
    PutObject(Index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::Add(const String& S) {
  return AddObject(S, nullptr);
}

int TStrings::AddObject(const String& S, TObject* AObject) {
  int index = Count();
  InsertObject(index, S, AObject);
  return index;
}

void TStrings::AddStrings(const TStrings& Strings) {
  BeginUpdate();
  try {
    // n is read once, so AddStrings(*this) copies each original entry once instead of looping over
    // the entries it appends.
    for (int i = 0, n = Strings.Count(); i < n; ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& Source) {
  // Without this return, Clear would empty the source before it is copied.
  if (&Source == this) return;
  BeginUpdate();
  try {
    Clear();
    FNameValueSeparator = Source.FNameValueSeparator;
    AddStrings(Source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOf(const String& S) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const String& Name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    String s = Get(i);
    // The split is at the first separator: "a=b=c" has name "a" and value "b=c", and "=x" has an
    // empty name, so IndexOfName of an empty name matches it.
    auto p = s.find(FNameValueSeparator);
    if (p != String::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

String TStrings::Names(int Index) const {
  String s = Get(Index);
  auto p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::ValueFromIndex(int Index) const {
  String s = Get(Index);
  auto p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(p + 1);
}

String TStrings::Values(const String& Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? String() : ValueFromIndex(i);
}

String TStrings::Text() const {
  String Result;
  for (int i = 0, n = Count(); i < n; ++i) {
    // Every line gets its own terminator: ["a","b"] gives "a\nb\n", and an empty list gives an
    // empty string.
    Result += Get(i);
    Result += u'\n';
  }
  return Result;
}

void TStrings::SetText(const String& Value) {
  BeginUpdate();
  try {
    Clear();
    std::size_t start = 0;
    const std::size_t n = Value.size();
    while (start < n) {
      std::size_t p = start;
      while (p < n && Value[p] != u'\r' && Value[p] != u'\n') ++p;
      Add(Value.substr(start, p - start));
      if (p < n && Value[p] == u'\r' && p + 1 < n && Value[p + 1] == u'\n') ++p;
      start = p + 1;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::BeginUpdate() {
  // Only the outermost BeginUpdate and the matching EndUpdate reach SetUpdateState.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const String& S1, const String& S2) const {
  // Both sides are upper-cased and then compared unit by unit, so "abc" equals "ABC".
  return UpperCaseUnits(S1).compare(UpperCaseUnits(S2));
}

void TStrings::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------
// TStringList

void TStringList::CheckIndex(int Index, int Limit) const {
  // Limit is Count() for access and Count() + 1 for insertion, which allows inserting at the end.
  if (Index < 0 || Index >= Limit) throw EStringListError(u"List index out of bounds (" + IntToStr(Index) + u")");
}

String TStringList::Get(int Index) const {
  CheckIndex(Index, Count());
  return FList[static_cast<std::size_t>(Index)].FString;
}

const String& TStringList::StringRef(int Index) const {
  CheckIndex(Index, Count());
  return FList[static_cast<std::size_t>(Index)].FString;
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index, Count());
  return FList[static_cast<std::size_t>(Index)].FObject;
}

void TStringList::Put(int Index, const String& S) {
  // Replacing a string could break the order of a sorted list; PutObject is allowed because
  // objects do not take part in the order.
  if (FSorted) throw EStringListError(u"Operation not allowed on sorted list");
  CheckIndex(Index, Count());
  FList[static_cast<std::size_t>(Index)].FString = S;
  Changed();
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index, Count());
  FList[static_cast<std::size_t>(Index)].FObject = AObject;
  Changed();
}

void TStringList::InsertObject(int Index, const String& S, TObject* AObject) {
  if (FSorted) throw EStringListError(u"Operation not allowed on sorted list");
  CheckIndex(Index, Count() + 1);
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

int TStringList::AddObject(const String& S, TObject* AObject) {
  int index = Count();
  if (FSorted) {
    // When S is not present, Find leaves index at its insertion point. With dupAccept, the new
    // entry goes before the existing equal ones, because Find then returns the first of them.
    if (Find(S, index)) {
      if (FDuplicates == dupIgnore) return index;
      if (FDuplicates == dupError) throw EStringListError(u"String list does not allow duplicates");
    }
  }
  // Inserting directly, rather than through InsertObject, is what lets a sorted list accept
  // additions.
  FList.insert(FList.begin() + index, TStringItem{S, AObject});
  Changed();
  return index;
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, Count());
  FList.erase(FList.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list sends no notification.
  if (FList.empty()) return;
  FList.clear();
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1, Count());
  CheckIndex(Index2, Count());
  std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
  Changed();
}

int TStringList::IndexOf(const String& S) const {
  // An unsorted list falls back to the linear, first-match search.
  if (!FSorted) return TStrings::IndexOf(S);
  int index;
  return Find(S, index) ? index : -1;
}

bool TStringList::Find(const String& S, int& Index) const {
  // Trace ["a","b","b"], S "b", dupAccept: mid 1 is equal and hi becomes 0; mid 0 is less and lo
  // becomes 1, the first "b". For ["a","c"] and S "b", the loop ends with lo 1, the insertion
  // point.
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(FList[static_cast<std::size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // With duplicates accepted the first equal entry is the one found.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  // Sort compares through CompareStrings, so the order follows the current case rule.
  CustomSort([](TStringList& List, int Index1, int Index2) {
    return List.CompareStrings(List.FList[static_cast<std::size_t>(Index1)].FString,
                               List.FList[static_cast<std::size_t>(Index2)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // Lists with fewer than two entries are left alone and send no notification.
  if (FList.size() < 2) return;
  // Sort a permutation so that the comparison can keep working on indexes,
  // then apply it.
  std::vector<int> order(FList.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The comparison reads FList by index, so FList must stay untouched until the permutation is
  // complete. stable_sort keeps equal entries in their current order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(*this, a, b) < 0; });
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  for (int i : order) sorted.push_back(std::move(FList[static_cast<std::size_t>(i)]));
  FList = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // The list is sorted before the flag is set; turning the flag off keeps the current order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // An order built under the old case rule need not hold under the new one.
  if (FSorted) Sort();
}

void TStringList::SetUpdateState(bool Updating) {
  // Closing the outermost bracket fires one Changed for all the edits made inside it.
  if (!Updating) Changed();
}

int TStringList::CompareStrings(const String& S1, const String& S2) const {
  if (FCaseSensitive) return S1.compare(S2);
  return TStrings::CompareStrings(S1, S2);
}

// ---------------------------------------------------------------------------
// TStream

std::int64_t TStream::Size() {
  // The size is found by seeking to the end and back; this relies on Seek returning the new
  // position.
  std::int64_t position = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    std::int64_t n = Read(p, Count);
    // A short read continues the loop; a read that returns nothing before Count bytes arrive
    // raises.
    if (n <= 0) throw EReadError(u"Stream read error");
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  while (Count > 0) {
    std::int64_t n = Write(p, Count);
    if (n <= 0) throw EWriteError(u"Stream write error");
    p += n;
    Count -= n;
  }
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Count 0 rewinds Source and copies all of it.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::int64_t Result = Count;
  // The buffer holds at most 64 KiB: a Count of 100000 goes out as 65536 bytes, then 34464.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 16)));
  while (Count > 0) {
    std::int64_t n = std::min<std::int64_t>(Count, static_cast<std::int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return Result;
}

// ---------------------------------------------------------------------------
// TMemoryStream

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  // A position at or past the end, which Seek allows, reads nothing.
  std::int64_t available = Size() - FPosition;
  if (Count <= 0 || available <= 0) return 0;
  std::int64_t n = std::min(Count, available);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  std::int64_t end = FPosition + Count;
  // Writing past the end fills the gap with zeros: with size 10 and position 20, writing 5 bytes
  // gives size 25 with bytes 10 to 19 zero.
  if (end > Size()) FData.resize(static_cast<std::size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    // The position is not clamped here; it may be negative or beyond the end.
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = Size() + Offset; break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  FData.resize(static_cast<std::size_t>(NewSize));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // Unlike SetSize(0), this also releases the storage.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  // The whole of Stream is loaded from its start, whatever its position; this stream's position
  // ends at 0.
  Stream.SetPosition(0);
  std::int64_t n = Stream.Size();
  SetSize(n);
  if (n > 0) Stream.ReadBuffer(FData.data(), n);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  // The bytes go to Stream's current position; this stream's own position is neither used nor
  // changed.
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::LoadFromFile(const String& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TMemoryStream::SaveToFile(const String& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const String& FileName, unsigned Mode) : FFileName(FileName) {
  const std::string path = StringToUtf8(FileName);
  // fmCreate fills the high byte, so any mode with that byte fully set creates; 0xFF20 does, for
  // example.
  if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      // errno is saved before the message is built, since building it may change errno.
      const int error = errno;
      throw EFCreateError(u"Cannot create file \"" + ExpandFileName(FileName) + u"\". " + SysErrorMessage(error));
    }
  } else {
    // Access bits of 3 fall through to read-only.
    int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    FHandle = ::open(path.c_str(), access | O_CLOEXEC);
    if (FHandle < 0) {
      const int error = errno;
      throw EFOpenError(u"Cannot open file \"" + ExpandFileName(FileName) + u"\". " + SysErrorMessage(error));
    }
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  for (;;) {
    // A negative Count is clamped to zero, which reads nothing.
    ssize_t n = ::read(FHandle, Buffer, static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
    if (n < 0 && errno == EINTR) continue;
    // Failures come back as 0 bytes moved, so ReadBuffer reports them as EReadError.
    if (n < 0) return 0;
    return n;
  }
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  for (;;) {
    ssize_t n = ::write(FHandle, Buffer, static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    return n;
  }
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

void TFileStream::SetSize(std::int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) {
    const int error = errno;
    throw EWriteError(u"Stream write error. " + SysErrorMessage(error));
  }
  // A position past the new end is moved back to the end, as TMemoryStream::SetSize does.
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}
