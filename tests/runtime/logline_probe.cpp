// Parses its own command line like the setup, then logs each argument that
// follows "--" as one line. Prints the switch bits and the base URL first
// (to standard error, so that standard output holds only the log).
#include <cstdio>
#include <cstring>

#include "vlrv2constants/vlrv2Switches.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  ParseSwitches();
  std::fprintf(stderr, "bits=%u url=%s\n", ProductSwitches.Bits(), StringToUtf8(GetServerBaseURL()).c_str());
  bool lines = false;
  try {
    for (int i = 1; i < argc; ++i) {
      if (lines) LogLine(Utf8ToString(argv[i]));
      else if (std::strcmp(argv[i], "--") == 0) lines = true;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
  return 0;
}
