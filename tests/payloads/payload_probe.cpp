// Writes the two payloads beside itself, as the setup's window does when it
// is created, and reports the first error.
#include <cstdio>

#include "setup/vlrv2Payloads.h"
#include "vlrv2constants/vlrv2Deployment.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  try {
    ExtractPayload(ZipEngineResource, ZipEngineLibraryFileName, 0644);
    ExtractPayload(InstallerResource, InstallerFileName, 0755);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
