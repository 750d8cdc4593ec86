// The C interface of the ZIP engine library. The setup loads the library at
// run time and looks these symbols up by name. Strings are UTF-8.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The engine version the ZIP component expects.
#define ZIPENGINE_VERSION 190

#define ZIPENGINE_EXPORT __attribute__((visibility("default")))

// Result and error codes. Codes below ZE_FIRST_ENTRY_ERROR concern the whole
// archive and stop the extraction before anything is written; the others
// concern one entry, whose name comes with the report.
enum {
  ZE_OK = 0,
  ZE_BAD_PARAMS = 1,       // a null or malformed parameter block
  ZE_NO_ARCHIVE = 2,       // the archive file cannot be opened
  ZE_NOT_ZIP = 3,          // not a readable ZIP archive
  ZE_NO_ENTRIES = 4,       // an archive without entries
  ZE_NO_BASE_DIR = 5,      // the base directory cannot be opened
  ZE_OVERLAP = 6,          // entries share compressed data
  ZE_NO_SPACE = 7,         // the declared total exceeds the free space
  ZE_ABORTED = 8,          // the progress callback asked to stop
  ZE_FIRST_ENTRY_ERROR = 100,
  ZE_CRC = 100,            // the entry's data fails its CRC
  ZE_DAMAGED = 101,        // the entry cannot be read or inflated
  ZE_UNSUPPORTED = 102,    // encrypted, or an unknown compression method
  ZE_CREATE = 103,         // the file cannot be created
  ZE_WRITE = 104,          // writing the file failed (full disk among others)
};

// Progress kinds, in the numbering of the component's reports.
enum {
  ZE_NEW_FILE = 0,
  ZE_PROGRESS_UPDATE = 1,
  ZE_END_OF_ITEM = 2,
  ZE_END_OF_BATCH = 3,
  ZE_TOTAL_FILES = 4,
  ZE_TOTAL_SIZE = 5,
  ZE_NEW_EXTRA = 6,
  ZE_EXTRA_UPDATE = 7,
};

typedef struct TZipEngineProgress {
  int32_t Kind;
  const char* ItemName;   // the stored name (UTF-8), or a label for extras
  int64_t ItemSize;       // the entry's uncompressed size
  int64_t ItemPosition;   // bytes of the entry written so far
  int64_t TotalCount;
  int64_t TotalSize;
} TZipEngineProgress;

// Returns nonzero to stop the extraction (ZE_ABORTED).
typedef int32_t (*TZipEngineProgressProc)(void* Context, const TZipEngineProgress* Progress);

// One failure. EntryName is empty for archive-wide codes; SystemError is the
// errno behind ZE_CREATE / ZE_WRITE (0 otherwise). Returns nonzero to stop.
typedef int32_t (*TZipEngineErrorProc)(void* Context, int32_t Code, const char* EntryName, int32_t SystemError);

typedef struct TZipEngineExtractParams {
  uint32_t StructSize;        // sizeof(TZipEngineExtractParams)
  int32_t ArchiveFd;          // >= 0: read this descriptor (left open); else ArchivePath
  const char* ArchivePath;
  const char* BaseDir;        // existing directory the files are written into
  const char* const* Patterns;  // entry name patterns ("*" and "?" allowed)
  int32_t PatternCount;         // 0 selects every entry
  TZipEngineProgressProc OnProgress;  // may be null
  TZipEngineErrorProc OnError;        // may be null
  void* Context;
} TZipEngineExtractParams;

// The engine's version number.
ZIPENGINE_EXPORT int32_t ZipEngineVersion(void);
typedef int32_t (*TZipEngineVersion)(void);

// Writes every selected entry into BaseDir under the last component of its
// stored name (split at "/" and "\"). Never creates a directory or a link,
// never follows a link, never replaces an existing name; entries whose last
// component is empty, "." or "..", directories and links are passed over,
// as are names that already exist. A failing entry leaves no file, is
// reported through OnError and the others go on; a full disk ends the batch.
// Returns ZE_OK, the archive-wide code, or the last entry code reported.
ZIPENGINE_EXPORT int32_t ZipEngineExtract(const TZipEngineExtractParams* Params);
typedef int32_t (*TZipEngineExtract)(const TZipEngineExtractParams* Params);

#ifdef __cplusplus
}
#endif
