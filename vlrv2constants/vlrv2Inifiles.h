// The INI store: a string hash, a string list that looks entries and names
// up through two such hashes, and the in-memory INI file classes through
// which every descriptor is read and written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/SysUtils.h"

struct THashItem;
using PHashItem = THashItem*;

struct THashItem {
  PHashItem Next = nullptr;
  String Key;
  std::int32_t Value = 0;
};

// A chained hash table from strings to integers. A key may be added more
// than once; lookups find the most recent occurrence. Keys compare exactly.
class TStringHash : public TObject {
public:
  // Size is the bucket count, at least 1.
  explicit TStringHash(std::int32_t Size = 256);
  ~TStringHash() override;
  TStringHash(const TStringHash&) = delete;
  TStringHash& operator=(const TStringHash&) = delete;

  void Add(const String& Key, std::int32_t Value);
  void Add(String&& Key, std::int32_t Value);
  void Clear();
  void Remove(const String& Key);
  // False, and nothing inserted, when the key is absent.
  bool Modify(const String& Key, std::int32_t Value);
  // -1 when the key is absent.
  std::int32_t ValueOf(const String& Key);

protected:
  virtual std::uint32_t KeyHash(const String& Key);

private:
  friend class THashedStringList;

  PHashItem& Bucket(std::uint32_t Hash) {
    // The modulo, without a division for the usual power-of-two count.
    const auto size = static_cast<std::uint32_t>(Buckets.size());
    return Buckets[(size & (size - 1)) == 0 ? Hash & (size - 1) : Hash % size];
  }
  PHashItem* LocateEntry(const String& Key);
  // ValueOf of Key, upper-cased first when Upper is set; ASCII keys are
  // folded on the fly instead of copied. Only for tables whose KeyHash is
  // this class's own.
  std::int32_t ValueOfFolded(std::u16string_view Key, bool Upper);

  std::vector<PHashItem> Buckets;
};

// A string list whose IndexOf and IndexOfName go through hash indexes,
// rebuilt on the first lookup after a change. Names end at the first "="
// whatever the name-value separator is. Unless case-sensitive, keys are
// upper-cased unit by unit.
class THashedStringList : public TStringList {
public:
  THashedStringList() = default;
  ~THashedStringList() override;

  // The highest index of an equal entry, or -1.
  int IndexOf(const String& S) const override;
  // The highest index of an entry with that name, or -1.
  int IndexOfName(const String& Name) const override;
  // Public so that whoever switches CaseSensitive can have the indexes
  // rebuilt under the new rule.
  void Changed() override;

private:
  void EnsureValueHash() const;
  void EnsureNameHash() const;

  // Lookups rebuild the indexes, so they live outside the list's logical
  // state.
  mutable std::unique_ptr<TStringHash> FValueHash;
  mutable std::unique_ptr<TStringHash> FNameHash;
  mutable bool FValueHashValid = false;
  mutable bool FNameHashValid = false;
};

// The interface of an INI store: string primitives, sections, saving, and
// typed values built on the string primitives.
class TCustomIniFile : public TObject {
public:
  explicit TCustomIniFile(const String& FileName);
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const String& FileName() const { return FFileName; }

  virtual String ReadString(const String& Section, const String& Ident, const String& Default) = 0;
  virtual void WriteString(const String& Section, const String& Ident, const String& Value) = 0;
  // Decimal or hexadecimal ("$", "0x"); Default when the text is no integer.
  virtual std::int32_t ReadInteger(const String& Section, const String& Ident, std::int32_t Default);
  virtual void WriteInteger(const String& Section, const String& Ident, std::int32_t Value);
  virtual bool ReadBool(const String& Section, const String& Ident, bool Default);
  virtual void WriteBool(const String& Section, const String& Ident, bool Value);
  // Hex pairs into Value from its position; the number of bytes read.
  virtual std::int32_t ReadBinaryStream(const String& Section, const String& Name, TStream& Value);
  // Default when the text is empty or no date / time / number.
  virtual TDateTime ReadDate(const String& Section, const String& Name, TDateTime Default);
  virtual TDateTime ReadDateTime(const String& Section, const String& Name, TDateTime Default);
  virtual double ReadFloat(const String& Section, const String& Name, double Default);
  virtual TDateTime ReadTime(const String& Section, const String& Name, TDateTime Default);
  // The bytes from Value's position to its end as upper-case hex pairs.
  virtual void WriteBinaryStream(const String& Section, const String& Name, TStream& Value);
  virtual void WriteDate(const String& Section, const String& Name, TDateTime Value);
  virtual void WriteDateTime(const String& Section, const String& Name, TDateTime Value);
  virtual void WriteFloat(const String& Section, const String& Name, double Value);
  virtual void WriteTime(const String& Section, const String& Name, TDateTime Value);
  virtual void ReadSection(const String& Section, TStrings& Strings) = 0;
  virtual void ReadSections(TStrings& Strings) = 0;
  virtual void ReadSectionValues(const String& Section, TStrings& Strings) = 0;
  virtual void EraseSection(const String& Section) = 0;
  virtual void DeleteKey(const String& Section, const String& Ident) = 0;
  virtual void UpdateFile() = 0;

  // False for a section that exists but holds no lines.
  bool SectionExists(const String& Section);
  // Ignores case whatever the store's rule is.
  bool ValueExists(const String& Section, const String& Ident);

protected:
  String FFileName;
};

// The whole file in memory: read when created, written back whole only by
// UpdateFile.
class TMemIniFile : public TCustomIniFile {
public:
  // A missing file gives an empty store; one that cannot be read raises
  // EFOpenError.
  explicit TMemIniFile(const String& FileName);
  ~TMemIniFile() override;

  String ReadString(const String& Section, const String& Ident, const String& Default) override;
  void WriteString(const String& Section, const String& Ident, const String& Value) override;
  void ReadSection(const String& Section, TStrings& Strings) override;
  // Each name carries the store's own line list, which the caller does not
  // own.
  void ReadSections(TStrings& Strings) override;
  void ReadSectionValues(const String& Section, TStrings& Strings) override;
  void EraseSection(const String& Section) override;
  void DeleteKey(const String& Section, const String& Ident) override;
  // Writes the store beside the file and renames it over the old one once
  // complete, keeping the old file's permission bits. Raises EFCreateError
  // when it cannot be created, leaving the old file and memory as they were.
  void UpdateFile() override;

  // Memory only.
  void Clear();
  // Appends the lines of the written form; List is not cleared first.
  void GetStrings(TStrings& List);
  // Replaces the store with the INI text given as lines.
  void SetStrings(const TStrings& List);
  void Rename(const String& FileName, bool Reload);
  bool CaseSensitive() const;
  void SetCaseSensitive(bool Value);

private:
  THashedStringList* AppendSection(const String& Section);
  THashedStringList* Lines(int Index) const;
  void ReloadFromFile();
  // Interprets one line of INI text (UTF-16 units, or bytes below 0x80);
  // Current is the section being filled.
  template <typename TUnit>
  void ParseLine(std::basic_string_view<TUnit> Line, THashedStringList*& Current);
  // Cuts INI text into lines and interprets them; the store has been
  // cleared.
  template <typename TUnit>
  void ParseText(std::basic_string_view<TUnit> Text);
  // Decodes a file's bytes and parses them.
  void ParseBytes(std::string_view Bytes);

  std::unique_ptr<THashedStringList> FSections;
};

class TIniFile : public TMemIniFile {
public:
  using TMemIniFile::TMemIniFile;
};

// Decodes INI file bytes: a UTF-8 or UTF-16 byte-order mark selects that
// encoding, anything else is ANSI text. The text ends at its first NUL.
String DecodeIniText(std::string_view Bytes);
