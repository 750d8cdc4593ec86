/*
 * Keeps INI data in memory as a list of section names, each with an attached list of name=value
 * lines, and indexes every list with string hashes that are rebuilt only when needed. TStringHash
 * chains keys to list indices. THashedStringList drops its hashes on each Changed call and
 * rebuilds them on the next IndexOf or IndexOfName, upper-casing the keys when the list is
 * case-insensitive. TCustomIniFile builds integer, boolean, date, float and hex-encoded binary
 * access on ReadString and WriteString. TMemIniFile loads a file by reading its bytes, decoding
 * them by byte order mark and parsing them line by line; UpdateFile writes the sections back as
 * CRLF text in the ANSI code page.
 */
#include "vlrv2constants/vlrv2Inifiles.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/VerifiedFile.h"
#include "platform/rtl/CodePage.h"

// ---------------------------------------------------------------------------
// TStringHash

TStringHash::TStringHash(std::int32_t Size) : Buckets(static_cast<std::size_t>(Size < 1 ? 1 : Size), nullptr) {}

// Clear frees every chained item, so the buckets own their items and nothing else may delete them.
TStringHash::~TStringHash() {
  Clear();
}

// Pushes the new item in front of its chain without checking for the key, so a duplicate shadows
// older entries: lookups walk from the head and find the newest one first.
void TStringHash::Add(const String& Key, std::int32_t Value) {
  PHashItem& head = Bucket(KeyHash(Key));
  head = new THashItem{head, Key, Value};
}

// Same as the copying Add, but the key is moved into the item instead of copied.
void TStringHash::Add(String&& Key, std::int32_t Value) {
  PHashItem& head = Bucket(KeyHash(Key));
  head = new THashItem{head, std::move(Key), Value};
}

// Deletes each chain and leaves every bucket head null, so the table can be refilled afterwards,
// as EnsureValueHash does.
void TStringHash::Clear() {
  for (PHashItem& head : Buckets) {
    while (head) {
      PHashItem next = head->Next;
      delete head;
      head = next;
    }
  }
}

// Returns the address of the link that points at the first exact match, or of the null link that
// ends the chain. Remove can therefore unlink an item without tracking the item before it.
PHashItem* TStringHash::LocateEntry(const String& Key) {
  PHashItem* link = &Bucket(KeyHash(Key));
  while (*link && (*link)->Key != Key) link = &(*link)->Next;
  return link;
}

// An absent key is a no-op; with duplicates only the newest entry is removed, which uncovers the
// older one.
void TStringHash::Remove(const String& Key) {
  PHashItem* link = LocateEntry(Key);
  if (PHashItem item = *link) {
    *link = item->Next;
    delete item;
  }
}

// Returns false and changes nothing when the key is absent.
bool TStringHash::Modify(const String& Key, std::int32_t Value) {
  PHashItem item = *LocateEntry(Key);
  if (!item) return false;
  item->Value = Value;
  return true;
}

// -1 means absent, which is also what IndexOf reports for a missing string.
std::int32_t TStringHash::ValueOf(const String& Key) {
  PHashItem item = *LocateEntry(Key);
  return item ? item->Value : -1;
}

namespace {

// Only a to z are changed, by subtracting 32: 'b' (0x62) becomes 'B' (0x42). Every other unit
// passes through as it is.
inline char16_t FoldAscii(char16_t C) {
  return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C;
}

// h = rotl(h, 2) xor c over the units is the xor of every unit rotated by
// twice its distance from the end; computed so, the terms do not wait for
// each other. Seen collects the bits of all units.
template <bool Fold>
inline std::uint32_t RotateXorHash(std::u16string_view Key, char16_t& Seen) {
  // a takes the last unit of each pair at rotation r and b the unit before it at r + 2, with r
  // advancing 4 per pair modulo 32. For "AB" this gives 0x42 ^ rotl(0x41, 2) = 0x42 ^ 0x104 =
  // 0x146, the same as the sequential form: rotl(0x41, 2) ^ 0x42.
  std::uint32_t a = 0, b = 0;
  unsigned r = 0;
  std::size_t i = Key.size();
  char16_t seen = 0;
  for (; i >= 2; i -= 2) {
    char16_t c1 = Key[i - 1], c2 = Key[i - 2];
    seen |= static_cast<char16_t>(c1 | c2);
    a ^= std::rotl(static_cast<std::uint32_t>(Fold ? FoldAscii(c1) : c1), static_cast<int>(r));
    b ^= std::rotl(static_cast<std::uint32_t>(Fold ? FoldAscii(c2) : c2), static_cast<int>((r + 2) & 31));
    r = (r + 4) & 31;
  }
  // An odd length leaves Key[0], which is size - 1 units from the end. r now equals 2 * (size - 1)
  // modulo 32, so for size 3 it is rotated by 4.
  if (i == 1) {
    seen |= Key[0];
    a ^= std::rotl(static_cast<std::uint32_t>(Fold ? FoldAscii(Key[0]) : Key[0]), static_cast<int>(r));
  }
  // The raw units are OR-ed before folding, so Seen reaches 0x80 exactly when some unit is 0x80 or
  // above.
  Seen = seen;
  return a ^ b;
}

}  // namespace

// Upper means the stored keys are upper-cased, as EnsureValueHash and EnsureNameHash store them in
// case-insensitive lists. The ASCII query is folded while it is hashed and compared, so no
// upper-cased copy of it is built.
std::int32_t TStringHash::ValueOfFolded(std::u16string_view Key, bool Upper) {
  char16_t seen;
  if (!Upper) {
    const std::uint32_t h = RotateXorHash<false>(Key, seen);
    // Walks the bucket directly rather than through LocateEntry, which would need a String built
    // from the view.
    for (PHashItem item = Bucket(h); item; item = item->Next)
      if (item->Key == Key) return item->Value;
    return -1;
  }
  const std::uint32_t h = RotateXorHash<true>(Key, seen);
  // Beyond ASCII the full per-unit mapping decides.
  if (seen >= 0x80) return ValueOf(UpperCaseUnits(Key));
  // Reached only for all-ASCII queries, where folding with FoldAscii gives the same hash as
  // KeyHash of the stored upper-cased key.
  for (PHashItem item = Bucket(h); item; item = item->Next) {
    // A length mismatch rules the item out before any unit is compared.
    if (item->Key.size() != Key.size()) continue;
    std::size_t i = 0;
    while (i < Key.size() && item->Key[i] == FoldAscii(Key[i])) ++i;
    // The loop ran to the end, so every unit matched its folded counterpart.
    if (i == Key.size()) return item->Value;
  }
  return -1;
}

// Hashes without folding, so every stored key must already be in the form that lookups fold to.
std::uint32_t TStringHash::KeyHash(const String& Key) {
  char16_t seen;
  return RotateXorHash<false>(Key, seen);
}

// ---------------------------------------------------------------------------
// THashedStringList

THashedStringList::~THashedStringList() = default;

// Both hashes are only marked stale here; they are rebuilt by the next lookup, so a run of edits
// costs no rebuilds.
void THashedStringList::Changed() {
  TStringList::Changed();
  FValueHashValid = false;
  FNameHashValid = false;
}

// Mutates the cache in a const method. Indices are added in rising order and the newest item wins,
// so IndexOf on duplicate strings returns the highest index: for "a", "b", "a" it returns 2.
void THashedStringList::EnsureValueHash() const {
  if (FValueHashValid) return;
  // The 256-bucket table is created on first use and then cleared and reused on each later
  // rebuild.
  if (!FValueHash) FValueHash = std::make_unique<TStringHash>(256);
  else FValueHash->Clear();
  const bool exact = CaseSensitive();
  for (int i = 0, n = Count(); i < n; ++i) {
    const String& s = StringRef(i);
    if (exact) FValueHash->Add(s, i);
    else FValueHash->Add(UpperCaseUnits(s), i);
  }
  FValueHashValid = true;
}

// Only lines that contain '=' are indexed, under the text before the first '=': "a=b=c" is found
// by the name "a". Lines without '=' are never found by IndexOfName.
void THashedStringList::EnsureNameHash() const {
  if (FNameHashValid) return;
  if (!FNameHash) FNameHash = std::make_unique<TStringHash>(256);
  else FNameHash->Clear();
  const bool exact = CaseSensitive();
  for (int i = 0, n = Count(); i < n; ++i) {
    const String& s = StringRef(i);
    auto p = s.find(u'=');
    if (p == String::npos) continue;
    std::u16string_view name(s.data(), p);
    FNameHash->Add(exact ? String(name) : UpperCaseUnits(name), i);  // moved in
  }
  FNameHashValid = true;
}

// Uses the folded lookup when the list is case-insensitive, matching the upper-cased keys the
// rebuild stored.
int THashedStringList::IndexOf(const String& S) const {
  EnsureValueHash();
  return FValueHash->ValueOfFolded(S, !CaseSensitive());
}

// As IndexOf, but over names. For duplicate names the highest index is returned.
int THashedStringList::IndexOfName(const String& Name) const {
  EnsureNameHash();
  return FNameHash->ValueOfFolded(Name, !CaseSensitive());
}

// ---------------------------------------------------------------------------
// TCustomIniFile

TCustomIniFile::TCustomIniFile(const String& FileName) : FFileName(FileName) {}

// Relies on ReadSection listing one entry per line, so a section that exists but holds no lines
// reports false.
bool TCustomIniFile::SectionExists(const String& Section) {
  TStringList strings;
  ReadSection(Section, strings);
  return strings.Count() > 0;
}

// Searches the names that ReadSection returns, so a key with an empty value still counts as
// present.
bool TCustomIniFile::ValueExists(const String& Section, const String& Ident) {
  TStringList strings;
  ReadSection(Section, strings);
  return strings.IndexOf(Ident) > -1;
}

// A value such as "0x1F" becomes "$1F" before StrToIntDef converts it together with Default. "0x"
// alone is only two units long and is left unchanged.
std::int32_t TCustomIniFile::ReadInteger(const String& Section, const String& Ident, std::int32_t Default) {
  String text = ReadString(Section, Ident, u"");
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'X' || text[1] == u'x')) text.replace(0, 2, u"$");
  return StrToIntDef(text, Default);
}

void TCustomIniFile::WriteInteger(const String& Section, const String& Ident, std::int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

// Any nonzero integer reads as true. An absent key gives Default through ReadInteger's default of
// 1 or 0.
bool TCustomIniFile::ReadBool(const String& Section, const String& Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

namespace {

// Empty text gives Default without calling Conversion. Only EConvertError is turned into Default;
// any other exception propagates.
template <typename Convert>
TDateTime ReadConverted(const String& Text, TDateTime Default, Convert Conversion) {
  if (Text.empty()) return Default;
  try {
    return Conversion(Text);
  } catch (const EConvertError&) {
    return Default;
  }
}

// Returns -1 for any unit that is not a hex digit, which is what stops ReadBinaryStream.
int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

}  // namespace

// Like the other typed date, time and float reads, this goes through ReadConverted, so empty or
// unconvertible text yields Default.
TDateTime TCustomIniFile::ReadDate(const String& Section, const String& Name, TDateTime Default) {
  return ReadConverted(ReadString(Section, Name, u""), Default, [](const String& S) { return StrToDate(S); });
}

TDateTime TCustomIniFile::ReadDateTime(const String& Section, const String& Name, TDateTime Default) {
  return ReadConverted(ReadString(Section, Name, u""), Default, [](const String& S) { return StrToDateTime(S); });
}

double TCustomIniFile::ReadFloat(const String& Section, const String& Name, double Default) {
  return ReadConverted(ReadString(Section, Name, u""), Default, [](const String& S) { return StrToFloat(S); });
}

TDateTime TCustomIniFile::ReadTime(const String& Section, const String& Name, TDateTime Default) {
  return ReadConverted(ReadString(Section, Name, u""), Default, [](const String& S) { return StrToTime(S); });
}

void TCustomIniFile::WriteDate(const String& Section, const String& Name, TDateTime Value) {
  WriteString(Section, Name, DateToStr(Value));
}

void TCustomIniFile::WriteDateTime(const String& Section, const String& Name, TDateTime Value) {
  WriteString(Section, Name, DateTimeToStr(Value));
}

void TCustomIniFile::WriteFloat(const String& Section, const String& Name, double Value) {
  WriteString(Section, Name, FloatToStr(Value));
}

void TCustomIniFile::WriteTime(const String& Section, const String& Name, TDateTime Value) {
  WriteString(Section, Name, TimeToStr(Value));
}

// Decodes two hex digits per byte, and an odd final digit is ignored. A TMemoryStream is filled in
// place at its position; any other stream gets the bytes through a temporary stream and
// WriteBuffer.
std::int32_t TCustomIniFile::ReadBinaryStream(const String& Section, const String& Name, TStream& Value) {
  String text = ReadString(Section, Name, u"");
  if (text.empty()) return 0;
  const std::int64_t n = static_cast<std::int64_t>(text.size() / 2);
  auto* memory = dynamic_cast<TMemoryStream*>(&Value);
  std::unique_ptr<TMemoryStream> temporary;
  if (!memory) {
    temporary = std::make_unique<TMemoryStream>();
    memory = temporary.get();
  }
  // start is the caller's position, and the decoded bytes are written from there.
  const std::int64_t start = memory->Position();
  // A stream positioned beyond its end grows to hold the bytes after the
  // position instead of being written past its end.
  memory->SetSize(std::max(memory->Size() + n, start + n));
  // With Size 10, Position 12 and n 3, the stream grows to max(13, 15) = 15 bytes and the bytes
  // fill offsets 12 to 14.
  std::uint8_t* out = memory->Memory() + start;
  for (std::int64_t i = 0; i < n; ++i) {
    int high = HexDigit(text[static_cast<std::size_t>(2 * i)]);
    int low = HexDigit(text[static_cast<std::size_t>(2 * i + 1)]);
    // Decoding stops at the first pair that holds a non-hex digit.
    if (high < 0 || low < 0) break;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  // The memory stream is left at the first decoded byte.
  memory->SetPosition(start);
  if (temporary) Value.WriteBuffer(temporary->Memory(), n);
  // Counts from start to the stream's end, so with the temporary stream (start 0, size n) this
  // equals n.
  return static_cast<std::int32_t>(memory->Size() - start);
}

// Encodes the bytes from the stream's position to its end as upper-case hex, with the high nibble
// first: 0xA7 becomes "A7". When nothing remains, an empty value is written.
void TCustomIniFile::WriteBinaryStream(const String& Section, const String& Name, TStream& Value) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  String text;
  const std::int64_t n = Value.Size() - Value.Position();
  if (n > 0) {
    const std::uint8_t* bytes;
    std::unique_ptr<TMemoryStream> temporary;
    // A memory stream is read in place, so its position is left untouched.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Value)) {
      bytes = memory->Memory() + memory->Position();
    } else {
      temporary = std::make_unique<TMemoryStream>();
      temporary->CopyFrom(Value, n);
      bytes = temporary->Memory();
    }
    text.resize(static_cast<std::size_t>(2 * n));
    for (std::int64_t i = 0; i < n; ++i) {
      text[static_cast<std::size_t>(2 * i)] = Digits[bytes[i] >> 4];
      text[static_cast<std::size_t>(2 * i + 1)] = Digits[bytes[i] & 15];
    }
  }
  WriteString(Section, Name, text);
}

// ---------------------------------------------------------------------------
// Text format

namespace {

// Builds one unit from every two bytes. With little-endian order the bytes 0x41 0x00 give 0x0041.
String DecodeUtf16(std::string_view Bytes, bool BigEndian) {
  String Result;
  // An odd last byte is no character and is dropped.
  Result.resize(Bytes.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  for (std::size_t i = 0; i < Result.size(); ++i) {
    unsigned a = p[2 * i], b = p[2 * i + 1];
    Result[i] = static_cast<char16_t>(BigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return Result;
}

// Tests eight bytes at a time by masking the high bit of each. memcpy avoids an unaligned read,
// and the loop below checks any remaining bytes one by one.
bool IsAscii(std::string_view Bytes) {
  const char* p = Bytes.data();
  std::size_t n = Bytes.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// The bytes of an ANSI or UTF-8 file up to the first NUL, or the UTF-16
// text of any file, as ParseText wants them: pure ASCII stays bytes, so
// that the common file is parsed without a wide copy of the whole text.
struct TDecoded {
  // Points into the caller's bytes, so it is valid only while they live.
  std::string_view Ascii;
  // Owned text, used when IsWide is set.
  String Wide;
  bool IsWide = false;
};

// A UTF-8 mark is checked first. FF FE means little-endian UTF-16 and FE FF means big-endian. Text
// without a mark is taken as ANSI, unless it is pure ASCII, which all these encodings read alike.
TDecoded Decode(std::string_view Bytes) {
  TDecoded d;
  bool utf8 = Bytes.starts_with("\xEF\xBB\xBF");
  if (!utf8 && (Bytes.starts_with("\xFF\xFE") || Bytes.starts_with("\xFE\xFF"))) {
    // The first byte tells the order: 0xFE only starts the big-endian mark.
    d.Wide = DecodeUtf16(Bytes.substr(2), Bytes[0] == '\xFE');
    d.IsWide = true;
  } else {
    std::string_view text = utf8 ? Bytes.substr(3) : Bytes;
    // Cutting at the first NUL byte first is the same as cutting the decoded
    // text: no multi-byte sequence holds a zero byte.
    text = text.substr(0, text.find('\0'));
    // ASCII bytes decode identically as UTF-8 or ANSI, so they skip conversion and stay a view.
    if (IsAscii(text)) {
      d.Ascii = text;
      return d;
    }
    d.Wide = utf8 ? Utf8ToString(text) : AnsiToString(text);
    d.IsWide = true;
  }
  // For UTF-16 input this is where the text ends at its first NUL unit.
  auto nul = d.Wide.find(u'\0');
  if (nul != String::npos) d.Wide.resize(nul);
  return d;
}

// Strips every unit at or below the space, which includes control characters, from both ends.
template <typename TUnit>
std::basic_string_view<TUnit> Trim(std::basic_string_view<TUnit> S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<char16_t>(S[b]) <= u' ') ++b;
  while (e > b && static_cast<char16_t>(S[e - 1]) <= u' ') --e;
  return S.substr(b, e - b);
}

// Byte views reach here only from Decode's ASCII path, so widening each byte to one unit is its
// exact decoding.
template <typename TUnit>
void AppendUnits(String& Target, std::basic_string_view<TUnit> Units) {
  if constexpr (std::is_same_v<TUnit, char16_t>) {
    Target.append(Units);
  } else {
    std::size_t at = Target.size();
    Target.resize(at + Units.size());
    for (std::size_t i = 0; i < Units.size(); ++i) Target[at + i] = static_cast<unsigned char>(Units[i]);
  }
}

template <typename TUnit>
String ToString(std::basic_string_view<TUnit> Units) {
  String Result;
  AppendUnits(Result, Units);
  return Result;
}

}  // namespace

// Returns the whole text under the same decoding rules the loader uses.
String DecodeIniText(std::string_view Bytes) {
  TDecoded d = Decode(Bytes);
  return d.IsWide ? std::move(d.Wide) : ToString(d.Ascii);
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const String& FileName)
    : TCustomIniFile(FileName), FSections(std::make_unique<THashedStringList>()) {
  // The file is read during construction; when the name leads to no file, the object starts empty.
  ReloadFromFile();
}

// The section lists are held as raw pointers in FSections' objects, so they must be deleted here.
TMemIniFile::~TMemIniFile() {
  if (FSections) Clear();
}

// The object slot holds the line list that AppendSection attached to this section.
THashedStringList* TMemIniFile::Lines(int Index) const {
  return static_cast<THashedStringList*>(FSections->GetObject(Index));
}

// Appends even when a section of that name already exists. After a file with two [A] headers,
// lookups reach the later one, because duplicate hashing returns the highest index.
THashedStringList* TMemIniFile::AppendSection(const String& Section) {
  auto lines = std::make_unique<THashedStringList>();
  lines->SetCaseSensitive(CaseSensitive());
  FSections->AddObject(Section, lines.get());
  // Ownership passes to FSections only after AddObject has returned, so a throw inside AddObject
  // still frees the list.
  return lines.release();
}

// Deletes every line list before the names are cleared, as nothing else frees them.
void TMemIniFile::Clear() {
  for (int i = 0, n = FSections->Count(); i < n; ++i) delete Lines(i);
  FSections->Clear();
}

// The matched name is as long as Ident, because the lookup compared it unit by unit. So for the
// line "Port=8080" and Ident "port", substr(5) gives "8080".
String TMemIniFile::ReadString(const String& Section, const String& Ident, const String& Default) {
  // The lists are ours and of exactly this class, so the lookups need no
  // virtual dispatch on this hot path.
  int i = FSections->THashedStringList::IndexOf(Section);
  if (i < 0) return Default;
  THashedStringList* lines = Lines(i);
  int j = lines->THashedStringList::IndexOfName(Ident);
  if (j < 0) return Default;
  return lines->StringRef(j).substr(Ident.size() + 1);
}

// Adds the section if it is missing. The whole line is replaced, so the name takes Ident's
// spelling: "Port=1" written as ("port", "2") becomes "port=2".
void TMemIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  int i = FSections->IndexOf(Section);
  THashedStringList* lines = i >= 0 ? Lines(i) : AppendSection(Section);
  String line = Ident + u"=" + Value;
  int j = lines->IndexOfName(Ident);
  if (j >= 0) lines->Put(j, line);
  else lines->Add(line);
}

// A missing section or key leaves everything unchanged.
void TMemIniFile::DeleteKey(const String& Section, const String& Ident) {
  int i = FSections->IndexOf(Section);
  if (i < 0) return;
  THashedStringList* lines = Lines(i);
  int j = lines->IndexOfName(Ident);
  if (j >= 0) lines->Delete(j);
}

// The name is removed before the list is deleted, so FSections never holds a dangling object.
void TMemIniFile::EraseSection(const String& Section) {
  int i = FSections->IndexOf(Section);
  if (i < 0) return;
  THashedStringList* lines = Lines(i);
  FSections->Delete(i);
  delete lines;
}

// Lists the name of each line in order. A line without '=' contributes an empty string, and
// EndUpdate is called even when Add throws.
void TMemIniFile::ReadSection(const String& Section, TStrings& Strings) {
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    int i = FSections->IndexOf(Section);
    if (i >= 0) {
      THashedStringList* lines = Lines(i);
      for (int j = 0, n = lines->Count(); j < n; ++j) {
        const String& line = lines->StringRef(j);
        auto p = line.find(u'=');
        Strings.Add(p == String::npos ? String() : line.substr(0, p));
      }
    }
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& Strings) {
  Strings.Assign(*FSections);
}

// Copies the full name=value lines of the section, or leaves Strings empty when the section is
// missing.
void TMemIniFile::ReadSectionValues(const String& Section, TStrings& Strings) {
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    int i = FSections->IndexOf(Section);
    if (i >= 0) Strings.Assign(*Lines(i));
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

// Appends to List without clearing it: each section's header, its lines, then one blank line.
void TMemIniFile::GetStrings(TStrings& List) {
  List.BeginUpdate();
  try {
    for (int i = 0, n = FSections->Count(); i < n; ++i) {
      List.Add(u"[" + FSections->StringRef(i) + u"]");
      THashedStringList* lines = Lines(i);
      for (int j = 0, m = lines->Count(); j < m; ++j) List.Add(lines->StringRef(j));
      List.Add(String());
    }
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// Trims the line and skips blank lines and ';' comments. "[ x ]" opens section "x". "  Key = Val "
// is stored as "Key=Val", and a line without '=' is kept trimmed.
template <typename TUnit>
void TMemIniFile::ParseLine(std::basic_string_view<TUnit> Line, THashedStringList*& Current) {
  auto line = Trim(Line);
  if (line.empty() || line.front() == ';') return;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    Current = AppendSection(ToString(Trim(line.substr(1, line.size() - 2))));
    return;
  }
  // Lines before the first header belong to no section.
  if (!Current) return;
  auto p = line.find('=');
  if (p == line.npos) {
    Current->Add(ToString(line));
    return;
  }
  auto name = Trim(line.substr(0, p)), value = Trim(line.substr(p + 1));
  String entry;
  entry.reserve(name.size() + 1 + value.size());
  AppendUnits(entry, name);
  entry.push_back(u'=');
  AppendUnits(entry, value);
  Current->Add(std::move(entry));
}

// Lines end at CR, LF or CRLF, and CRLF counts as one break: "a\r\n\nb" parses "a", an empty line,
// then "b". Parsing starts with no section, so lines before the first header are dropped.
template <typename TUnit>
void TMemIniFile::ParseText(std::basic_string_view<TUnit> Text) {
  THashedStringList* current = nullptr;
  std::size_t start = 0;
  const std::size_t n = Text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && Text[end] != '\r' && Text[end] != '\n') ++end;
    ParseLine(Text.substr(start, end - start), current);
    start = end + (end + 1 < n && Text[end] == '\r' && Text[end + 1] == '\n' ? 2 : 1);
  }
}

// Parses the bytes directly when Decode kept them as ASCII, and the wide text otherwise.
void TMemIniFile::ParseBytes(std::string_view Bytes) {
  TDecoded d = Decode(Bytes);
  if (d.IsWide) ParseText(std::u16string_view(d.Wide));
  else ParseText(d.Ascii);
}

// Each item is parsed as one line, so an item that contains line breaks is not split.
void TMemIniFile::SetStrings(const TStrings& List) {
  Clear();
  THashedStringList* current = nullptr;
  for (int i = 0, n = List.Count(); i < n; ++i) ParseLine(std::u16string_view(List.Get(i)), current);
}

// Without Reload the content stays, and the next UpdateFile writes it under the new name.
void TMemIniFile::Rename(const String& FileName, bool Reload) {
  FFileName = FileName;
  if (Reload) ReloadFromFile();
}

bool TMemIniFile::CaseSensitive() const {
  return FSections->CaseSensitive();
}

// Every list must follow the new mode, and each is marked changed because its hashes stored keys
// under the old folding.
void TMemIniFile::SetCaseSensitive(bool Value) {
  if (Value == FSections->CaseSensitive()) return;
  FSections->SetCaseSensitive(Value);
  for (int i = 0, n = FSections->Count(); i < n; ++i) {
    THashedStringList* lines = Lines(i);
    lines->SetCaseSensitive(Value);
    lines->Changed();
  }
  FSections->Changed();
}

// An empty name gives an empty store and no file access.
void TMemIniFile::ReloadFromFile() {
  if (FFileName.empty()) {
    Clear();
    return;
  }
  // Non-blocking, so that a pipe or device at the path cannot hang us; a
  // regular file reads as usual.
  TFileHandle file(::open(StringToUtf8(FFileName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // Zeroed, so if fstat fails the mode is 0: neither a directory nor a regular file, and the file
  // is read to its end.
  struct stat st {};
  if (!file.Valid()) {
    // A name that leads nowhere is an empty store; anything else that keeps
    // an existing file from us is an error.
    const int error = errno;
    // A path that is missing, or that runs through a non-directory, reads as an empty store.
    if (error == ENOENT || error == ENOTDIR) {
      Clear();
      return;
    }
    throw EFOpenError(u"Cannot open file \"" + ExpandFileName(FFileName) + u"\". " + SysErrorMessage(error));
  }
  // A directory at the path is treated as an empty store.
  if (::fstat(file.Fd(), &st) == 0 && S_ISDIR(st.st_mode)) {
    Clear();
    return;
  }
  std::string bytes;
  // A regular file is read up to the size it had when opened, as no
  // writer is expected while we read it; anything else until its end.
  const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  // A 1000-byte regular file gets a 1000-byte buffer and the loop stops once 1000 bytes are in. An
  // empty regular file, a pipe or a device starts with 64 KiB and is read until end of file.
  bytes.resize(expected > 0 ? expected : 65536);
  std::size_t used = 0;
  for (;;) {
    // A full buffer doubles before the next read.
    if (used == bytes.size()) bytes.resize(2 * bytes.size());
    ssize_t got = ::read(file.Fd(), bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    // A non-blocking source with no data ready ends the read with what has arrived so far.
    if (got < 0 && errno == EAGAIN) break;
    if (got < 0) throw EReadError(u"Stream read error. " + SysErrorMessage(errno));
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (expected > 0 && used >= expected) break;
  }
  bytes.resize(used);
  // The descriptor is closed before parsing.
  file = TFileHandle();
  // Clear runs only after a successful read, so a read error throws and leaves the previous
  // content intact.
  Clear();
  ParseBytes(bytes);
}

// Comments and blank lines were dropped while parsing, so the rewritten file holds only headers,
// lines and blank separators.
void TMemIniFile::UpdateFile() {
  String text;
  for (int i = 0, n = FSections->Count(); i < n; ++i) {
    text += u'[';
    text += FSections->StringRef(i);
    text += u"]\r\n";
    THashedStringList* lines = Lines(i);
    for (int j = 0, m = lines->Count(); j < m; ++j) {
      text += lines->StringRef(j);
      text += u"\r\n";
    }
    text += u"\r\n";
  }
  std::string bytes = StringToAnsi(text);
  // Keep the permission bits of the file being replaced; a new file gets
  // the usual ones under the process's umask.
  unsigned mode;
  struct stat st {};
  // stat follows a symbolic link to its target's mode, and all 07777 bits of an existing regular
  // file are kept.
  if (::stat(StringToUtf8(FFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is restored at once. With mask 022 the new
    // file gets 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // Hands the ANSI bytes and the chosen mode to WriteFileAtomically.
  WriteFileAtomically(FFileName, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}
