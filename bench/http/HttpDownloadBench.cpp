// Downloads a 256 MiB body from nginx on 127.0.0.1 through the client, with
// handlers that do what the window's do short of painting, and with curl
// in the same run; prints both throughputs, their ratio and the peak memory.
//
//   http_download_bench [rounds] [--summary]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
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

extern char** environ;

namespace {

constexpr std::size_t BodySize = std::size_t(256) << 20;
using TClock = std::chrono::steady_clock;

int Run(const std::vector<std::string>& Args, std::string* Out = nullptr) {
  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
  std::vector<std::string> Copy = Args;
  std::vector<char*> Argv;
  for (auto& A : Copy) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  int Rc = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Pipe[1]);
  if (Rc != 0) throw std::runtime_error("cannot start " + Args[0]);
  char Chunk[4096];
  ssize_t N;
  while ((N = ::read(Pipe[0], Chunk, sizeof Chunk)) > 0)
    if (Out) Out->append(Chunk, static_cast<std::size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128;
}

int UnusedPort() {
  int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  if (::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
    throw std::runtime_error("no free port");
  ::close(Socket);
  return ntohs(Address.sin_port);
}

// The window's progress bar, without the painting.
struct TProgress {
  double Max = 100;
  double Position = 0;
  long Events = 0;
};

// User and system time of this thread: how much of a slow round was ours.
struct TCpu {
  double User, System;
};
TCpu CpuSeconds() {
  rusage Usage{};
  ::getrusage(RUSAGE_THREAD, &Usage);
  return {static_cast<double>(Usage.ru_utime.tv_sec) + static_cast<double>(Usage.ru_utime.tv_usec) / 1e6,
          static_cast<double>(Usage.ru_stime.tv_sec) + static_cast<double>(Usage.ru_stime.tv_usec) / 1e6};
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace

int main(int Argc, char** Argv) {
  // "--summary" anywhere also prints tab-separated result lines for scripts/bench.
  bool Summary = false;
  int Rounds = 5;
  for (int I = 1; I < Argc; ++I) {
    if (std::string(Argv[I]) == "--summary") Summary = true;
    else Rounds = std::max(1, std::atoi(Argv[I]));
  }
  char Pattern[] = "/tmp/vlrv2bench-XXXXXX";
  if (!::mkdtemp(Pattern)) return 1;
  std::filesystem::path Dir = Pattern;
  std::filesystem::path Server = std::filesystem::path(VLRV2_SOURCE_DIR) / "tools" / "deployment-server";
  int Result = 0;
  bool Started = false;
  try {
    {
      std::vector<char> Block(1 << 20);
      for (std::size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I * 7 + 3);
      std::ofstream File(Dir / "body.pkg", std::ios::binary);
      for (std::size_t Written = 0; Written < BodySize; Written += Block.size()) File.write(Block.data(), Block.size());
    }
    int Port = UnusedPort();
    if (Run({Server.string(), "start", Dir.string(), std::to_string(Port)}) != 0)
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
      std::string Out;
      if (Run({"curl", "-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download}", Url}, &Out) != 0)
        throw std::runtime_error("curl failed");
      if (std::stoull(Out.substr(Out.find(' ') + 1)) != BodySize) throw std::runtime_error("curl got a short body");
      return std::atof(Out.c_str());
    };
    TCpu ClientCpu{};
    auto RunClient = [&]() {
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
      if (Round % 2 == 0) {
        ClientSeconds = RunClient();
        CurlSeconds = RunCurl();
      } else {
        CurlSeconds = RunCurl();
        ClientSeconds = RunClient();
      }
      if (Round < 0) continue;
      ClientTimes.push_back(ClientSeconds);
      CurlTimes.push_back(CurlSeconds);
      std::printf("round %d: client %.3f s (user %.3f s, system %.3f s), curl -o /dev/null %.3f s\n", Round + 1,
                  ClientSeconds, ClientCpu.User, ClientCpu.System, CurlSeconds);
    }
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
    Run({Server.string(), "stop", Dir.string()});
    for (int Wait = 0; Master > 0 && Wait < 100 && ::kill(Master, 0) == 0; ++Wait) ::usleep(50000);
  }
  std::error_code Ignored;
  std::filesystem::remove_all(Dir, Ignored);
  return Result;
}
