// Downloads a 256 MiB body from nginx on 127.0.0.1 through the client, with
// handlers that do what the window's do short of painting, and with curl
// in the same run; prints both throughputs, their ratio and the peak memory.
//
//   http_download_bench [rounds] [--summary]
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapters/http/HttpClient.h"
#include "tests/common/TestSupport.h"

using testsupport::RunProgram;

namespace {

// 256 << 20 is 268,435,456 bytes. The body is written as 256 blocks of 1 MiB, and both downloads
// must return exactly this many bytes.
constexpr std::size_t BodySize = std::size_t(256) << 20;
using TClock = std::chrono::steady_clock;

// The window's progress bar, without the painting.
struct TProgress {
  // Max and Position follow what the handlers would set on the bar, so the handlers do the same
  // stores as the window's. Only Events is printed: it counts every begin, work and end call.
  double Max = 100;
  double Position = 0;
  long Events = 0;
};

// User and system time of this thread: how much of a slow round was ours.
struct TCpu {
  double User, System;
};
// Converts the seconds-and-microseconds pairs of the calling thread into seconds. RunClient
// subtracts two such readings taken around one download.
TCpu CpuSeconds() {
  rusage Usage{};
  ::getrusage(RUSAGE_THREAD, &Usage);
  return {static_cast<double>(Usage.ru_utime.tv_sec) + static_cast<double>(Usage.ru_utime.tv_usec) / 1e6,
          static_cast<double>(Usage.ru_stime.tv_sec) + static_cast<double>(Usage.ru_stime.tv_usec) / 1e6};
}

// Takes Values by copy, so sorting leaves the caller's order alone. With an even count it picks
// the upper middle, e.g. of 4 times the third smallest. Rounds is at least 1, so the vectors
// passed here are never empty.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace

int main(int Argc, char** Argv) {
  // "--summary" anywhere also prints tab-separated result lines for scripts/bench.
  bool Summary = false;
  int Rounds = 5;
  // Any argument other than --summary is read as the round count. atoi gives 0 for text that is no
  // number, and the max turns that into 1.
  for (int I = 1; I < Argc; ++I) {
    if (std::string(Argv[I]) == "--summary") Summary = true;
    else Rounds = std::max(1, std::atoi(Argv[I]));
  }
  testsupport::TTempDir Temp;
  const std::filesystem::path& Dir = Temp.Path();
  std::filesystem::path Server = std::filesystem::path(VLRV2_SOURCE_DIR) / "tools" / "deployment-server";
  int Result = 0;
  // Guards the stop after the try block, so a server that never started is not stopped.
  bool Started = false;
  try {
    {
      std::vector<char> Block(1 << 20);
      for (std::size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I * 7 + 3);
      std::ofstream File(Dir / "body.pkg", std::ios::binary);
      for (std::size_t Written = 0; Written < BodySize; Written += Block.size()) File.write(Block.data(), Block.size());
    }
    int Port = testsupport::UnusedPort();
    if (RunProgram(Server, {"start", Dir.string(), std::to_string(Port)}).ExitCode != 0)
      throw std::runtime_error("nginx did not start");
    Started = true;
    std::string Url = "http://127.0.0.1:" + std::to_string(Port) + "/body.pkg";

    THttpClient Client;
    TProgress Progress;
    Client.OnWorkBegin = [&](TObject*, TWorkMode, std::int64_t Max) {
      Progress.Max = static_cast<double>(Max);
      Progress.Position = 0;
      ++Progress.Events;
    };
    Client.OnWork = [&](TObject*, TWorkMode, std::int64_t Count) {
      Progress.Position = static_cast<double>(Count);
      ++Progress.Events;
    };
    Client.OnWorkEnd = [&](TObject*, TWorkMode) {
      Progress.Position = 0;
      ++Progress.Events;
    };

    auto RunCurl = [&]() {
      auto Curl = RunProgram("/usr/bin/curl", {"-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download}", Url});
      if (Curl.ExitCode != 0) throw std::runtime_error("curl failed");
      const std::string& Out = Curl.Out;
      // The text after the space is size_download. atof on the whole output stops at that space
      // and yields time_total.
      if (std::stoull(Out.substr(Out.find(' ') + 1)) != BodySize) throw std::runtime_error("curl got a short body");
      return std::atof(Out.c_str());
    };
    TCpu ClientCpu{};
    auto RunClient = [&]() {
      // Resets the counter, so the event count printed after the loop covers the last round only.
      Progress = {};
      TBytes Buffer;
      TCpu CpuBefore = CpuSeconds();
      auto Start = TClock::now();
      Client.Get(Utf8ToString(Url), Buffer);
      double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
      TCpu CpuAfter = CpuSeconds();
      ClientCpu = {CpuAfter.User - CpuBefore.User, CpuAfter.System - CpuBefore.System};
      if (Buffer.size() != BodySize || Buffer[12345] != static_cast<std::uint8_t>(12345 * 7 + 3))
        throw std::runtime_error("the client got a wrong body");
      return Seconds;
    };

    std::vector<double> ClientTimes, CurlTimes;
    // One untimed pass of each warms the page cache and the server; then the
    // two take turns at going first.
    for (int Round = -1; Round < Rounds; ++Round) {
      double ClientSeconds, CurlSeconds;
      // In C++ -1 % 2 is -1, so the untimed round runs curl first. After it, round 0 runs the
      // client first, round 1 curl first, and so on.
      if (Round % 2 == 0) {
        ClientSeconds = RunClient();
        CurlSeconds = RunCurl();
      } else {
        CurlSeconds = RunCurl();
        ClientSeconds = RunClient();
      }
      // The untimed pass is dropped only here, after both downloads have run and been checked.
      if (Round < 0) continue;
      ClientTimes.push_back(ClientSeconds);
      CurlTimes.push_back(CurlSeconds);
      std::printf("round %d: client %.3f s (user %.3f s, system %.3f s), curl -o /dev/null %.3f s\n", Round + 1,
                  ClientSeconds, ClientCpu.User, ClientCpu.System, CurlSeconds);
    }
    // 268,435,456 / 1,048,576 = 256 MiB, divided by each median time to give MiB/s.
    double MiB = static_cast<double>(BodySize) / (1 << 20);
    double ClientRate = MiB / Median(ClientTimes);
    double CurlRate = MiB / Median(CurlTimes);
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    std::printf("body %.0f MiB, %d rounds, medians:\n", MiB, Rounds);
    std::printf("  client              %8.1f MiB/s  (%ld work events in the last round)\n", ClientRate,
                Progress.Events);
    std::printf("  curl -o /dev/null   %8.1f MiB/s  ratio client/curl %.2f\n", CurlRate, ClientRate / CurlRate);
    std::printf("  client peak memory  %8.1f MiB (maximum resident set of this process)\n",
                static_cast<double>(Usage.ru_maxrss) / 1024);
    if (Summary) {
      std::printf("summary\tDownload 256 MiB\t%.4f\tcurl -o /dev/null\t%.4f\ts\n", Median(ClientTimes),
                  Median(CurlTimes));
      std::printf("summary\tDownload, peak memory\t%.1f\t\t\tMiB\n", static_cast<double>(Usage.ru_maxrss) / 1024);
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "http_download_bench: %s\n", E.what());
    Result = 1;
  }
  if (Started) {
    // nginx's stop only signals; its master still writes into the folder
    // until it has gone.
    pid_t Master = 0;
    std::ifstream(Dir / ".nginx" / "nginx.pid") >> Master;
    RunProgram(Server, {"stop", Dir.string()});
    // Signal 0 only probes whether the master still exists. The loop waits at most 100 × 50 ms = 5
    // s, and skips the wait when no pid could be read.
    for (int Wait = 0; Master > 0 && Wait < 100 && ::kill(Master, 0) == 0; ++Wait) ::usleep(50000);
  }
  return Result;
}
