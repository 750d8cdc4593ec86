// The ZIP component on arbitrary archive bytes, extracting into a fresh
// directory: it may fail, but never crash, hang, or write anything outside
// that directory. Without a QApplication the component shows no dialogs.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "adapters/zip/ZipMaster.h"
#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"
#include "tests/common/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const testsupport::TTempDir& Root() {
  static const testsupport::TTempDir dir;
  return dir;
}

String S(const fs::path& Path) { return Utf8ToString(Path.string()); }

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "%s\n", What.c_str());
  std::abort();
}

// The names in Dir, each with its type and size as lstat sees them.
std::map<std::string, std::string> Listing(const fs::path& Dir) {
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) Fail("cannot stat " + entry.path().string());
    names[entry.path().filename().string()] =
        std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_size);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The component loads the engine only from beside the executable, and only
  // when its bytes are those the executable carries.
  const fs::path exeDir = fs::path(StringToUtf8(ParamStr(0))).parent_path();
  const fs::path engine = exeDir / "delzip190.dll";
  WriteFileAtomically(S(engine), FindResourceData(u"dzipdll"), 0755);
  // Held loaded for the whole run: libFuzzer reads the engine's coverage
  // counters after every input, and the component's dlclose would unmap them.
  if (!::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL)) Fail(::dlerror());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const fs::path archive = Root().Path() / "archive.zip";
  const fs::path parent = Root().Path() / "parent";
  const fs::path base = parent / "base";
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  testsupport::WriteFile(archive, bytes);
  fs::create_directories(base);
  const auto rootBefore = Listing(Root().Path());
  const auto parentBefore = Listing(parent);

  {
    TZipMaster zip;
    zip.SetZipFileName(S(archive));
    zip.SetExtrBaseDir(S(base));
    zip.Extract();
  }

  if (Listing(Root().Path()) != rootBefore || Listing(parent) != parentBefore)
    Fail("something was written beside the base directory");
  if (testsupport::ReadFile(archive) != bytes) Fail("the archive changed");
  // Extraction is flat: plain files only, no links that could lead out.
  for (const auto& [name, type] : Listing(base))
    if (type.rfind(std::to_string(S_IFREG) + " ", 0) != 0) Fail("not a plain file in the base directory: " + name);
  fs::remove_all(parent);
  return 0;
}
