// Archives, dialogs and the engine file for the ZIP component's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "platform/rtl/SysUtils.h"
#include "tests/common/TestSupport.h"

namespace fs = std::filesystem;

using testsupport::TTempDir;

String S(const fs::path& Path);
void WriteBytes(const fs::path& Path, const std::string& Data);
std::string ReadBytes(const fs::path& Path);
// Bytes that do not compress away, so that deflated entries span blocks.
std::string Noise(std::size_t Size, std::uint32_t Seed);

// An archive made by libzip.
struct TZipItem {
  std::string Name;
  std::string Data;
  bool Deflate = true;
  std::uint32_t UnixMode = 0100644;  // S_IFLNK | 0777 for a link entry
  bool Directory = false;
  int Method = -1;        // a libzip method instead of Deflate's choice
  const char* Password = nullptr;  // AES-256 encryption
};
void BuildZip(const fs::path& Path, const std::vector<TZipItem>& Items);

// An archive written byte by byte, for what libzip would not produce.
struct TRawEntry {
  std::string Name;
  std::string Data;
  bool Deflate = false;
  std::optional<std::string> Compressed;   // stored instead of the real compressed data
  std::optional<std::uint32_t> Crc;        // declared instead of the real CRC
  std::optional<std::uint64_t> DeclaredSize;  // declared uncompressed size (ZIP64 fields)
  int SharesHeaderOf = -1;                 // central entry pointing at an earlier local header
  std::optional<std::uint16_t> Method;     // declared instead of 0 / 8
};
std::string BuildRawZip(const std::vector<TRawEntry>& Entries);

// What a dialog showed.
struct TDialogRecord {
  std::string Text;
  std::string Title;
  int Icon = 0;  // QMessageBox::Icon
  std::vector<std::string> Buttons;
  bool operator==(const TDialogRecord&) const = default;
};

// Answers every modal message box with its first button and records it.
class TDialogAnswerer : public QObject {
public:
  TDialogAnswerer();
  std::vector<TDialogRecord> Dialogs;
  // Called with the record each time a dialog is answered.
  std::function<void(const TDialogRecord&)> OnDialog;

private:
  void Poll();
  QTimer FTimer;
};

// The directory of the test executable, where the engine is looked for.
fs::path ExeDirPath();
// Removes every spelling of the engine's name beside the executable.
void RemoveEngineFiles();
// Writes the embedded engine beside the executable as Name.
void WriteEngineFile(const std::string& Name = "delzip190.dll");
