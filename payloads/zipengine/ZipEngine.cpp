// The ZIP engine: flat, hostile-archive-proof extraction on libzip.
#include "payloads/zipengine/ZipEngineApi.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef ZIPENGINE_BUILD_VERSION
// The reported version is the API header's ZIPENGINE_VERSION unless the build defines
// ZIPENGINE_BUILD_VERSION itself.
#define ZIPENGINE_BUILD_VERSION ZIPENGINE_VERSION
#endif

namespace {

// Size of both FIn and FOut; stored entries are also read through FOut, so one block is the most
// read or written per call.
constexpr std::size_t BlockSize = 256 * 1024;
// Directory loading reports progress once per this many names: e.g. 20000 entries give 20 updates
// during the loop plus the final one after the scan.
constexpr int64_t ExtraUpdateEvery = 1000;

// Owns one descriptor and closes it on scope exit; Release hands it over so the destructor leaves
// it alone, as done for libzip and for closes whose error must be checked.
struct TFd {
  int Fd = -1;
  TFd() = default;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() { if (Fd >= 0) ::close(Fd); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Release() { int fd = Fd; Fd = -1; return fd; }
};

// zip_discard drops the archive without writing anything back, which fits an archive opened
// read-only.
struct TZipCloser { void operator()(zip_t* Zip) const { zip_discard(Zip); } };
struct TZipFileCloser { void operator()(zip_file_t* File) const { zip_fclose(File); } };
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

// One entry to extract: Index is libzip's index, which also indexes FLocations; Size is filled
// from the central directory only after the overlap scan.
struct TEntry {
  zip_uint64_t Index = 0;
  std::string Name;   // as stored, UTF-8
  std::string Leaf;   // the last component, the name written
  int64_t Size = 0;
};

// ---------------------------------------------------------------------------
// Central directory scan, for what libzip does not tell: where each entry's
// data lies, so that entries sharing data (the overlapping "zip bomb") are
// refused before anything is inflated.

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to 32 bits before its shift, since a byte of 0x80 or more shifted left
// by 24 as int would overflow.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// Loops over short reads and retries on EINTR; end of file or any other error gives false. pread
// leaves the shared file offset untouched, so these reads never disturb libzip's duplicated
// descriptor.
bool ReadAt(int Fd, void* Buffer, std::size_t Count, uint64_t Offset) {
  auto* out = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    ssize_t n = ::pread(Fd, out, Count, static_cast<off_t>(Offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    Count -= static_cast<std::size_t>(n);
    Offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Local headers usually lie close together, in directory order: one read
// serves several of them.
class TReadWindow {
public:
  // A 16 KiB window over the archive, empty at first since FLength is 0.
  TReadWindow(int Fd, uint64_t FileSize) : FFd(Fd), FFileSize(FileSize), FData(16 * 1024) {}
  bool Read(void* Out, std::size_t Count, uint64_t Offset) {
    // A miss when Offset is before the window, past its end, or when fewer than Count bytes remain
    // in it; the checks subtract rather than add so large offsets cannot wrap.
    if (Offset < FStart || Offset - FStart > FLength || FLength - (Offset - FStart) < Count) {
      if (Offset > FFileSize || FFileSize - Offset < Count) return false;
      // The window is refilled at Offset, shortened near the end: e.g. a 100000-byte file read at
      // 95000 loads 5000 bytes, enough for a 30-byte header.
      const std::size_t length = static_cast<std::size_t>(std::min<uint64_t>(FData.size(), FFileSize - Offset));
      if (length < Count || !ReadAt(FFd, FData.data(), length, Offset)) return false;
      FStart = Offset;
      FLength = length;
    }
    std::memcpy(Out, FData.data() + (Offset - FStart), Count);
    return true;
  }

private:
  int FFd;
  uint64_t FFileSize;
  std::vector<uint8_t> FData;
  uint64_t FStart = 0;
  std::size_t FLength = 0;
};

// A half-open byte range [Begin, End) of the archive: one entry's local header plus its compressed
// data.
struct TSpan {
  uint64_t Begin;
  uint64_t End;
};

// Where an entry's data lies and how it is stored, from the central
// directory and the local header.
struct TLocation {
  // DataOffset is where compressed data starts after the local header; Method 0 is stored and 8 is
  // deflate; bit 0 of Flags marks encryption.
  uint64_t DataOffset = 0;
  uint64_t CompSize = 0;
  uint64_t Size = 0;
  uint32_t Crc = 0;
  uint16_t Method = 0;
  uint16_t Flags = 0;
};

enum class TScan { Ok, Overlap, Inconsistent };

// Reads the central directory the way libzip found it (same entry count,
// names and compressed sizes, checked against Zip) and tests that no two
// entries' local headers and data share a byte. Fills Locations by index.
TScan ScanForOverlap(int Fd, zip_t* Zip, zip_uint64_t Count, std::vector<TLocation>& Locations) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return TScan::Inconsistent;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  if (fileSize < 22) return TScan::Inconsistent;
  // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so only this
  // tail can hold it; a file smaller than that is read whole.
  const std::size_t tailSize = static_cast<std::size_t>(std::min<uint64_t>(fileSize, 22 + 65535));
  std::vector<uint8_t> tail(tailSize);
  if (!ReadAt(Fd, tail.data(), tailSize, fileSize - tailSize)) return TScan::Inconsistent;

  // Candidates from the end backwards; the first whose directory matches
  // the one libzip read is taken.
  for (std::size_t pos = tailSize - 22 + 1; pos-- > 0;) {
    const uint8_t* e = tail.data() + pos;
    if (Le32(e) != 0x06054b50) continue;
    // The candidate's absolute offset, needed to find the ZIP64 locator 20 bytes before it.
    const uint64_t eocdOffset = fileSize - tailSize + pos;
    uint64_t entries = Le16(e + 10);
    uint64_t cdSize = Le32(e + 12);
    uint64_t cdOffset = Le32(e + 16);
    // Any saturated field means the real values are in the ZIP64 end record, reached through its
    // locator; a candidate lacking either is skipped, not failed.
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
      uint8_t locator[20];
      if (eocdOffset < 20 || !ReadAt(Fd, locator, 20, eocdOffset - 20) || Le32(locator) != 0x07064b50) continue;
      uint8_t record[56];
      if (!ReadAt(Fd, record, 56, Le64(locator + 8)) || Le32(record) != 0x06064b50) continue;
      entries = Le64(record + 32);
      cdSize = Le64(record + 40);
      cdOffset = Le64(record + 48);
    }
    // Only a directory with libzip's entry count that lies wholly inside the file is read; the
    // offset test subtracts so the sum cannot overflow.
    if (entries != Count || cdSize > fileSize || cdOffset > fileSize - cdSize) continue;

    std::vector<uint8_t> cd(static_cast<std::size_t>(cdSize));
    if (!ReadAt(Fd, cd.data(), cd.size(), cdOffset)) continue;
    std::vector<TSpan> spans;
    spans.reserve(static_cast<std::size_t>(entries));
    // Reset for every candidate, so a rejected candidate leaves no stale locations behind.
    Locations.assign(static_cast<std::size_t>(entries), TLocation());
    std::size_t p = 0;
    bool consistent = true;
    TReadWindow headers(Fd, fileSize);
    for (uint64_t i = 0; i < entries && consistent; ++i) {
      // Each central header has 46 fixed bytes and must start with its signature; running out of
      // directory makes the candidate inconsistent.
      if (p + 46 > cd.size() || Le32(&cd[p]) != 0x02014b50) { consistent = false; break; }
      const uint8_t* h = &cd[p];
      uint64_t compSize = Le32(h + 20);
      uint64_t uncomp = Le32(h + 24);
      const std::size_t nameLen = Le16(h + 28), extraLen = Le16(h + 30), commentLen = Le16(h + 32);
      uint64_t offset = Le32(h + 42);
      if (p + 46 + nameLen + extraLen + commentLen > cd.size()) { consistent = false; break; }
      const std::string name(reinterpret_cast<const char*>(h + 46), nameLen);
      // The ZIP64 extra field carries the values whose 32-bit fields are full.
      const uint8_t* x = h + 46 + nameLen;
      // The ZIP64 values appear in a fixed order (uncompressed size, compressed size, offset),
      // each only if its 32-bit field is saturated; a value missing from a short record stays
      // saturated.
      for (std::size_t q = 0; q + 4 <= extraLen;) {
        const uint16_t id = Le16(x + q), len = Le16(x + q + 2);
        if (q + 4 + len > extraLen) break;
        if (id == 0x0001) {
          const uint8_t* f = x + q + 4;
          std::size_t left = len;
          auto take = [&](uint64_t& Value) {
            if (left >= 8) { Value = Le64(f); f += 8; left -= 8; }
          };
          if (uncomp == 0xFFFFFFFF) take(uncomp);
          if (compSize == 0xFFFFFFFF) take(compSize);
          if (offset == 0xFFFFFFFF) take(offset);
        }
        q += 4 + len;
      }
      // libzip's own stat would cost a time-zone lookup per entry; the names
      // are enough to know both read the same directory.
      const char* zipName = zip_get_name(Zip, i, ZIP_FL_ENC_RAW);
      // A name differing from libzip's at the same index means this candidate is not the directory
      // libzip used.
      if (!zipName || std::strcmp(zipName, name.c_str()) != 0) {
        consistent = false;
        break;
      }
      uint8_t local[30];
      if (!headers.Read(local, 30, offset) || Le32(local) != 0x04034b50) {
        consistent = false;
        break;
      }
      const uint64_t begin = offset;
      // The local name and extra lengths are used here because they can differ from the central
      // directory's.
      const uint64_t dataOffset = offset + 30 + Le16(local + 26) + Le16(local + 28);
      const uint64_t end = dataOffset + compSize;
      // A compressed size large enough to wrap past 2^64 is refused rather than producing a span
      // that overlaps nothing.
      if (end < begin) { consistent = false; break; }
      spans.push_back({begin, end});
      // CRC, method and flags are taken from the central directory, not the local header.
      Locations[static_cast<std::size_t>(i)] = {dataOffset, compSize, uncomp, Le32(h + 16), Le16(h + 10), Le16(h + 8)};
      p += 46 + nameLen + extraLen + commentLen;
    }
    // An end record inside a comment can look right; try the earlier ones.
    if (!consistent) continue;
    // After sorting by start, any overlap shows between neighbours: spans [0,100) and [50,200)
    // give 50 < 100, so Overlap, while [0,100) and [100,200) pass.
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Begin < b.Begin; });
    for (std::size_t i = 1; i < spans.size(); ++i)
      if (spans[i].Begin < spans[i - 1].End) return TScan::Overlap;
    return TScan::Ok;
  }
  return TScan::Inconsistent;
}

// ---------------------------------------------------------------------------

class TExtraction {
public:
  // Only a reference to Params is kept, so the caller's struct must outlive Run.
  explicit TExtraction(const TZipEngineExtractParams& Params) : P(Params) {}
  ~TExtraction() {
    if (FInflateReady) inflateEnd(&FInflate);
  }
  TExtraction(const TExtraction&) = delete;
  TExtraction& operator=(const TExtraction&) = delete;
  int32_t Run();

private:
  // False when the caller asked to stop.
  bool Report(int32_t Kind, const char* Name, int64_t Size, int64_t Position) {
    // Without a callback every step goes on; a nonzero callback result means stop.
    if (!P.OnProgress) return true;
    // FTotalCount and FTotalSize stay 0 in reports made before Run sets them.
    TZipEngineProgress progress{Kind, Name, Size, Position, FTotalCount, FTotalSize};
    return P.OnProgress(P.Context, &progress) == 0;
  }
  // Records Code as the result Run will return, then asks whether to go on; without OnError it
  // always goes on.
  bool Fail(int32_t Code, const char* Name, int SystemError = 0) {
    FResult = Code;
    if (!P.OnError) return true;
    return P.OnError(P.Context, Code, Name ? Name : "", SystemError) == 0;
  }
  bool Selected(const std::string& Name, const std::string& Leaf) const;
  // ZE_OK, ZE_ABORTED, or an entry code; Stop is set when the batch must end.
  int32_t ExtractEntry(zip_t* Zip, int BaseFd, const TEntry& Entry, bool& Stop);
  // The data copies: ZE_OK, ZE_ABORTED or an entry code with SystemError.
  int32_t CopyStored(const TLocation& Where, int Out, const TEntry& Entry, int& SystemError);
  int32_t CopyDeflated(const TLocation& Where, int Out, const TEntry& Entry, int& SystemError);
  int32_t CopyThroughLibzip(zip_t* Zip, int Out, const TEntry& Entry, int& SystemError);
  // Writes one block and reports it; refuses more data than declared.
  int32_t Emit(int Out, const TEntry& Entry, const char* Data, std::size_t Count, int& SystemError);

  const TZipEngineExtractParams& P;
  int FArchiveFd = -1;
  std::vector<TLocation> FLocations;
  std::vector<char> FIn;
  std::vector<char> FOut;
  z_stream FInflate{};
  bool FInflateReady = false;
  int64_t FPosition = 0;
  int64_t FTotalCount = 0;
  int64_t FTotalSize = 0;
  int32_t FResult = ZE_OK;
};

// With no patterns everything is chosen. Backslashes become slashes in name and pattern, and the
// match is case-insensitive on either the full name or the leaf: "docs\*.TXT" matches
// "docs/a.txt".
bool TExtraction::Selected(const std::string& Name, const std::string& Leaf) const {
  if (P.PatternCount <= 0 || !P.Patterns) return true;
  std::string normal = Name;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  for (int32_t i = 0; i < P.PatternCount; ++i) {
    if (!P.Patterns[i]) continue;
    std::string pattern = P.Patterns[i];
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    if (::fnmatch(pattern.c_str(), normal.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0 ||
        ::fnmatch(pattern.c_str(), Leaf.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0)
      return true;
  }
  return false;
}

int32_t TExtraction::Emit(int Out, const TEntry& Entry, const char* Data, std::size_t Count, int& SystemError) {
  // More data than declared would fill the disk past the free-space check.
  if (static_cast<uint64_t>(Entry.Size - FPosition) < Count) return ZE_DAMAGED;
  std::size_t left = Count;
  while (left > 0) {
    const ssize_t w = ::write(Out, Data, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes is treated as a full disk.
      SystemError = w < 0 ? errno : ENOSPC;
      return ZE_WRITE;
    }
    Data += w;
    left -= static_cast<std::size_t>(w);
  }
  FPosition += static_cast<int64_t>(Count);
  return Report(ZE_PROGRESS_UPDATE, Entry.Name.c_str(), Entry.Size, FPosition) ? ZE_OK : ZE_ABORTED;
}

int32_t TExtraction::CopyStored(const TLocation& Where, int Out, const TEntry& Entry, int& SystemError) {
  // Stored data is copied straight through FOut, with its CRC computed along the way.
  uint32_t crc = crc32(0, nullptr, 0);
  uint64_t offset = Where.DataOffset, left = Where.CompSize;
  while (left > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, FOut.size()));
    if (!ReadAt(FArchiveFd, FOut.data(), chunk, offset)) return ZE_DAMAGED;
    offset += chunk;
    left -= chunk;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(FOut.data()), static_cast<uInt>(chunk));
    if (const int32_t code = Emit(Out, Entry, FOut.data(), chunk, SystemError)) return code;
  }
  // Stored data whose compressed size differs from the declared size is damaged even when each
  // block was accepted.
  if (FPosition != Entry.Size) return ZE_DAMAGED;
  return crc == Where.Crc ? ZE_OK : ZE_CRC;
}

int32_t TExtraction::CopyDeflated(const TLocation& Where, int Out, const TEntry& Entry, int& SystemError) {
  if (!FInflateReady) {
    // Negative window bits select raw deflate, as ZIP stores it; the stream is kept across entries
    // and only reset for each new one.
    if (inflateInit2(&FInflate, -MAX_WBITS) != Z_OK) return ZE_DAMAGED;
    FInflateReady = true;
  } else if (inflateReset(&FInflate) != Z_OK) {
    return ZE_DAMAGED;
  }
  z_stream& z = FInflate;
  // Any input left from the previous entry is dropped before this entry's first read.
  z.avail_in = 0;
  uint32_t crc = crc32(0, nullptr, 0);
  uint64_t offset = Where.DataOffset, left = Where.CompSize;
  for (bool streamEnd = false; !streamEnd;) {
    // Each block is filled completely unless the stream ends in it.
    z.next_out = reinterpret_cast<Bytef*>(FOut.data());
    z.avail_out = static_cast<uInt>(FOut.size());
    while (z.avail_out > 0 && !streamEnd) {
      if (z.avail_in == 0 && left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(left, FIn.size()));
        if (!ReadAt(FArchiveFd, FIn.data(), chunk, offset)) return ZE_DAMAGED;
        offset += chunk;
        left -= chunk;
        z.next_in = reinterpret_cast<Bytef*>(FIn.data());
        z.avail_in = static_cast<uInt>(chunk);
      }
      const int result = inflate(&z, Z_NO_FLUSH);
      if (result == Z_STREAM_END) streamEnd = true;
      else if (result != Z_OK) return ZE_DAMAGED;  // bad data, or the data ends before the stream
    }
    const std::size_t produced = FOut.size() - z.avail_out;
    // A pass can end the stream without producing output; nothing is emitted then and the loop
    // ends on streamEnd.
    if (produced == 0) continue;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(FOut.data()), static_cast<uInt>(produced));
    if (const int32_t code = Emit(Out, Entry, FOut.data(), produced, SystemError)) return code;
  }
  // Data that ends before the declared size is damaged, besides the CRC test.
  if (FPosition != Entry.Size) return ZE_DAMAGED;
  return crc == Where.Crc ? ZE_OK : ZE_CRC;
}

int32_t TExtraction::CopyThroughLibzip(zip_t* Zip, int Out, const TEntry& Entry, int& SystemError) {
  TZipFilePtr file(zip_fopen_index(Zip, Entry.Index, 0));
  if (!file) {
    const int ze = zip_error_code_zip(zip_get_error(Zip));
    // Unsupported method, encryption or a missing password maps to ZE_UNSUPPORTED; any other open
    // failure counts as damage.
    return ze == ZIP_ER_COMPNOTSUPP || ze == ZIP_ER_ENCRNOTSUPP || ze == ZIP_ER_NOPASSWD ? ZE_UNSUPPORTED : ZE_DAMAGED;
  }
  for (;;) {
    // libzip checks the CRC only when the end is reached.
    const zip_int64_t n = zip_fread(file.get(), FOut.data(), FOut.size());
    if (n < 0) return zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC ? ZE_CRC : ZE_DAMAGED;
    if (n == 0) break;
    if (const int32_t code = Emit(Out, Entry, FOut.data(), static_cast<std::size_t>(n), SystemError)) return code;
  }
  // libzip's output must also reach exactly the central directory's size.
  return FPosition == Entry.Size ? ZE_OK : ZE_DAMAGED;
}

int32_t TExtraction::ExtractEntry(zip_t* Zip, int BaseFd, const TEntry& Entry, bool& Stop) {
  const char* name = Entry.Name.c_str();
  // O_EXCL with O_NOFOLLOW: an existing name, a link included, is left alone
  // and never written through.
  TFd out(::openat(BaseFd, Entry.Leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.Fd < 0) {
    const int error = errno;
    // An existing name is skipped silently: no error, no progress, and the batch result is
    // unchanged.
    if (error == EEXIST) return ZE_OK;
    // A full disk or quota ends the batch after this entry's error is reported.
    if (error == ENOSPC || error == EDQUOT) Stop = true;
    return Fail(ZE_CREATE, name, error) ? ZE_CREATE : ZE_ABORTED;
  }
  // Closes and removes the partial file, unless the name meanwhile holds
  // another file.
  auto discard = [&] {
    // Device and inode of the open file are compared with what the name now holds, so a file put
    // there meanwhile by someone else is not removed.
    struct stat created {}, now {};
    const bool known = ::fstat(out.Fd, &created) == 0;
    ::close(out.Release());
    if (known && ::fstatat(BaseFd, Entry.Leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == created.st_dev && now.st_ino == created.st_ino)
      ::unlinkat(BaseFd, Entry.Leaf.c_str(), 0);
  };

  FPosition = 0;
  if (!Report(ZE_NEW_FILE, name, Entry.Size, 0)) {
    discard();
    return ZE_ABORTED;
  }
  // Stored and deflated entries are read here directly; anything else goes
  // through libzip, which knows more methods and reports encryption.
  const TLocation& where = FLocations[static_cast<std::size_t>(Entry.Index)];
  // Bit 0 of the general-purpose flags marks encryption, which only libzip handles here.
  const bool encrypted = (where.Flags & 0x0001) != 0;
  int systemError = 0;
  int32_t code = !encrypted && where.Method == 0   ? CopyStored(where, out.Fd, Entry, systemError)
                 : !encrypted && where.Method == 8 ? CopyDeflated(where, out.Fd, Entry, systemError)
                                                   : CopyThroughLibzip(Zip, out.Fd, Entry, systemError);
  // A failing close, such as a delayed write error, turns a good copy into ZE_WRITE.
  if (code == ZE_OK && ::close(out.Release()) != 0) {
    systemError = errno;
    code = ZE_WRITE;
  }
  if (code == ZE_ABORTED) {
    discard();
    return ZE_ABORTED;
  }
  if (code != ZE_OK) {
    if (out.Fd >= 0) discard();
    else ::unlinkat(BaseFd, Entry.Leaf.c_str(), 0);
    if (code == ZE_WRITE && (systemError == ENOSPC || systemError == EDQUOT)) Stop = true;
    // A continuing failure still gets its end-of-item report and returns its code, which Run
    // ignores apart from ZE_ABORTED.
    if (!Fail(code, name, systemError)) return ZE_ABORTED;
  }
  return Report(ZE_END_OF_ITEM, name, Entry.Size, FPosition) ? code : ZE_ABORTED;
}

int32_t TExtraction::Run() {
  if (!P.BaseDir) return ZE_BAD_PARAMS;
  TFd base(::open(P.BaseDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.Fd < 0) {
    Fail(ZE_NO_BASE_DIR, nullptr, errno);
    return ZE_NO_BASE_DIR;
  }

  if (!Report(ZE_NEW_EXTRA, "*Loading Directory", 0, 0)) return ZE_ABORTED;
  // A caller's descriptor is duplicated so closing ours leaves theirs open; a path is opened
  // non-blocking so a FIFO cannot hang the open before the regular-file test refuses it.
  TFd archive(P.ArchiveFd >= 0 ? ::fcntl(P.ArchiveFd, F_DUPFD_CLOEXEC, 0)
                               : (P.ArchivePath ? ::open(P.ArchivePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1));
  if (archive.Fd < 0) {
    Fail(ZE_NO_ARCHIVE, nullptr, errno);
    return ZE_NO_ARCHIVE;
  }
  struct stat archiveStat {};
  if (::fstat(archive.Fd, &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode)) {
    Fail(ZE_NOT_ZIP, nullptr);
    return ZE_NOT_ZIP;
  }
  // libzip takes its own descriptor and closes it with the archive.
  TFd forLibzip(::fcntl(archive.Fd, F_DUPFD_CLOEXEC, 0));
  int zipError = 0;
  // zip_fdopen takes the descriptor only on success; on failure forLibzip still owns it and closes
  // it.
  TZipPtr zip(forLibzip.Fd >= 0 ? zip_fdopen(forLibzip.Fd, ZIP_RDONLY, &zipError) : nullptr);
  if (!zip) {
    Fail(ZE_NOT_ZIP, nullptr);
    return ZE_NOT_ZIP;
  }
  forLibzip.Release();
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  // Zero entries and libzip's -1 error both end here.
  if (count <= 0) {
    Fail(ZE_NO_ENTRIES, nullptr);
    return ZE_NO_ENTRIES;
  }

  std::vector<TEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (!stored) {
      Fail(ZE_NOT_ZIP, nullptr);
      return ZE_NOT_ZIP;
    }
    // Progress counts every directory entry, including those skipped below.
    if ((i + 1) % ExtraUpdateEvery == 0 && !Report(ZE_EXTRA_UPDATE, "*Loading Directory", count, i + 1))
      return ZE_ABORTED;
    TEntry entry;
    entry.Index = static_cast<zip_uint64_t>(i);
    entry.Name = stored;
    const auto cut = entry.Name.find_last_of("/\\");
    entry.Leaf = cut == std::string::npos ? entry.Name : entry.Name.substr(cut + 1);
    // Directory entries end in a separator and so have an empty leaf; they, "." and ".." are
    // skipped.
    if (entry.Leaf.empty() || entry.Leaf == "." || entry.Leaf == "..") continue;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Unix attributes keep the mode in their upper 16 bits; a type of 0 is taken as a regular
    // file.
    if (zip_file_get_external_attributes(zip.get(), entry.Index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) != 0 && ((attributes >> 16) & S_IFMT) != S_IFREG)
      continue;  // links, devices, directories: nothing of that kind is made
    if (!Selected(entry.Name, entry.Leaf)) continue;
    entries.push_back(std::move(entry));
  }
  // The scan covers all count entries, skipped ones included, since any of them could share data
  // with a chosen one.
  switch (ScanForOverlap(archive.Fd, zip.get(), static_cast<zip_uint64_t>(count), FLocations)) {
    case TScan::Ok: break;
    case TScan::Overlap: Fail(ZE_OVERLAP, nullptr); return ZE_OVERLAP;
    case TScan::Inconsistent: Fail(ZE_NOT_ZIP, nullptr); return ZE_NOT_ZIP;
  }
  for (TEntry& entry : entries) {
    // Sizes come from the central directory after ZIP64 values were applied.
    const uint64_t size = FLocations[static_cast<std::size_t>(entry.Index)].Size;
    if (size > static_cast<uint64_t>(INT64_MAX)) {
      Fail(ZE_NOT_ZIP, nullptr);
      return ZE_NOT_ZIP;
    }
    entry.Size = static_cast<int64_t>(size);
  }
  if (!Report(ZE_EXTRA_UPDATE, "*Loading Directory", count, count)) return ZE_ABORTED;

  uint64_t total = 0;
  for (const TEntry& entry : entries) {
    const uint64_t size = static_cast<uint64_t>(entry.Size);
    // The sum saturates at UINT64_MAX instead of wrapping, so a huge declared size still fails the
    // space test.
    total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
  }
  struct statvfs fs {};
  if (::fstatvfs(base.Fd, &fs) == 0) {
    // 128-bit arithmetic keeps blocks times fragment size from overflowing; if fstatvfs fails, no
    // space test is made.
    const unsigned __int128 available = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
    if (total > available) {
      Fail(ZE_NO_SPACE, nullptr);
      return ZE_NO_SPACE;
    }
  }
  FTotalCount = static_cast<int64_t>(entries.size());
  // Reports carry the total clamped to INT64_MAX.
  FTotalSize = total > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(total);
  if (!Report(ZE_TOTAL_FILES, "", 0, 0) || !Report(ZE_TOTAL_SIZE, "", 0, 0)) return ZE_ABORTED;

  // Borrowed from archive, which stays open until Run returns.
  FArchiveFd = archive.Fd;
  FIn.resize(BlockSize);
  FOut.resize(BlockSize);
  for (const TEntry& entry : entries) {
    bool stop = false;
    const int32_t code = ExtractEntry(zip.get(), base.Fd, entry, stop);
    // An abort returns at once without the end-of-batch report; a full disk only breaks the loop,
    // so that report still follows.
    if (code == ZE_ABORTED) return ZE_ABORTED;
    if (stop) break;
  }
  if (!Report(ZE_END_OF_BATCH, "", 0, 0)) return ZE_ABORTED;
  // ZE_OK, or the code of the last failure recorded by Fail.
  return FResult;
}

}  // namespace

int32_t ZipEngineVersion(void) {
  return ZIPENGINE_BUILD_VERSION;
}

// A struct smaller than this build's definition is refused before any field past StructSize is
// read.
int32_t ZipEngineExtract(const TZipEngineExtractParams* Params) {
  if (!Params || Params->StructSize < sizeof(TZipEngineExtractParams)) return ZE_BAD_PARAMS;
  // Nothing may unwind into the caller's C frames.
  try {
    TExtraction extraction(*Params);
    return extraction.Run();
  } catch (...) {
    return ZE_DAMAGED;
  }
}
