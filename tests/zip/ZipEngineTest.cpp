// The engine library's C interface, and the component refusing an engine of
// another version.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <set>

#include "adapters/zip/ZipMaster.h"
#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"
#include "platform/toolkit/Forms.h"
#include "tests/zip/ZipFixtures.h"

namespace {

// Deleter for the library handle, so the engine is closed with dlclose when the fixture is
// destroyed at the end of each test.
struct TLibraryCloser {
  void operator()(void* Library) const { ::dlclose(Library); }
};

// The engine built beside this test, loaded straight from the build tree.
class EngineTest : public ::testing::Test {
protected:
  // Fails the test unless VLRV2_BINARY_DIR is set. RTLD_NOW resolves every symbol at load time, so
  // an engine with unresolved references fails here rather than mid-extraction. RTLD_LOCAL keeps
  // its symbols out of later symbol lookups.
  void SetUp() override {
    const char* binary = std::getenv("VLRV2_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    Library.reset(::dlopen((std::string(binary) + "/payloads/libvlrv2zipengine.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(Library) << ::dlerror();
    Version = reinterpret_cast<TZipEngineVersion>(::dlsym(Library.get(), "ZipEngineVersion"));
    Extract = reinterpret_cast<TZipEngineExtract>(::dlsym(Library.get(), "ZipEngineExtract"));
    ASSERT_TRUE(Version && Extract);
    Base = Dir.Path() / "base";
    fs::create_directory(Base);
  }

  // Shared by both callbacks through the engine's Context pointer. Log holds one line per call, in
  // call order. Each StopAt value is the 1-based Log size at which that callback answers nonzero;
  // -1 never matches, since the size is at least 1 after the push.
  struct TCalls {
    std::vector<std::string> Log;
    int StopAtReport = -1;
    int StopAtError = -1;
  };
  // The line is Kind, name and position. Returning 1 when this report brings Log to StopAtReport
  // asks the engine to stop, which the first test expects to end in ZE_ABORTED.
  static int32_t OnProgress(void* Context, const TZipEngineProgress* P) {
    auto* calls = static_cast<TCalls*>(Context);
    calls->Log.push_back(std::to_string(P->Kind) + " " + P->ItemName + " " + std::to_string(P->ItemPosition));
    return static_cast<int>(calls->Log.size()) == calls->StopAtReport;
  }
  // Errors land in the same Log, so StopAtError counts progress reports too; the last argument is
  // ignored.
  static int32_t OnError(void* Context, int32_t Code, const char* Name, int32_t) {
    auto* calls = static_cast<TCalls*>(Context);
    calls->Log.push_back("error " + std::to_string(Code) + " " + Name);
    return static_cast<int>(calls->Log.size()) == calls->StopAtError;
  }

  // Zero-initialised parameters leave every unset field null or zero, and base outlives the
  // Extract call because BaseDir points into it. Callers pass either a descriptor with a null
  // path, or -1 with a path.
  int32_t Run(TCalls& Calls, int Fd, const char* Path) {
    const std::string base = Base.string();
    TZipEngineExtractParams params{};
    params.StructSize = sizeof params;
    params.ArchiveFd = Fd;
    params.ArchivePath = Path;
    params.BaseDir = base.c_str();
    params.OnProgress = &OnProgress;
    params.OnError = &OnError;
    params.Context = &Calls;
    return Extract(&params);
  }

  TTempDir Dir;
  fs::path Base;
  std::unique_ptr<void, TLibraryCloser> Library;
  TZipEngineVersion Version = nullptr;
  TZipEngineExtract Extract = nullptr;
};

TEST_F(EngineTest, ReadsFromADescriptorAndStopsWhenAsked) {
  EXPECT_EQ(Version(), ZIPENGINE_VERSION);
  const std::string big = Noise(600'000, 11);
  WriteBytes(Dir.Path() / "a.zip", BuildRawZip({{"a.txt", "aaa"}, {"dir/big.bin", big, true}, {"c.txt", "c"}}));
  // One descriptor serves all three cases, so each extraction must leave it open for the next.
  TFileHandle archive(::open((Dir.Path() / "a.zip").c_str(), O_RDONLY));
  ASSERT_TRUE(archive.Valid());

  struct Case {
    int StopAtReport;
    int Result;
    std::set<std::string> Files;
    std::size_t Reports;
  };
  // Reports: NewExtra, ExtraUpdate, the two totals, then per file NewFile,
  // one per block, EndOfItem: the fifth announces a.txt, the ninth is the
  // first block of big.bin.
  const Case cases[] = {
      {-1, ZE_OK, {"a.txt", "big.bin", "c.txt"}, 4 + 3 + 5 + 3 + 1},
      {5, ZE_ABORTED, {}, 5},
      {9, ZE_ABORTED, {"a.txt"}, 9},
  };
  // Base is recreated per case so that files from an earlier case are not counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.StopAtReport);
    fs::remove_all(Base);
    fs::create_directory(Base);
    TCalls calls;
    calls.StopAtReport = c.StopAtReport;
    EXPECT_EQ(Run(calls, archive.Fd(), nullptr), c.Result);
    EXPECT_EQ(calls.Log.size(), c.Reports);
    std::set<std::string> files;
    // The listing is not recursive, so "big.bin" in the expected set means the entry's "dir/" part
    // was dropped and the file landed directly in Base.
    for (const auto& entry : fs::directory_iterator(Base)) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, c.Files);
  }
  // The caller's descriptor stays open and usable.
  EXPECT_EQ(::lseek(archive.Fd(), 0, SEEK_SET), 0);
}

TEST_F(EngineTest, ArchiveWideFailuresComeBackAsCodes) {
  WriteBytes(Dir.Path() / "text.zip", "not a zip archive at all, only text");
  WriteBytes(Dir.Path() / "good.zip", BuildRawZip({{"a.txt", "a"}}));
  struct Case {
    std::string Archive;
    std::string BaseDir;
    int Result;
    std::vector<std::string> Log;
  };
  const Case cases[] = {
      {"text.zip", "base", ZE_NOT_ZIP, {"6 *Loading Directory 0", "error 3 "}},
      {"missing.zip", "base", ZE_NO_ARCHIVE, {"6 *Loading Directory 0", "error 2 "}},
      {"good.zip", "no such dir", ZE_NO_BASE_DIR, {"error 5 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Archive + " into " + c.BaseDir);
    // "no such dir" is never created, so the engine fails with code 5 before any progress report.
    Base = Dir.Path() / c.BaseDir;
    TCalls calls;
    const std::string path = (Dir.Path() / c.Archive).string();
    EXPECT_EQ(Run(calls, -1, path.c_str()), c.Result);
    EXPECT_EQ(calls.Log, c.Log);
  }
  EXPECT_EQ(Extract(nullptr), ZE_BAD_PARAMS);
}

TEST_F(EngineTest, ComponentRefusesAnEngineOfAnotherVersion) {
  static int argc = 1;
  static char name[] = "vlrv2_zip_engine_test";
  static char* argv[] = {name, nullptr};
  // Created only when no application exists yet; argc and argv are static because the application
  // keeps referring to them after construction.
  if (!Application) new TApplication(argc, argv);
  // The answerer presses the error box's button so Extract does not wait on it, and records the
  // box's text.
  TDialogAnswerer answerer;
  // This executable carries an engine that answers 189.
  WriteEngineFile();
  WriteBytes(Dir.Path() / "a.zip", BuildRawZip({{"a.txt", "a"}}));
  TZipMaster zip;
  zip.SetZipFileName(S(Dir.Path() / "a.zip"));
  zip.SetExtrBaseDir(S(Base) + u"/");
  EXPECT_EQ(zip.Extract(), ZM_ENGINE_BAD);
  ASSERT_EQ(answerer.Dialogs.size(), 1u);
  EXPECT_EQ(answerer.Dialogs[0].Text,
            "Unable to load " + (ExeDirPath() / "delzip190.dll").string() + " - It is old or corrupt");
  EXPECT_TRUE(fs::is_empty(Base));
  RemoveEngineFiles();
}

}  // namespace
