#include "vlrv2constants/vlrv2Inifiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/VerifiedFile.h"
#include "platform/rtl/CodePage.h"

// ---------------------------------------------------------------------------
// TStringHash

TStringHash::TStringHash(std::int32_t Size) : Buckets(static_cast<std::size_t>(Size < 1 ? 1 : Size), nullptr) {}

TStringHash::~TStringHash() {
  Clear();
}

void TStringHash::Add(const String& Key, std::int32_t Value) {
  PHashItem& head = Buckets[KeyHash(Key) % static_cast<std::uint32_t>(Buckets.size())];
  head = new THashItem{head, Key, Value};
}

void TStringHash::Clear() {
  for (PHashItem& head : Buckets) {
    while (head) {
      PHashItem next = head->Next;
      delete head;
      head = next;
    }
  }
}

PHashItem* TStringHash::LocateEntry(const String& Key) {
  PHashItem* link = &Buckets[KeyHash(Key) % static_cast<std::uint32_t>(Buckets.size())];
  while (*link && (*link)->Key != Key) link = &(*link)->Next;
  return link;
}

void TStringHash::Remove(const String& Key) {
  PHashItem* link = LocateEntry(Key);
  if (PHashItem item = *link) {
    *link = item->Next;
    delete item;
  }
}

bool TStringHash::Modify(const String& Key, std::int32_t Value) {
  PHashItem item = *LocateEntry(Key);
  if (!item) return false;
  item->Value = Value;
  return true;
}

std::int32_t TStringHash::ValueOf(const String& Key) {
  PHashItem item = *LocateEntry(Key);
  return item ? item->Value : -1;
}

std::uint32_t TStringHash::KeyHash(const String& Key) {
  std::uint32_t h = 0;
  for (char16_t c : Key) h = ((h << 2) | (h >> 30)) ^ static_cast<std::uint32_t>(c);
  return h;
}

// ---------------------------------------------------------------------------
// THashedStringList

THashedStringList::~THashedStringList() = default;

void THashedStringList::Changed() {
  TStringList::Changed();
  FValueHashValid = false;
  FNameHashValid = false;
}

void THashedStringList::EnsureValueHash() const {
  if (FValueHashValid) return;
  if (!FValueHash) FValueHash = std::make_unique<TStringHash>(256);
  else FValueHash->Clear();
  const bool exact = CaseSensitive();
  for (int i = 0, n = Count(); i < n; ++i) {
    const String& s = StringRef(i);
    FValueHash->Add(exact ? s : UpperCaseUnits(s), i);
  }
  FValueHashValid = true;
}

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
    FNameHash->Add(exact ? String(name) : UpperCaseUnits(name), i);
  }
  FNameHashValid = true;
}

int THashedStringList::IndexOf(const String& S) const {
  EnsureValueHash();
  return FValueHash->ValueOf(LookupKey(S));
}

int THashedStringList::IndexOfName(const String& Name) const {
  EnsureNameHash();
  return FNameHash->ValueOf(LookupKey(Name));
}

// ---------------------------------------------------------------------------
// TCustomIniFile

TCustomIniFile::TCustomIniFile(const String& FileName) : FFileName(FileName) {}

bool TCustomIniFile::SectionExists(const String& Section) {
  TStringList strings;
  ReadSection(Section, strings);
  return strings.Count() > 0;
}

bool TCustomIniFile::ValueExists(const String& Section, const String& Ident) {
  TStringList strings;
  ReadSection(Section, strings);
  return strings.IndexOf(Ident) > -1;
}

std::int32_t TCustomIniFile::ReadInteger(const String& Section, const String& Ident, std::int32_t Default) {
  String text = ReadString(Section, Ident, u"");
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'X' || text[1] == u'x')) text.replace(0, 2, u"$");
  return StrToIntDef(text, Default);
}

void TCustomIniFile::WriteInteger(const String& Section, const String& Ident, std::int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(const String& Section, const String& Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

namespace {

template <typename Convert>
TDateTime ReadConverted(const String& Text, TDateTime Default, Convert Conversion) {
  if (Text.empty()) return Default;
  try {
    return Conversion(Text);
  } catch (const EConvertError&) {
    return Default;
  }
}

int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

}  // namespace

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
  const std::int64_t start = memory->Position();
  // A stream positioned beyond its end grows to hold the bytes after the
  // position instead of being written past its end.
  memory->SetSize(std::max(memory->Size() + n, start + n));
  std::uint8_t* out = memory->Memory() + start;
  for (std::int64_t i = 0; i < n; ++i) {
    int high = HexDigit(text[static_cast<std::size_t>(2 * i)]);
    int low = HexDigit(text[static_cast<std::size_t>(2 * i + 1)]);
    if (high < 0 || low < 0) break;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  memory->SetPosition(start);
  if (temporary) Value.WriteBuffer(temporary->Memory(), n);
  return static_cast<std::int32_t>(memory->Size() - start);
}

void TCustomIniFile::WriteBinaryStream(const String& Section, const String& Name, TStream& Value) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  String text;
  const std::int64_t n = Value.Size() - Value.Position();
  if (n > 0) {
    const std::uint8_t* bytes;
    std::unique_ptr<TMemoryStream> temporary;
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

bool IsBlank(char16_t C) {
  return C <= u' ';
}

std::u16string_view Trim(std::u16string_view S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsBlank(S[b])) ++b;
  while (e > b && IsBlank(S[e - 1])) --e;
  return S.substr(b, e - b);
}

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

}  // namespace

String DecodeIniText(std::string_view Bytes) {
  String text;
  if (Bytes.starts_with("\xEF\xBB\xBF")) text = Utf8ToString(Bytes.substr(3));
  else if (Bytes.starts_with("\xFF\xFE")) text = DecodeUtf16(Bytes.substr(2), false);
  else if (Bytes.starts_with("\xFE\xFF")) text = DecodeUtf16(Bytes.substr(2), true);
  else text = AnsiToString(Bytes.substr(0, Bytes.find('\0')));
  auto nul = text.find(u'\0');
  if (nul != String::npos) text.resize(nul);
  return text;
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const String& FileName)
    : TCustomIniFile(FileName), FSections(std::make_unique<THashedStringList>()) {
  ReloadFromFile();
}

TMemIniFile::~TMemIniFile() {
  if (FSections) Clear();
}

THashedStringList* TMemIniFile::Lines(int Index) const {
  return static_cast<THashedStringList*>(FSections->GetObject(Index));
}

THashedStringList* TMemIniFile::AppendSection(const String& Section) {
  auto lines = std::make_unique<THashedStringList>();
  lines->SetCaseSensitive(CaseSensitive());
  FSections->AddObject(Section, lines.get());
  return lines.release();
}

void TMemIniFile::Clear() {
  for (int i = 0, n = FSections->Count(); i < n; ++i) delete Lines(i);
  FSections->Clear();
}

String TMemIniFile::ReadString(const String& Section, const String& Ident, const String& Default) {
  int i = FSections->IndexOf(Section);
  if (i < 0) return Default;
  THashedStringList* lines = Lines(i);
  int j = lines->IndexOfName(Ident);
  if (j < 0) return Default;
  return lines->StringRef(j).substr(Ident.size() + 1);
}

void TMemIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  int i = FSections->IndexOf(Section);
  THashedStringList* lines = i >= 0 ? Lines(i) : AppendSection(Section);
  String line = Ident + u"=" + Value;
  int j = lines->IndexOfName(Ident);
  if (j >= 0) lines->Put(j, line);
  else lines->Add(line);
}

void TMemIniFile::DeleteKey(const String& Section, const String& Ident) {
  int i = FSections->IndexOf(Section);
  if (i < 0) return;
  THashedStringList* lines = Lines(i);
  int j = lines->IndexOfName(Ident);
  if (j >= 0) lines->Delete(j);
}

void TMemIniFile::EraseSection(const String& Section) {
  int i = FSections->IndexOf(Section);
  if (i < 0) return;
  THashedStringList* lines = Lines(i);
  FSections->Delete(i);
  delete lines;
}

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

void TMemIniFile::ParseLine(std::u16string_view Line, THashedStringList*& Current) {
  std::u16string_view line = Trim(Line);
  if (line.empty() || line.front() == u';') return;
  if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
    Current = AppendSection(String(Trim(line.substr(1, line.size() - 2))));
    return;
  }
  // Lines before the first header belong to no section.
  if (!Current) return;
  auto p = line.find(u'=');
  if (p == std::u16string_view::npos) {
    Current->Add(String(line));
    return;
  }
  std::u16string_view name = Trim(line.substr(0, p)), value = Trim(line.substr(p + 1));
  String entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append(1, u'=').append(value);
  Current->Add(entry);
}

void TMemIniFile::ParseText(std::u16string_view Text) {
  THashedStringList* current = nullptr;
  std::size_t start = 0;
  const std::size_t n = Text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && Text[end] != u'\r' && Text[end] != u'\n') ++end;
    ParseLine(Text.substr(start, end - start), current);
    start = end + (end + 1 < n && Text[end] == u'\r' && Text[end + 1] == u'\n' ? 2 : 1);
  }
}

void TMemIniFile::SetStrings(const TStrings& List) {
  Clear();
  THashedStringList* current = nullptr;
  for (int i = 0, n = List.Count(); i < n; ++i) ParseLine(List.Get(i), current);
}

void TMemIniFile::Rename(const String& FileName, bool Reload) {
  FFileName = FileName;
  if (Reload) ReloadFromFile();
}

bool TMemIniFile::CaseSensitive() const {
  return FSections->CaseSensitive();
}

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

void TMemIniFile::ReloadFromFile() {
  const std::string path = StringToUtf8(FFileName);
  struct stat st {};
  if (FFileName.empty() ||
      (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) ||
      (S_ISDIR(st.st_mode))) {
    Clear();
    return;
  }
  // Non-blocking, so that a pipe or device at the path cannot hang us; a
  // regular file reads as usual.
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.Valid())
    throw EFOpenError(u"Cannot open file \"" + ExpandFileName(FFileName) + u"\". " + SysErrorMessage(errno));
  std::string bytes;
  if (::fstat(file.Fd(), &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.Fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got < 0) throw EReadError(u"Stream read error. " + SysErrorMessage(errno));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  String text = DecodeIniText(bytes);
  Clear();
  ParseText(text);
}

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
  if (::stat(StringToUtf8(FFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  WriteFileAtomically(FFileName, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}
