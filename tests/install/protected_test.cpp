#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "setup/vlrv2SetupMainformUnit.h"
#include "tests/common/TestSupport.h"

namespace fs = std::filesystem;

// The sequence refuses to empty these; checked here without a window, since
// a failure of the check in a real installation would empty them.
TEST(ProtectedDirectories, RootAndHomeHoweverSpelledAreProtected) {
  testsupport::TTempDir dir;
  fs::create_directories(dir / "home/ann");
  fs::create_directory_symlink("/", dir / "root-link");
  fs::create_directory_symlink(dir / "home/ann", dir / "home-link");
  ::setenv("HOME", (dir / "home/ann").c_str(), 1);
  const struct {
    std::string Path;
    bool Protected;
  } cases[] = {
      {"/", true},
      {"//", true},
      {"/tmp/..", true},
      {(dir / "root-link").string(), true},
      {(dir / "home/ann").string(), true},
      {(dir / "home/ann/").string(), true},
      {(dir / "home-link").string(), true},
      {(dir / "home/ann/vlrv2").string(), false},
      {(dir / "home").string(), false},
      {"/tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProtectedDirectory(Utf8ToString(c.Path)), c.Protected) << c.Path;
}
