// The runtime-engine installer the setup carries. It takes the silent-run
// switches "/sp- /verysilent /norestart", records the installation of the
// runtime engine for the current user and exits 0.
//
// The record is $XDG_DATA_HOME/zazuva/runtime-engine (else
// ~/.local/share/zazuva/runtime-engine): "installed=1", the version and the
// switches it was given, one per line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* EngineVersion = "2.0";

std::string DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

bool MakeDirs(const std::string& path) {
  for (std::size_t pos = 1; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false;
  std::string switches;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "/verysilent") == 0 || std::strcmp(argv[i], "/silent") == 0) silent = true;
    switches += (i > 1 ? " " : "") + std::string(argv[i]);
  }
  if (!silent) std::printf("Installing the runtime engine %s\n", EngineVersion);

  const std::string dir = DataHome() + "/zazuva";
  const std::string record = dir + "/runtime-engine";
  const std::string part = record + ".part";
  if (!MakeDirs(dir)) {
    std::fprintf(stderr, "vlrv2install: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  std::FILE* file = std::fopen(part.c_str(), "w");
  if (!file) {
    std::fprintf(stderr, "vlrv2install: cannot create %s: %s\n", part.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(file, "installed=1\nversion=%s\nswitches=%s\n", EngineVersion, switches.c_str());
  bool ok = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(part.c_str(), record.c_str()) != 0) {
    std::fprintf(stderr, "vlrv2install: cannot write %s: %s\n", record.c_str(), std::strerror(errno));
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
