/*
 * Runs a Python scripted HTTP server as a child process for one test and reads back what it
 * recorded. The constructor writes the answers as a JSON script under Dir, spawns python3 with the
 * script, record directory and port, and reads the real port from the child's first output line.
 * Requests() parses requests.log, where each entry names a numbered .bin file holding one raw
 * request. The destructor sends SIGTERM and waits for the child.
 */
#include "tests/http/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/common/TestSupport.h"

extern char** environ;

namespace testsupport {

namespace {

// Each byte one character (the server sends them back as latin-1), or, for
// paths, UTF-8 text left as it is.
std::string JsonString(const std::string& Bytes, bool Text = false) {
  std::string Out = "\"";
  for (unsigned char C : Bytes) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C == 0x7F || (C > 0x7F && !Text)) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", C);
      Out += Escape;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out + "\"";
}

std::filesystem::path ServerScript() {
  const char* Source = std::getenv("VLRV2_SOURCE_DIR");
  std::filesystem::path Root = Source ? Source : VLRV2_SOURCE_DIR_FALLBACK;
  return Root / "tests" / "http" / "scripted_server.py";
}

}  // namespace

TScriptedServer::TScriptedServer(const std::filesystem::path& Dir, const std::vector<TScriptedAnswer>& Answers,
                                 int Port)
    : FRecordDir(Dir / "record") {
  std::string Script = "{\"answers\": [\n";
  for (std::size_t I = 0; I < Answers.size(); ++I) {
    const TScriptedAnswer& A = Answers[I];
    Script += "{\"raw\": " + JsonString(A.Raw) + ", \"fill\": " + std::to_string(A.Fill) +
              ", \"after\": " + JsonString(A.After) + ", \"read\": " + (A.Read ? "true" : "false") +
              ", \"file\": " + JsonString(A.File.string(), true) + ", \"pause\": " + std::to_string(A.Pause) + "}";
    // A comma follows every object but the last, so the array stays valid JSON; with no answers it
    // is an empty list.
    Script += I + 1 < Answers.size() ? ",\n" : "\n";
  }
  Script += "]}\n";
  std::filesystem::path ScriptFile = Dir / "script.json";
  WriteFile(ScriptFile, Script);

  int Out[2];
  // O_CLOEXEC keeps the child from inheriting the read end; the write end reaches it only through
  // the dup2 onto stdout below.
  if (::pipe2(Out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  std::vector<std::string> Args = {"python3", ServerScript().string(), "--script", ScriptFile.string(),
                                   "--record", FRecordDir.string(), "--port", std::to_string(Port)};
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  int Rc = posix_spawnp(&FPid, "python3", &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Out[1]);
  if (Rc != 0) {
    ::close(Out[0]);
    throw std::runtime_error("cannot start python3");
  }
  // The first line is "PORT <n>"; end of output first means it failed.
  std::string Line;
  char C;
  pollfd Fd = {Out[0], POLLIN, 0};
  while (Line.find('\n') == std::string::npos && ::poll(&Fd, 1, 60000) > 0 && ::read(Out[0], &C, 1) == 1) Line += C;
  ::close(Out[0]);
  if (Line.rfind("PORT ", 0) != 0) {
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
    throw std::runtime_error("the scripted server did not start");
  }
  // For "PORT 8123\n", substr(5) is "8123\n" and stoi stops at the newline, giving 8123.
  FPort = std::stoi(Line.substr(5));
}

TScriptedServer::~TScriptedServer() {
  ::kill(FPid, SIGTERM);
  ::waitpid(FPid, nullptr, 0);
}

std::string TScriptedServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }

std::vector<TRecordedRequest> TScriptedServer::Requests() const {
  std::vector<TRecordedRequest> Result;
  if (!std::filesystem::exists(FRecordDir / "requests.log")) return Result;
  std::istringstream Log(ReadFile(FRecordDir / "requests.log"));
  int Seq, Connection;
  // Each record is a sequence number and a connection number; the loop ends at the first pair that
  // does not parse.
  while (Log >> Seq >> Connection)
    Result.push_back({ReadFile(FRecordDir / (std::to_string(Seq) + ".bin")), Connection});
  return Result;
}

std::string FillBytes(std::size_t Count) {
  std::string Bytes(Count, '\0');
  // Count 258 gives bytes 0 to 255 followed by 0 and 1.
  for (std::size_t I = 0; I < Count; ++I) Bytes[I] = static_cast<char>(I % 256);
  return Bytes;
}

}  // namespace testsupport
