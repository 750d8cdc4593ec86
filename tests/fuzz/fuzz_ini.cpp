// Arbitrary bytes loaded as an INI file and written back. Whatever was read,
// the written form reads back to itself: a second round writes the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/TestSupport.h"
#include "vlrv2constants/vlrv2Inifiles.h"

namespace {

using testsupport::ReadFile;

const testsupport::TTempDir& Dir() {
  static const testsupport::TTempDir dir;
  return dir;
}

String S(const std::filesystem::path& Path) { return Utf8ToString(Path.string()); }

// Loads From, looks every value up and writes the store to To.
void Round(const std::filesystem::path& From, const std::filesystem::path& To) {
  TMemIniFile ini(S(From));
  TStringList sections, idents;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    idents.Clear();
    ini.ReadSection(sections[i], idents);
    for (int j = 0; j < idents.Count(); ++j) ini.ReadString(sections[i], idents[j], String());
  }
  ini.Rename(S(To), false);
  ini.UpdateFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const auto input = Dir() / "input.ini";
  const auto first = Dir() / "first.ini";
  const auto second = Dir() / "second.ini";
  testsupport::WriteFile(input, std::string(reinterpret_cast<const char*>(Data), Size));
  Round(input, first);
  Round(first, second);
  if (ReadFile(first) != ReadFile(second)) {
    std::fprintf(stderr, "the written INI file does not read back to itself\n");
    std::abort();
  }
  return 0;
}
