/*
 * Helpers shared by the ZIP tests: whole-file reads and writes, seeded filler bytes, and two
 * archive builders. One builder goes through libzip; the other lays out local headers, central
 * directory and end record by hand, so a test can declare wrong CRCs, sizes, methods or shared
 * headers. TDialogAnswerer polls every 5 ms for a modal message box, records it and presses its
 * first button, so code that shows a dialog does not wait for a person. The engine helpers place
 * the embedded engine beside the executable after removing its name in any letter case.
 */
#include "tests/zip/ZipFixtures.h"

#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <fstream>
#include <memory>
#include <random>

#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"
#include "platform/toolkit/QtText.h"

String S(const fs::path& Path) { return Utf8ToString(Path.string()); }

void WriteBytes(const fs::path& Path, const std::string& Data) {
  // Truncates any existing file; binary mode writes the bytes without newline translation.
  std::ofstream(Path, std::ios::binary).write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

std::string ReadBytes(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Noise(std::size_t Size, std::uint32_t Seed) {
  std::mt19937 random(Seed);
  std::string data(Size, '\0');
  // The same seed gives the same bytes, and only the 26 lowercase letters occur.
  for (char& c : data) c = static_cast<char>('a' + random() % 26);
  return data;
}

void BuildZip(const fs::path& Path, const std::vector<TZipItem>& Items) {
  int error = 0;
  zip_t* zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("zip_open failed");
  for (const TZipItem& item : Items) {
    zip_int64_t index;
    if (item.Directory) {
      index = zip_dir_add(zip, item.Name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip does not free the buffer (last argument 0) and reads it at zip_close, which runs
      // while Items is still alive. The source is freed here only when adding fails, since a
      // successful add hands it to the archive.
      zip_source_t* source = zip_source_buffer(zip, item.Data.data(), item.Data.size(), 0);
      index = zip_file_add(zip, item.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + item.Name);
    // Directory entries get no method, encryption or mode.
    if (!item.Directory) {
      // An explicit Method wins; otherwise Deflate picks deflate or store. For example, Method -1
      // with Deflate true gives ZIP_CM_DEFLATE.
      const int method = item.Method >= 0 ? item.Method : item.Deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0);
      if (item.Password) zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, item.Password);
      // The Unix mode goes in the upper 16 bits of the external attributes, e.g. 0120777 for a
      // link entry.
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, item.UnixMode << 16);
    }
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
}

namespace {

void Put16(std::string& Out, std::uint32_t Value) {
  // Little-endian: 0x1234 becomes the bytes 0x34 then 0x12. Put32 and Put64 build on this, low
  // half first.
  Out += static_cast<char>(Value & 0xFF);
  Out += static_cast<char>((Value >> 8) & 0xFF);
}
void Put32(std::string& Out, std::uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}
void Put64(std::string& Out, std::uint64_t Value) {
  Put32(Out, static_cast<std::uint32_t>(Value));
  Put32(Out, static_cast<std::uint32_t>(Value >> 32));
}

std::string RawDeflate(const std::string& Data) {
  z_stream s{};
  // Level 9, raw deflate with no zlib header or trailer (negative window bits). The output buffer
  // is sized from deflateBound plus a margin so that one Z_FINISH call finishes the stream; it is
  // then trimmed to total_out.
  deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, Data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  s.avail_in = static_cast<uInt>(Data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

// Each entry's local header, name, extra field and data go to out, while its central entry
// collects in central. The central directory and end record follow the last data.
std::string BuildRawZip(const std::vector<TRawEntry>& Entries) {
  std::string out, central;
  std::vector<std::uint32_t> offsets;
  for (const TRawEntry& e : Entries) {
    // Compressed replaces the stored bytes outright; the CRC is taken over the uncompressed Data
    // unless Crc overrides it.
    const std::string data = e.Compressed ? *e.Compressed : e.Deflate ? RawDeflate(e.Data) : e.Data;
    const std::uint32_t crc =
        e.Crc ? *e.Crc : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()),
                                                           static_cast<uInt>(e.Data.size())));
    const std::uint64_t size = e.DeclaredSize ? *e.DeclaredSize : e.Data.size();
    // A declared size of 0xFFFFFFFF or more switches to ZIP64: both 32-bit size fields become
    // 0xFFFFFFFF, and a 16-byte extra field carries the declared size and the data size as 64-bit
    // values, as with the free-space test's 1 << 50.
    const bool zip64 = size >= 0xFFFFFFFFull;
    std::string extra;
    if (zip64) {
      Put16(extra, 0x0001);
      Put16(extra, 16);
      Put64(extra, size);
      Put64(extra, data.size());
    }
    const std::uint32_t method = e.Method ? *e.Method : e.Deflate ? 8 : 0;
    std::uint32_t offset;
    // A shared entry writes no local header and reuses an earlier entry's offset, so two central
    // entries point at the same bytes. at throws when the index names no earlier entry.
    if (e.SharesHeaderOf >= 0) {
      offset = offsets.at(static_cast<std::size_t>(e.SharesHeaderOf));
    } else {
      offset = static_cast<std::uint32_t>(out.size());
      Put32(out, 0x04034b50);
      Put16(out, zip64 ? 45 : 20);
      Put16(out, 0x0800);
      Put16(out, method);
      Put32(out, 0);
      Put32(out, crc);
      Put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
      Put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
      Put16(out, static_cast<std::uint32_t>(e.Name.size()));
      Put16(out, static_cast<std::uint32_t>(extra.size()));
      out += e.Name + extra + data;
    }
    offsets.push_back(offset);
    Put32(central, 0x02014b50);
    Put16(central, 0x031E);
    Put16(central, zip64 ? 45 : 20);
    Put16(central, 0x0800);
    Put16(central, method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
    Put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    Put16(central, static_cast<std::uint32_t>(e.Name.size()));
    Put16(central, static_cast<std::uint32_t>(extra.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    // External attributes always declare a regular 0644 file, whatever the entry.
    Put32(central, 0100644u << 16);
    Put32(central, offset);
    central += e.Name + extra;
  }
  // The central directory starts right after the last local data.
  const std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(Entries.size()));
  Put16(out, static_cast<std::uint32_t>(Entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, cdOffset);
  // Comment length stays 0; a test may overwrite the low byte at size minus 2 and append a
  // comment.
  Put16(out, 0);
  return out;
}

TDialogAnswerer::TDialogAnswerer() {
  FTimer.setInterval(5);
  // The timer fires only while an event loop runs, such as the nested loop of a modal dialog, so
  // the answerer acts from inside the dialog's exec.
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
  FTimer.start();
}

void TDialogAnswerer::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  TDialogRecord record;
  record.Text = box->text().toStdString();
  record.Title = box->windowTitle().toStdString();
  record.Icon = box->icon();
  for (QAbstractButton* button : box->buttons()) record.Buttons.push_back(button->text().toStdString());
  Dialogs.push_back(record);
  // OnDialog runs before the box is answered, so its log line comes before whatever the dialog's
  // caller does next. The first button in buttons() order is clicked, or the box is rejected when
  // it has none.
  if (OnDialog) OnDialog(record);
  if (!box->buttons().isEmpty()) box->buttons().first()->click();
  else box->reject();
}

fs::path ExeDirPath() {
  return fs::path(StringToUtf8(ParamStr(0))).parent_path();
}

void RemoveEngineFiles() {
  // Names are compared upper-cased, so "DelZip190.dll" and "DELZIP190.DLL" match too; remove_all
  // also clears a directory of that name.
  for (const auto& entry : fs::directory_iterator(ExeDirPath()))
    if (UpperCaseUnits(S(entry.path().filename())) == u"DELZIP190.DLL") fs::remove_all(entry.path());
}

void WriteEngineFile(const std::string& Name) {
  RemoveEngineFiles();
  // Removing every spelling first means the engine is found only under Name; the resource bytes
  // are written with mode 0755.
  WriteFileAtomically(S(ExeDirPath() / Name), FindResourceData(u"dzipdll"), 0755);
}
