// Opening a file that must hold exactly some known bytes, so that what is
// then loaded or run from the open descriptor is those bytes and nothing
// swapped in between.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/rtl/SysUtils.h"

// An owned file descriptor.
class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& Other) noexcept : FFd(Other.Release()) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Fd() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  int Release() { int fd = FFd; FFd = -1; return fd; }

private:
  int FFd = -1;
};

// Opens Path read-only without following a link at its last component and
// returns the descriptor when it is a regular file whose bytes equal
// Expected; otherwise an invalid handle. The descriptor is rewound.
TFileHandle OpenIdenticalFile(const String& Path, std::span<const std::uint8_t> Expected);

// Whether the file at Path is a regular file (not a link) holding exactly
// Expected.
bool FileHoldsBytes(const String& Path, std::span<const std::uint8_t> Expected);

// The "/proc/self/fd/N" name of an open descriptor, for the calls that take
// a path but must use that very file.
String DescriptorPath(const TFileHandle& Handle);

// Copies Source over Target the way WriteFileAtomically writes, keeping
// Source's permission bits; false on any failure.
bool CopyFileReplacing(const String& Source, const String& Target);

// Writes Data to Path so that Path never holds a partial file: the bytes go
// to a new file beside it, are flushed, get Mode, and the new file is renamed
// over Path. A link or directory at Path is replaced, never written through.
// Raises EFCreateError ("Cannot create file "<path>". <reason>") when the
// file cannot be created, EWriteError when writing fails. OnProgress, when
// given, is called between the slices of a large file.
void WriteFileAtomically(const String& Path, std::span<const std::uint8_t> Data, unsigned Mode,
                         const std::function<void()>& OnProgress = nullptr);
