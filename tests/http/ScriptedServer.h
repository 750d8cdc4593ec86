// Runs tests/http/scripted_server.py on 127.0.0.1 for one test: the answers
// it gives in order, and the bytes of each request it got.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct TScriptedAnswer {
  std::string Raw;             // sent as is
  std::size_t Fill = 0;        // body bytes appended after Raw (and File): byte i is i % 256
  std::string After = "keep";  // "keep", "close" or "reset"
  bool Read = true;            // false: answer without waiting for a request
  std::filesystem::path File;  // if set, its bytes follow Raw
  double Pause = 0;            // seconds to wait before sending
};

struct TRecordedRequest {
  std::string Bytes;
  int Connection = 0;  // counts from 1 in the order the server accepted them
};

class TScriptedServer {
public:
  // Writes the script and the records below Dir. Port 0 picks a free one;
  // throws std::runtime_error when the server does not come up.
  TScriptedServer(const std::filesystem::path& Dir, const std::vector<TScriptedAnswer>& Answers, int Port = 0);
  ~TScriptedServer();
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // Every request received so far, in order.
  std::vector<TRecordedRequest> Requests() const;

private:
  std::filesystem::path FRecordDir;
  pid_t FPid = -1;
  int FPort = 0;
};

// The body bytes a Fill of Count stands for.
std::string FillBytes(std::size_t Count);

}  // namespace testsupport
