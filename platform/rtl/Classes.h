// String lists and streams.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/SysUtils.h"

using TNotifyEvent = std::function<void(TObject* Sender)>;

// ---------------------------------------------------------------------------
// String lists

// An ordered list of strings, each with an associated object the list does
// not own. Descendants supply the storage; every modification ends in a call
// of Changed, which fires OnChange unless an update bracket is open.
class TStrings : public TObject {
public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  virtual int Count() const = 0;
  virtual String Get(int Index) const = 0;
  virtual TObject* GetObject(int Index) const = 0;
  // Replaces the string at Index, keeping its object.
  virtual void Put(int Index, const String& S) = 0;
  virtual void PutObject(int Index, TObject* AObject) = 0;
  virtual void InsertObject(int Index, const String& S, TObject* AObject) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int Index1, int Index2);

  String operator[](int Index) const { return Get(Index); }
  String Strings(int Index) const { return Get(Index); }
  TObject* Objects(int Index) const { return GetObject(Index); }

  // The index the string got (a sorted list places it).
  virtual int Add(const String& S);
  virtual int AddObject(const String& S, TObject* AObject);
  void Insert(int Index, const String& S) { InsertObject(Index, S, nullptr); }
  void AddStrings(const TStrings& Strings);
  // Makes this list a copy of Source: strings, objects and separator.
  virtual void Assign(const TStrings& Source);

  // The index of the first equal string, or -1.
  virtual int IndexOf(const String& S) const;
  // The index of the first entry whose name (the text before the name-value
  // separator) equals Name, or -1.
  virtual int IndexOfName(const String& Name) const;
  int IndexOfObject(const TObject* AObject) const;

  // Name and value of an entry, split at the first name-value separator; an
  // entry without one has no name and no value.
  String Names(int Index) const;
  String ValueFromIndex(int Index) const;
  String Values(const String& Name) const;

  char16_t NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t Separator) { FNameValueSeparator = Separator; }

  // Lines joined with "\n" after each; SetText cuts at CR LF, CR and LF.
  String Text() const;
  void SetText(const String& Value);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Fired after each modification while no update bracket is open.
  TNotifyEvent OnChange;

protected:
  // Called with true when the outermost update bracket opens, false when it
  // closes.
  virtual void SetUpdateState(bool Updating);
  // Whether two strings are equal for lookups; ignores case here.
  virtual int CompareStrings(const String& S1, const String& S2) const;
  // Called after every modification of the content or order.
  virtual void Changed();

private:
  int FUpdateCount = 0;
  char16_t FNameValueSeparator = u'=';
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Negative, zero or positive as the entry at Index1 sorts before, with or
// after the one at Index2.
using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

class TStringList : public TStrings {
public:
  TStringList() = default;
  ~TStringList() override = default;

  int Count() const override { return static_cast<int>(FList.size()); }
  String Get(int Index) const override;
  TObject* GetObject(int Index) const override;
  void Put(int Index, const String& S) override;
  void PutObject(int Index, TObject* AObject) override;
  void InsertObject(int Index, const String& S, TObject* AObject) override;
  void Delete(int Index) override;
  void Clear() override;
  void Exchange(int Index1, int Index2) override;
  int AddObject(const String& S, TObject* AObject) override;
  int IndexOf(const String& S) const override;

  // Read access without a copy, for the hot paths of descendants.
  const String& StringRef(int Index) const;

  // Binary search of a sorted list: true and the index when found, else
  // false and the index where S would go.
  bool Find(const String& S, int& Index) const;
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list is sorted again under the new rule; an unsorted one is
  // not notified.
  void SetCaseSensitive(bool Value);

protected:
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const String& S1, const String& S2) const override;

private:
  struct TStringItem {
    String FString;
    TObject* FObject = nullptr;
  };
  void CheckIndex(int Index, int Limit) const;

  std::vector<TStringItem> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};

// "List index out of bounds (N)".
class EStringListError : public Exception { using Exception::Exception; };

// ---------------------------------------------------------------------------
// Streams

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Up to Count bytes; the number moved, 0 at the end.
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t NewSize) = 0;

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source
  // from its start. Returns the number copied.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  // Growing fills with zero bytes; the position stays unless beyond the end.
  void SetSize(std::int64_t NewSize) override;

  std::uint8_t* Memory() { return FData.data(); }
  const std::uint8_t* Memory() const { return FData.data(); }
  void Clear();
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const String& FileName);
  void SaveToFile(const String& FileName);

private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPosition = 0;
};

// File open modes. The share modes are accepted for compatibility; Linux has
// no mandatory share locks.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

// A stream on a file. Opening raises EFOpenError, creating (fmCreate, which
// truncates an existing file) EFCreateError, each with the full path and the
// system's reason.
class TFileStream : public TStream {
public:
  TFileStream(const String& FileName, unsigned Mode);
  ~TFileStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;

  const String& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

private:
  String FFileName;
  int FHandle = -1;
};
