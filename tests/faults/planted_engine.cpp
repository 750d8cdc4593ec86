// A library someone else put beside the setup under the engine's name:
// being loaded leaves a mark in the user's home.
#include <cstdio>
#include <cstdlib>
#include <string>

__attribute__((constructor)) static void Planted() {
  if (const char* home = std::getenv("HOME"))
    if (std::FILE* mark = std::fopen((std::string(home) + "/planted-engine-loaded").c_str(), "w")) std::fclose(mark);
}
