/*
 * Wraps an extraction engine that is loaded at run time. Setting the archive name reads the
 * archive with libzip and records a state and an entry count. Extract checks that state, the entry
 * count, the target directory and the engine, then hands the archive path, base directory and
 * patterns to the engine. The engine's progress and error callbacks reach the component through
 * TZipCall, and an exception they raise is raised again after the engine returns. Public calls run
 * under Guarded and a wait cursor, and dialogs appear only when a QApplication exists.
 */
#include "adapters/zip/ZipMaster.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <QCursor>

#include <exception>
#include <memory>

#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"
#include "platform/toolkit/Forms.h"

namespace {

const String NotZipText = u"This archive is not a valid Zip archive";
const String NoEntriesText = u"Zip file could not be opened";

// True only when the application object is a QApplication, so a console or QCoreApplication run
// shows no dialogs and changes no cursor.
bool HaveGui() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void ShowDialog(const String& Text) {
  if (HaveGui()) ShowInformationDialog(Text);
}

// The hourglass while one of the component's calls runs.
class TWaitCursor {
public:
  // FActive records whether the cursor was pushed, so the destructor pops only what this object
  // pushed and override-cursor calls stay paired.
  TWaitCursor() : FActive(HaveGui()) {
    if (FActive) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TWaitCursor() {
    if (FActive) QApplication::restoreOverrideCursor();
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
  bool FActive;
};

// No exception leaves the component: what escapes goes to the error display.
template <typename F>
int Guarded(F&& Body) {
  try {
    // Body must return int; when it throws, the result is ZM_ERROR, and with no Application the
    // exception is dropped without display.
    return Body();
  } catch (...) {
    if (Application) Application->HandleException(std::current_exception());
    return ZM_ERROR;
  }
}

struct TLibraryCloser {
  void operator()(void* Library) const { ::dlclose(Library); }
};
using TLibrary = std::unique_ptr<void, TLibraryCloser>;

struct TDirCloser {
  void operator()(DIR* Dir) const { ::closedir(Dir); }
};

String ExeDir() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(ParamStr(0)));
}

// The engine's file in the executable's directory, its name matched ignoring
// case as the original platform's file system would; an exact match wins,
// else the first of the others in name order. Empty when there is none.
String FindEngineFile(const String& Dir) {
  // A directory that cannot be opened gives an empty name, just like one without the engine. If
  // two names differ from ZipEngineFileName only in case, the smaller by String comparison wins;
  // the exact name returns at once.
  std::unique_ptr<DIR, TDirCloser> dir(::opendir(StringToUtf8(Dir).c_str()));
  if (!dir) return String();
  const String wanted = UpperCaseUnits(ZipEngineFileName);
  String found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const String name = Utf8ToString(entry->d_name);
    if (UpperCaseUnits(name) != wanted) continue;
    if (name == ZipEngineFileName) return name;
    if (found.empty() || name < found) found = name;
  }
  return found;
}

}  // namespace

String ZipErrorText(int Code, const String& EntryName, int SystemError, const String& BaseDir) {
  // With SystemError 0 the reason is empty, so ZE_CREATE and ZE_WRITE texts then end in ": ".
  // Unlisted codes give an empty text, which ShowEngineError takes as nothing to show.
  const String reason = SystemError ? SysErrorMessage(SystemError) : String();
  switch (Code) {
    case ZE_NOT_ZIP: return NotZipText;
    case ZE_NO_ENTRIES: return NoEntriesText;
    case ZE_NO_BASE_DIR: return u"Extract directory '" + BaseDir + u"' must exist";
    case ZE_OVERLAP: return u"The entries of this archive overlap - nothing was extracted";
    case ZE_NO_SPACE: return u"Not enough free space in '" + BaseDir + u"' to extract this archive";
    case ZE_CRC: return u"CRC error in '" + EntryName + u"' - the file was not extracted";
    case ZE_DAMAGED: return u"'" + EntryName + u"' is damaged - the file was not extracted";
    case ZE_UNSUPPORTED:
      return u"'" + EntryName + u"' is encrypted or uses an unknown method - the file was not extracted";
    case ZE_CREATE: return u"Cannot create '" + EntryName + u"': " + reason;
    case ZE_WRITE: return u"Cannot write '" + EntryName + u"': " + reason;
    default: return String();
  }
}

// One Extract call as the engine's callbacks see it.
struct TZipCall {
  TZipMaster* Self;
  std::exception_ptr Error;

  // Nonzero stops the engine; the stored exception is raised once it returned.
  static int32_t OnProgress(void* Context, const TZipEngineProgress* Report) {
    // Static with a void pointer, so it can sit in the engine's parameter block as a plain
    // function pointer; Context must be the TZipCall set in DoExtract.
    auto* call = static_cast<TZipCall*>(Context);
    try {
      call->Self->Progress(*Report);
      return 0;
    } catch (...) {
      call->Error = std::current_exception();
      return 1;
    }
  }

  static int32_t OnError(void* Context, int32_t Code, const char* EntryName, int32_t SystemError) {
    auto* call = static_cast<TZipCall*>(Context);
    try {
      call->Self->ShowEngineError(Code, Utf8ToString(EntryName), SystemError);
      return 0;
    } catch (...) {
      call->Error = std::current_exception();
      return 1;
    }
  }
};

void TZipMaster::SetZipFileName(const String& Value) {
  Guarded([&] {
    TWaitCursor wait;
    // The archive is read again even when the name is unchanged, which refreshes the count; only
    // Invalid shows a dialog, a missing file does not.
    FZipFileName = Value;
    ReadDirectory();
    if (FState == TArchiveState::Invalid) ShowDialog(NotZipText);
    return 0;
  });
}

void TZipMaster::ReadDirectory() {
  // Reset first so that every early return leaves a consistent state: None for an empty name, and
  // a count of 0 unless the archive is Valid.
  FState = TArchiveState::None;
  FCount = 0;
  if (FZipFileName.empty()) return;
  // Non-blocking, so that a pipe at the name cannot hang the window.
  TFileHandle file(::open(StringToUtf8(FZipFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) {
    // errno is read straight after the failed open. A missing file or a path through a
    // non-directory counts as Missing; any other failure, such as no permission, counts as
    // Invalid.
    FState = errno == ENOENT || errno == ENOTDIR ? TArchiveState::Missing : TArchiveState::Invalid;
    return;
  }
  struct stat st {};
  // The smallest archive is its 22-byte end record; libzip would take an
  // empty file for an empty archive.
  if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22) {
    FState = TArchiveState::Invalid;
    return;
  }
  // zip_fdopen takes over the descriptor it is given when it succeeds, so it gets a duplicate
  // while file keeps its own; when zip_fdopen fails, the duplicate is closed here.
  const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
  int error = 0;
  zip_t* zip = fd >= 0 ? zip_fdopen(fd, ZIP_RDONLY, &error) : nullptr;
  if (!zip) {
    if (fd >= 0) ::close(fd);
    FState = TArchiveState::Invalid;
    return;
  }
  // A negative count from libzip becomes 0. The archive is opened only to be counted and is
  // discarded unchanged.
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  zip_discard(zip);
  FCount = count > 0 ? static_cast<int>(count) : 0;
  FState = TArchiveState::Valid;
}

int TZipMaster::Extract() {
  return Guarded([&] {
    TWaitCursor wait;
    return DoExtract();
  });
}

int TZipMaster::DoExtract() {
  switch (FState) {
    case TArchiveState::None:
    // No name or a missing file returns ZE_NO_ARCHIVE without a dialog.
    case TArchiveState::Missing: return ZE_NO_ARCHIVE;
    case TArchiveState::Invalid: ShowDialog(NotZipText); return ZE_NOT_ZIP;
    case TArchiveState::Valid: break;
  }
  if (FCount == 0) {
    ShowDialog(NoEntriesText);
    return ZE_NO_ENTRIES;
  }
  if (FExtrBaseDir.empty() || !DirectoryExists(FExtrBaseDir)) {
    ShowDialog(ZipErrorText(ZE_NO_BASE_DIR, String(), 0, FExtrBaseDir));
    return ZE_NO_BASE_DIR;
  }

  // Only the engine this executable carries is loaded, from the very file
  // whose bytes were compared, so nothing can be swapped in between.
  const String dir = ExeDir();
  const String name = FindEngineFile(dir);
  if (name.empty()) {
    ShowDialog(u"Failed to load " + String(ZipEngineFileName));
    return ZM_ENGINE_NOT_FOUND;
  }
  const String path = dir + name;
  const String badEngine = u"Unable to load " + path + u" - It is old or corrupt";
  TFileHandle engineFile;
  try {
    engineFile = OpenIdenticalFile(path, FindResourceData(u"dzipdll"));
  } catch (const EResNotFound&) {
  }
  TLibrary library(engineFile.Valid() ? ::dlopen(StringToUtf8(DescriptorPath(engineFile)).c_str(), RTLD_NOW | RTLD_LOCAL)
                                      : nullptr);
  // dlopen has already mapped the library, so the descriptor is released at once; the library
  // stays loaded until library is reset.
  engineFile = TFileHandle();
  auto version = library ? reinterpret_cast<TZipEngineVersion>(::dlsym(library.get(), "ZipEngineVersion")) : nullptr;
  auto extract = library ? reinterpret_cast<TZipEngineExtract>(::dlsym(library.get(), "ZipEngineExtract")) : nullptr;
  if (!version || !extract || version() != ZIPENGINE_VERSION) {
    ShowDialog(badEngine);
    return ZM_ENGINE_BAD;
  }

  const std::string archive = StringToUtf8(FZipFileName);
  const std::string base = StringToUtf8(FExtrBaseDir);
  std::vector<std::string> patterns;
  std::vector<const char*> patternPointers;
  for (const String& pattern : FSpecArgs) patterns.push_back(StringToUtf8(pattern));
  // The pointers are taken in a second loop: pushing into patterns could reallocate it and move
  // short strings, leaving earlier c_str pointers dangling.
  for (const std::string& pattern : patterns) patternPointers.push_back(pattern.c_str());

  TZipCall call{this, nullptr};
  TZipEngineExtractParams params{};
  params.StructSize = sizeof params;
  params.ArchiveFd = -1;
  params.ArchivePath = archive.c_str();
  params.BaseDir = base.c_str();
  // An empty pattern list goes to the engine as a null pointer with a count of 0.
  params.Patterns = patternPointers.empty() ? nullptr : patternPointers.data();
  params.PatternCount = static_cast<int32_t>(patternPointers.size());
  params.OnProgress = &TZipCall::OnProgress;
  params.OnError = &TZipCall::OnError;
  params.Context = &call;
  // Cleared before and after the run so that a name pointer left by an earlier run, whose address
  // might be reused, cannot make Progress skip converting a new name.
  FLastName = nullptr;
  const int result = extract(&params);
  FLastName = nullptr;
  // The engine is unloaded before the stored exception is raised, and Extract's Guarded then
  // reports it.
  library.reset();
  if (call.Error) std::rethrow_exception(call.Error);
  return result;
}

void TZipMaster::Progress(const TZipEngineProgress& Report) {
  FDetails.Order = static_cast<TZipProgressType>(Report.Kind);
  // Per block the name stays the same; convert it once per entry.
  if (Report.ItemName != FLastName) {
    FDetails.ItemName = Utf8ToString(Report.ItemName ? Report.ItemName : "");
    FLastName = Report.ItemName;
  }
  FDetails.ItemSize = Report.ItemSize;
  FDetails.ItemPosition = Report.ItemPosition;
  FDetails.TotalCount = Report.TotalCount;
  FDetails.TotalSize = Report.TotalSize;
  if (OnProgress) OnProgress(this, FDetails);
  // Lets the window repaint and respond during extraction; an exception from a handler reached
  // here makes OnProgress return 1, which stops the engine.
  if (Application) Application->ProcessMessages();
}

void TZipMaster::ShowEngineError(int Code, const String& EntryName, int SystemError) {
  const String text = ZipErrorText(Code, EntryName, SystemError, FExtrBaseDir);
  if (!text.empty()) ShowDialog(text);
}
