// Stand-ins for the runtime installer in tests: record the call, then wait
// and exit as the build asks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? " " : "") + argv[i];
  if (const char* home = std::getenv("HOME")) {
    if (std::FILE* f = std::fopen((std::string(home) + "/fake-installer.log").c_str(), "a")) {
      std::fprintf(f, "%s\n", args.c_str());
      std::fclose(f);
    }
  }
  ::sleep(FAKE_INSTALLER_SECONDS);
  if (FAKE_INSTALLER_SECONDS > 0) {
    if (const char* home = std::getenv("HOME")) {
      if (std::FILE* f = std::fopen((std::string(home) + "/fake-installer.log").c_str(), "a")) {
        std::fprintf(f, "finished\n");
        std::fclose(f);
      }
    }
  }
  return FAKE_INSTALLER_EXIT_CODE;
}
