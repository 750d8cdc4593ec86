// The ZIP component: reads an archive's directory and unpacks it flat
// through the engine library that lies beside the executable.
#pragma once

#include <vector>

#include "adapters/zip/ZipProgress.h"
#include "payloads/zipengine/ZipEngineApi.h"
#include "platform/rtl/SysUtils.h"

// Extract's results: 0, an engine code (ZE_... in ZipEngineApi.h) or one of
// these.
constexpr int ZM_ENGINE_NOT_FOUND = 201;
constexpr int ZM_ENGINE_BAD = 202;  // not the embedded engine, not loadable, or the wrong version
constexpr int ZM_ERROR = 203;       // an unexpected error, shown by the error display

// The engine's file name; found beside the executable ignoring case.
inline constexpr char16_t ZipEngineFileName[] = u"DelZip190.dll";

class TZipMaster : public TObject {
public:
  TZipMaster() = default;
  ~TZipMaster() override = default;
  TZipMaster(const TZipMaster&) = delete;
  TZipMaster& operator=(const TZipMaster&) = delete;

  const String& ZipFileName() const { return FZipFileName; }
  // Opens the archive and reads its directory at once. A file that is no
  // ZIP archive is reported in a dialog; a missing one silently.
  void SetZipFileName(const String& Value);
  // The number of entries the directory read found.
  int Count() const { return FCount; }

  const String& ExtrBaseDir() const { return FExtrBaseDir; }
  void SetExtrBaseDir(const String& Value) { FExtrBaseDir = Value; }

  // Unpacks the selected entries into ExtrBaseDir. Every failure is shown in
  // the component's own dialog; nothing is raised. Returns 0 on success.
  int Extract();

  // Entry name patterns ("*" and "?" allowed); empty selects every entry.
  std::vector<String> FSpecArgs;

  TZMProgressEvent OnProgress;

private:
  enum class TArchiveState { None, Missing, Invalid, Valid };
  friend struct TZipCall;

  int DoExtract();
  void ReadDirectory();
  void Progress(const TZipEngineProgress& Report);
  // Shows the dialog for an engine code, when the code has one.
  void ShowEngineError(int Code, const String& EntryName, int SystemError);

  String FZipFileName;
  String FExtrBaseDir;
  TArchiveState FState = TArchiveState::None;
  int FCount = 0;
  TZMProgressDetails FDetails;
  const char* FLastName = nullptr;
};

// The dialog text for an engine code (empty for a code shown by nobody).
String ZipErrorText(int Code, const String& EntryName, int SystemError, const String& BaseDir);
