#include "platform/os/VerifiedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

TFileHandle::~TFileHandle() {
  if (FFd >= 0) ::close(FFd);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept {
  if (this != &Other) {
    if (FFd >= 0) ::close(FFd);
    FFd = Other.Release();
  }
  return *this;
}

namespace {

bool ReadAllEqual(int Fd, std::span<const std::uint8_t> Expected) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != Expected.size())
    return false;
  std::uint8_t buffer[65536];
  std::size_t offset = 0;
  for (;;) {
    ssize_t n = ::read(Fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (offset + static_cast<std::size_t>(n) > Expected.size() ||
        std::memcmp(buffer, Expected.data() + offset, static_cast<std::size_t>(n)) != 0)
      return false;
    offset += static_cast<std::size_t>(n);
  }
  return offset == Expected.size();
}

}  // namespace

TFileHandle OpenIdenticalFile(const String& Path, std::span<const std::uint8_t> Expected) {
  TFileHandle handle(::open(StringToUtf8(Path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!handle.Valid() || !ReadAllEqual(handle.Fd(), Expected) || ::lseek(handle.Fd(), 0, SEEK_SET) != 0)
    return TFileHandle();
  return handle;
}

bool FileHoldsBytes(const String& Path, std::span<const std::uint8_t> Expected) {
  return OpenIdenticalFile(Path, Expected).Valid();
}

String DescriptorPath(const TFileHandle& Handle) {
  return u"/proc/self/fd/" + IntToStr(Handle.Fd());
}

bool CopyFileReplacing(const String& Source, const String& Target) {
  TFileHandle source(::open(StringToUtf8(Source).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!source.Valid() || ::fstat(source.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::read(source.Fd(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  try {
    WriteFileAtomically(Target, data, st.st_mode & 0777);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

void WriteFileAtomically(const String& Path, std::span<const std::uint8_t> Data, unsigned Mode,
                         const std::function<void()>& OnProgress) {
  const std::string target = StringToUtf8(Path);
  const std::string dir = StringToUtf8(ExtractFileDir(Path).empty() ? String(u".") : ExtractFileDir(Path));
  auto createError = [&](int error) {
    return EFCreateError(u"Cannot create file \"" + ExpandFileName(Path) + u"\". " + SysErrorMessage(error));
  };
  // An unnamed file in the target's directory becomes visible only once it
  // is complete; where the file system cannot do that, a hidden temporary
  // name serves.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  std::string temporary;
  if (fd < 0) {
    std::random_device random;
    temporary = target + ".part-" + std::to_string(random());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw createError(errno);
  }
  TFileHandle handle(fd);
  auto fail = [&](auto error) {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    throw error;
  };
  // Large files go out in slices: the disk starts on each slice at once and
  // the one before is waited for, so the final flush is short and the caller
  // can keep its window alive in between.
  constexpr std::size_t Slice = 8u << 20;
  std::size_t written = 0;
  std::size_t sliceStart = 0;
  while (written < Data.size()) {
    const std::size_t sliceEnd = std::min(Data.size(), sliceStart + Slice);
    while (written < sliceEnd) {
      ssize_t n = ::write(fd, Data.data() + written, sliceEnd - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail(EWriteError(u"Stream write error. " + SysErrorMessage(n < 0 ? errno : ENOSPC)));
      written += static_cast<std::size_t>(n);
    }
    if (sliceEnd < Data.size() || sliceStart > 0) {
      ::sync_file_range(fd, static_cast<off_t>(sliceStart), static_cast<off_t>(sliceEnd - sliceStart),
                        SYNC_FILE_RANGE_WRITE);
      if (sliceStart > 0)
        ::sync_file_range(fd, static_cast<off_t>(sliceStart - Slice), static_cast<off_t>(Slice),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    if (OnProgress && written < Data.size()) {
      try {
        OnProgress();
      } catch (...) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        throw;
      }
    }
    sliceStart = sliceEnd;
  }
  if (::fchmod(fd, Mode) != 0 || ::fsync(fd) != 0)
    fail(EWriteError(u"Stream write error. " + SysErrorMessage(errno)));
  if (temporary.empty()) {
    // Link the finished file under a temporary name, then rename it over the
    // target: rename replaces a link or file at the target, never writing
    // through it.
    std::random_device random;
    temporary = target + ".part-" + std::to_string(random());
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int error = errno;
      temporary.clear();
      fail(createError(error));
    }
  }
  // A directory at the target makes the rename fail: it is not ours to
  // remove, so that is reported as a file that cannot be created.
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail(createError(errno));
  temporary.clear();
}
