// The whole installation through the window against a local nginx, next to
// `curl -s -o pkg URL` then `unzip -q pkg -d dir` of the same package in the
// same run; the window's longest stall during it; and the setup's processor
// use while it waits for a runtime installer that sleeps.
//
//   install_bench [rounds] [--summary]
//
// The package (2,000 files of mixed sizes, 200 MiB unpacked) is generated
// in a temporary folder at each run. Every setup run gets a fresh temporary
// HOME: the setup really installs into HOME/vlrv2. With --summary, the
// medians are also printed as tab-separated "summary" lines:
//   summary <row> <ours> <peer> <peer's value> <unit>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::size_t FileCount = 2000;
constexpr std::uint64_t UnpackedBytes = std::uint64_t(200) << 20;
constexpr const char* PackagePath = "packages/vlrv2menu.pkg";

// Text-like data that deflates about as well as program files do, or random
// bytes that do not deflate at all (one file in four).
std::string Content(std::size_t Size, std::mt19937& Random, bool Incompressible) {
  static const char* words[] = {"velloria ", "module ", "menu ", "0x7f3a ", "return ", "\r\n", "config ",
                                "system ", "{ ", "} ", "int ", "string ", "http ", "server ", "42 "};
  std::string data;
  data.reserve(Size + 16);
  if (Incompressible) {
    while (data.size() < Size) {
      const std::uint32_t word = Random();
      data.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
  } else {
    while (data.size() < Size) data += words[Random() % 15];
  }
  data.resize(Size);
  return data;
}

// Mostly small and medium files with a few large ones, scaled to the total;
// flat names, since the setup unpacks flat and unzip keeps folders.
std::uint64_t MakePackage(const fs::path& Archive) {
  std::mt19937 random(2000);
  std::vector<double> weights(FileCount);
  double sum = 0;
  for (double& weight : weights) {
    const unsigned pick = random() % 100;
    weight = pick < 60 ? 1024 + random() % (31 * 1024)
             : pick < 97 ? 32 * 1024 + random() % (128 * 1024)
                         : 1024 * 1024 + random() % (2 * 1024 * 1024);
    sum += weight;
  }
  int error = 0;
  zip_t* zip = zip_open(Archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot create " + Archive.string());
  std::vector<std::string> data(FileCount);
  for (std::size_t i = 0; i < FileCount; ++i) {
    data[i] = Content(static_cast<std::size_t>(weights[i] / sum * static_cast<double>(UnpackedBytes)), random, i % 4 == 0);
    char name[32];
    std::snprintf(name, sizeof name, "file%05zu.dat", i);
    zip_source_t* source = zip_source_buffer(zip, data[i].data(), data[i].size(), 0);
    const zip_int64_t index = zip_file_add(zip, name, source, 0);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("cannot write " + Archive.string());
  return fs::file_size(Archive);
}

bool PortFree(int Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(Port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

std::size_t CountFiles(const fs::path& Dir) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(Dir))
    if (entry.path().filename().string().rfind("file", 0) == 0 && entry.is_regular_file()) ++count;
  return count;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? 0 : Values[Values.size() / 2];
}

double Since(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

// The driver's report: "key value" lines, some keys repeated.
using TReport = std::multimap<std::string, std::string>;

double Number(const TReport& Report, const std::string& Key) {
  auto it = Report.find(Key);
  if (it == Report.end()) throw std::runtime_error("the driver reported no " + Key);
  return std::atof(it->second.c_str());
}

struct TSetupRun {
  double Total = 0;
  double GapMs = 0;
  std::string GapStages;
  std::vector<std::string> Gaps;  // the longest few, "ms from -> to"
  std::map<std::string, std::pair<double, double>> StageTicks;  // first and last tick
  double WaitWall = 0, WaitCpu = 0;
};

class TBench {
public:
  explicit TBench(std::string Url) : FUrl(std::move(Url)) {}

  // One press of Install by a driver in a fresh home; the installation is
  // checked and removed afterwards.
  TSetupRun Setup(const fs::path& Driver, int TickMs) {
    TTempDir home;
    const fs::path exe = home / "exe";
    for (const fs::path& dir : {exe, home / "Desktop", home / ".local/share/applications", home / ".config"})
      fs::create_directories(dir);
    fs::copy_file(Driver, exe / "vlrv2setup");
    const fs::path reportFile = home / "report.txt";
    ::sync();
    const TRunResult result = RunProgram(exe / "vlrv2setup", {},
                                         {"HOME=" + home.Path().string(),
                                          "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                          "VLRV2_BENCH_REPORT=" + reportFile.string(),
                                          "VLRV2_BENCH_TICK_MS=" + std::to_string(TickMs),
                                          "QT_QPA_PLATFORM=offscreen"});
    TReport report;
    std::istringstream lines(fs::exists(reportFile) ? ReadFile(reportFile) : std::string());
    for (std::string line; std::getline(lines, line);) {
      const auto space = line.find(' ');
      report.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    if (report.count("message")) throw std::runtime_error("the setup showed: " + report.find("message")->second);
    if (result.ExitCode != 0) throw std::runtime_error("the setup failed: " + result.Err);
    if (report.find("caption") == report.end() || report.find("caption")->second != "Done !")
      throw std::runtime_error("the setup did not reach Done !");
    if (CountFiles(home / "vlrv2") != FileCount) throw std::runtime_error("the setup did not unpack every file");

    TSetupRun run;
    run.Total = Number(report, "total_s");
    const std::string& gap = report.find("gap_ms")->second;
    run.GapMs = std::atof(gap.c_str());
    run.GapStages = gap.substr(gap.find(' ') + 1);
    for (auto [it, end] = report.equal_range("gap_ms"); it != end; ++it) run.Gaps.push_back(it->second);
    for (auto [it, end] = report.equal_range("stage_s"); it != end; ++it) {
      std::istringstream fields(it->second);
      std::pair<double, double> span;
      std::string stage;
      fields >> span.first >> span.second >> std::ws;
      std::getline(fields, stage);
      run.StageTicks[stage] = span;
    }
    if (report.count("wait_wall_s")) {
      run.WaitWall = Number(report, "wait_wall_s");
      run.WaitCpu = Number(report, "wait_cpu_s");
    }
    return run;
  }

  // curl then unzip of the same package; returns both times.
  std::pair<double, double> Pair() {
    TTempDir dir;
    ::sync();
    const auto start = TClock::now();
    TRunResult curl = RunProgram("/usr/bin/curl", {"-s", "--max-time", "300", "-o", (dir / "pkg").string(), FUrl});
    const double curlSeconds = Since(start);
    const auto unzipStart = TClock::now();
    TRunResult unzip = RunProgram("/usr/bin/unzip", {"-q", (dir / "pkg").string(), "-d", (dir / "out").string()});
    const double unzipSeconds = Since(unzipStart);
    if (curl.ExitCode != 0 || unzip.ExitCode != 0) throw std::runtime_error("curl or unzip failed: " + curl.Err + unzip.Err);
    if (CountFiles(dir / "out") != FileCount) throw std::runtime_error("unzip did not unpack every file");
    return {curlSeconds, unzipSeconds};
  }

private:
  std::string FUrl;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  bool summary = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--summary") == 0) summary = true;
    else rounds = std::max(1, std::atoi(argv[i]));
  }
  const std::string base = VLRV2_PRODUCTION_URL;
  if (base.rfind("http://127.0.0.1:", 0) != 0 || base.find('/', 7) != std::string::npos) {
    std::fprintf(stderr, "install_bench: the setup was not built with a loopback production server\n");
    return 2;
  }
  const int port = std::atoi(base.c_str() + std::strlen("http://127.0.0.1:"));
  const fs::path server = fs::path(VLRV2_SOURCE_DIR) / "tools/deployment-server";

  int status = 0;
  TTempDir work;
  const fs::path www = work / "www";
  bool serving = false;
  try {
    fs::create_directories(www / "packages");
    std::printf("generating the package in %s\n", work.Path().c_str());
    std::fflush(stdout);
    const std::uint64_t packageBytes = MakePackage(www / PackagePath);
    std::printf("package: %zu files, %.1f MiB unpacked, %.1f MiB archive; %d rounds\n", FileCount,
                static_cast<double>(UnpackedBytes) / 1048576.0, static_cast<double>(packageBytes) / 1048576.0, rounds);
    std::fflush(stdout);
    const std::string url = base + "/" + PackagePath;
    WriteFile(www / "deploy.vlr", "[vlrv2menu]\r\nURL=" + url + "\r\nRelease=2.0.1\r\n");
    WriteFile(www / "release.inf", "[Release]\r\nVersion=2.0.1\r\n");

    // The port is the one the setup was built with; tests use it too.
    for (int wait = 0; !PortFree(port); ++wait) {
      if (wait == 0) std::printf("waiting for port %d to be free\n", port), std::fflush(stdout);
      if (wait == 300) throw std::runtime_error("port " + std::to_string(port) + " stays busy");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    TRunResult started = RunProgram(server, {"start", www.string(), std::to_string(port)});
    if (started.ExitCode != 0) throw std::runtime_error("nginx did not start: " + started.Err);
    serving = true;

    TBench bench(url);
    // Warms the page cache and the server; not timed.
    bench.Pair();

    std::vector<double> setupTimes, pairTimes, curlTimes, unzipTimes, gaps, cpuShares;
    std::map<std::string, std::vector<double>> stages;
    double worstGap = 0;
    std::string worstGapStages;
    for (int round = 0; round < rounds; ++round) {
      TSetupRun setup;
      std::pair<double, double> pair;
      // The two take turns at going first.
      if (round % 2 == 0) {
        setup = bench.Setup(VLRV2_BENCH_DRIVER, 5);
        pair = bench.Pair();
      } else {
        pair = bench.Pair();
        setup = bench.Setup(VLRV2_BENCH_DRIVER, 5);
      }
      setupTimes.push_back(setup.Total);
      curlTimes.push_back(pair.first);
      unzipTimes.push_back(pair.second);
      pairTimes.push_back(pair.first + pair.second);
      gaps.push_back(setup.GapMs);
      if (setup.GapMs > worstGap) {
        worstGap = setup.GapMs;
        worstGapStages = setup.GapStages;
      }
      // Stages by the window's captions, split at ticks: a stall between two
      // stages is a stage of its own.
      const double downloaded = setup.StageTicks["Downloading..."].second;
      const double unpacking = setup.StageTicks["Unpacking..."].first;
      const double unpacked = setup.StageTicks["Unpacking..."].second;
      const double installing = setup.StageTicks["Installing"].first;
      stages["1 descriptor and package download"].push_back(downloaded);
      stages["2 stall: package saved, archive opened"].push_back(unpacking - downloaded);
      stages["3 unpacking, release.inf"].push_back(unpacked - unpacking);
      stages["4 stall before Installing"].push_back(installing - unpacked);
      stages["5 installer, descriptor, shortcuts, files"].push_back(setup.Total - installing);
      std::printf("round %d: setup %.3f s; curl %.3f s + unzip %.3f s = %.3f s; longest gaps:", round + 1,
                  setup.Total, pair.first, pair.second, pair.first + pair.second);
      for (const std::string& gap : setup.Gaps) std::printf(" [%s]", gap.c_str());
      std::printf("\n");
      std::fflush(stdout);
    }
    // The wait: an installer that sleeps, the window watched every 50 ms
    // only, so that the watching costs next to nothing.
    for (int round = 0; round < rounds; ++round) {
      const TSetupRun setup = bench.Setup(VLRV2_BENCH_DRIVER_WAIT, 50);
      if (setup.WaitWall <= 0) throw std::runtime_error("the setup did not wait for the installer");
      cpuShares.push_back(100 * setup.WaitCpu / setup.WaitWall);
      std::printf("wait round %d: %.3f s processor time in %.3f s of waiting = %.2f %% of a core\n", round + 1,
                  setup.WaitCpu, setup.WaitWall, cpuShares.back());
      std::fflush(stdout);
    }

    const double ours = Median(setupTimes), peer = Median(pairTimes);
    std::printf("\nmedians of %d rounds:\n", rounds);
    std::printf("  setup, press to Done !                      %8.3f s\n", ours);
    for (const auto& [stage, times] : stages) std::printf("    %-42s %8.3f s\n", stage.c_str() + 2, Median(times));
    std::printf("  curl -s -o + unzip -q                       %8.3f s (curl %.3f s, unzip %.3f s)\n", peer, Median(curlTimes),
                Median(unzipTimes));
    std::printf("  ratio setup / pair                          %8.2f (goal 1.25 or less)\n", ours / peer);
    std::printf("  longest event gap                           %8.1f ms median, %.1f ms worst (%s) (goal under 100 ms)\n",
                Median(gaps), worstGap, worstGapStages.c_str());
    std::printf("  processor use while waiting                 %8.2f %% of a core (goal under 5 %%)\n", Median(cpuShares));
    if (summary) {
      std::printf("summary\tInstall 200 MiB, 2,000 files\t%.4f\tcurl -o + unzip -q\t%.4f\ts\n", ours, peer);
      std::printf("summary\tLongest event gap during install\t%.1f\t\t\tms\n", Median(gaps));
      std::printf("summary\tProcessor use during installer wait\t%.2f\t\t\t%% of a core\n", Median(cpuShares));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "install_bench: %s\n", error.what());
    status = 1;
  }
  if (serving) {
    // nginx's stop only signals; its master writes into the folder until it
    // has gone.
    pid_t master = 0;
    std::ifstream(www / ".nginx/nginx.pid") >> master;
    RunProgram(server, {"stop", www.string()});
    for (int wait = 0; master > 0 && wait < 100 && ::kill(master, 0) == 0; ++wait) ::usleep(50000);
  }
  return status;
}
