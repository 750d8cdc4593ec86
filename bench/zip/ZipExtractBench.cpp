// Unpacks two generated packages through the ZIP component, with a progress
// handler that does what the window's does short of painting, and with
// `unzip -q` and `bsdtar -xf` on the same archives; prints the median times
// and the component's ratio to the faster tool.
//
//   zip_extract_bench [repetitions] [--summary]
//   zip_extract_bench --extract ARCHIVE DIR   (the component alone, for profiling)
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "adapters/zip/ZipMaster.h"
#include "platform/os/Resources.h"
#include "platform/os/VerifiedFile.h"
#include "platform/toolkit/Forms.h"

// posix_spawnp below passes this process's environment to unzip and bsdtar, so both tools are
// looked up on the same PATH the benchmark sees.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Text-like data that deflates about as well as program files do, or random
// bytes that do not deflate at all.
std::string Content(std::size_t Size, std::mt19937& Random, bool Incompressible) {
  // Random() % 15 picks among these pieces to make text with repeated tokens; the 15 there must
  // match this array's length.
  static const char* words[] = {"velloria ", "module ", "menu ", "0x7f3a ", "return ", "\r\n", "config ",
                                "system ", "{ ", "} ", "int ", "string ", "http ", "server ", "42 "};
  std::string data;
  data.reserve(Size);
  if (Incompressible) {
    while (data.size() < Size) data += static_cast<char>(Random());
  } else {
    while (data.size() < Size) data += words[Random() % 15];
  }
  // The last word appended can overshoot Size, so the data is cut back to exactly Size bytes; e.g.
  // Size 10 after "velloria " and "menu " (14 bytes) is trimmed to 10.
  data.resize(Size);
  return data;
}

// One generated archive with what the table prints: its label, path, entry count and the total
// uncompressed bytes of its entries.
struct TPackage {
  std::string Label;
  fs::path Archive;
  std::size_t Files;
  std::uint64_t Bytes;
};

TPackage MakePackage(const fs::path& Dir, const std::string& Label, std::size_t Files,
                     const std::function<std::size_t(std::mt19937&)>& SizeOf) {
  // Seeding with the file count makes each package identical on every run, and the two packages
  // differ because their counts differ.
  std::mt19937 random(static_cast<unsigned>(Files));
  const fs::path archive = Dir / (Label + ".zip");
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // All contents stay alive in this vector until zip_close, because libzip reads buffer sources
  // only when it writes the archive, and the 0 flag leaves their freeing to the caller.
  std::vector<std::string> data(Files);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < Files; ++i) {
    // Every fourth file (0, 4, 8, ...) is random bytes, so about a quarter of the entries barely
    // shrink under deflate.
    data[i] = Content(SizeOf(random), random, i % 4 == 0);
    bytes += data[i].size();
    char name[32];
    std::snprintf(name, sizeof name, "file%05zu.dat", i);
    zip_source_t* source = zip_source_buffer(zip, data[i].data(), data[i].size(), 0);
    const zip_int64_t index = zip_file_add(zip, name, source, 0);
    // Each entry is deflated at level 6 whatever the library's default is.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  // The archive is only written here; a failure ends the benchmark, since timing a missing archive
  // would mean nothing.
  if (zip_close(zip) != 0) {
    std::fprintf(stderr, "cannot write %s\n", archive.c_str());
    std::exit(1);
  }
  return {Label, archive, Files, bytes};
}

// Wall time of Run on the steady clock, in seconds.
double Seconds(const std::function<void()>& Run) {
  const auto start = std::chrono::steady_clock::now();
  Run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Args is taken by value because argv needs writable char pointers into its strings; posix_spawnp
// looks the tool up on PATH.
void RunTool(std::vector<std::string> Args) {
  std::vector<char*> argv;
  for (std::string& arg : Args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal or exiting nonzero ends the benchmark, so a broken tool never shows
  // up as a fast time.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

// Takes the element at size/2 after sorting: the middle of 3 runs, or the upper middle for an even
// count; callers always pass at least one value because repetitions is at least 1.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication application(argc, argv);
  // "--summary" anywhere also prints tab-separated result lines for scripts/bench.
  bool summary = false;
  int repetitions = 3;
  // Any argument other than --summary is read as the repetition count; atoi gives 0 for text,
  // which max raises to 1.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--summary") summary = true;
    else repetitions = std::max(1, std::atoi(argv[i]));
  }

  // The engine goes beside this executable, where the component looks.
  const String exeDir = IncludeTrailingPathDelimiter(ExtractFileDir(ParamStr(0)));
  // The engine comes from the embedded resource named dzipdll and is written with mode 0755 before
  // anything is timed.
  WriteFileAtomically(exeDir + u"delzip190.dll", FindResourceData(u"dzipdll"), 0755);

  TZipMaster zip;
  double position = 0;
  // The window's handler: the bar's position by the kind of report.
  zip.OnProgress = [&](TObject*, const TZMProgressDetails& Details) {
    switch (Details.Order) {
      case NewFile: position = 0; break;
      case ProgressUpdate: position = Details.ItemPerCent(); break;
      case EndOfBatch: position = 0; break;
      default: break;
    }
  };

  // Exactly three arguments after the program name select the single-extraction mode, which skips
  // package generation and times one Extract of the given archive into the given directory.
  if (argc == 4 && std::string(argv[1]) == "--extract") {
    const double seconds = Seconds([&] {
      zip.SetZipFileName(Utf8ToString(argv[2]));
      zip.SetExtrBaseDir(Utf8ToString(argv[3]));
      if (zip.Extract() != 0) std::fprintf(stderr, "extraction failed\n");
    });
    std::printf("%.3fs\n", seconds);
    return 0;
  }

  // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the directory;
  // failure ends with status 1.
  std::string pattern = (fs::temp_directory_path() / "vlrv2-zipbench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;

  std::printf("generating packages in %s\n", work.c_str());
  std::vector<TPackage> packages;
  // Mostly small and medium files with a few large ones, about 200 MiB.
  packages.push_back(MakePackage(work, "mixed-2000", 2000, [](std::mt19937& r) -> std::size_t {
    const unsigned pick = r() % 100;
    if (pick < 60) return 1024 + r() % (31 * 1024);
    if (pick < 97) return 32 * 1024 + r() % (128 * 1024);
    return 1024 * 1024 + r() % (2 * 1024 * 1024);
  }));
  // Sizes run from 1024 to 8192 bytes inclusive, since r() % 7169 yields 0 to 7168; here the
  // per-entry cost dominates rather than throughput.
  packages.push_back(MakePackage(work, "small-20000", 20000,
                                 [](std::mt19937& r) -> std::size_t { return 1024 + r() % (7 * 1024 + 1); }));

  std::printf("\n%-12s %6s %9s | %10s %10s %10s | %s\n", "package", "files", "MiB", "component", "unzip -q",
              "bsdtar -xf", "component / faster tool");
  for (const TPackage& package : packages) {
    std::vector<double> ours, unzip, bsdtar;
    for (int i = 0; i < repetitions; ++i) {
      const fs::path out = work / "out";
      // Each of the three tools starts from an empty out directory, so no run meets the previous
      // run's files.
      auto fresh = [&] {
        fs::remove_all(out);
        fs::create_directory(out);
      };
      fresh();
      ours.push_back(Seconds([&] {
        zip.SetZipFileName(Utf8ToString(package.Archive.string()));
        // The base directory is given with a trailing slash.
        zip.SetExtrBaseDir(Utf8ToString(out.string() + "/"));
        if (zip.Extract() != 0) {
          std::fprintf(stderr, "extraction failed\n");
          std::exit(1);
        }
      }));
      fresh();
      unzip.push_back(Seconds([&] { RunTool({"unzip", "-q", package.Archive.string(), "-d", out.string()}); }));
      fresh();
      bsdtar.push_back(Seconds([&] { RunTool({"bsdtar", "-xf", package.Archive.string(), "-C", out.string()}); }));
    }
    // The last column divides the component's median by the faster tool's: e.g. 1.20 s against
    // unzip 0.80 s and bsdtar 1.00 s prints 1.50.
    const double o = Median(ours), u = Median(unzip), b = Median(bsdtar);
    std::printf("%-12s %6zu %9.1f | %9.3fs %9.3fs %9.3fs | %.2f\n", package.Label.c_str(), package.Files,
                package.Bytes / 1048576.0, o, u, b, o / std::min(u, b));
    if (summary)
      std::printf("summary\tUnpack %s (%zu files, %.0f MiB)\t%.4f\t%s\t%.4f\ts\n", package.Label.c_str(), package.Files,
                  package.Bytes / 1048576.0, o, u <= b ? "unzip -q" : "bsdtar -xf", std::min(u, b));
  }
  (void)position;
  // Removing the work directory deletes both archives and the last extraction's output.
  fs::remove_all(work);
  return 0;
}
