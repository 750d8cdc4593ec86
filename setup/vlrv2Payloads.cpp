#include "setup/vlrv2Payloads.h"

#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"

String ExeDir() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(ParamStr(0)));
}

void ExtractPayload(const String& ResourceName, const String& FileName, unsigned Mode) {
  const String target = ExeDir() + FileName;
  const auto data = FindResourceData(ResourceName);
  // A file beside the setup with other bytes may have been put there by
  // someone else, and the setup would load or run it later.
  if (FileHoldsBytes(target, data)) return;
  WriteFileAtomically(target, data, Mode);
}
