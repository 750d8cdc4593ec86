// The download client reading arbitrary answer bytes: a server thread on
// 127.0.0.1 accepts the connection, reads the request, sends the input as
// the whole answer and closes. Get either appends a body or raises an
// EHttpError leaving the buffer as it was; anything else is a finding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "adapters/http/HttpClient.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "%s\n", What);
  std::abort();
}

bool Readable(int Fd) {
  pollfd p{Fd, POLLIN, 0};
  return ::poll(&p, 1, 10000) > 0;
}

class TListener {
public:
  TListener() {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(FFd, 4) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      Fail("cannot listen on 127.0.0.1");
    FPort = ntohs(address.sin_port);
  }
  int Fd() const { return FFd; }
  int Port() const { return FPort; }

private:
  int FFd = -1;
  int FPort = 0;
};

const TListener& Listener() {
  static const TListener listener;
  return listener;
}

// One connection: the request's head is read, the answer sent, our side shut
// down, and the rest read until the client lets go, so that closing never
// resets the connection under the answer.
void Serve(const std::string& Answer) {
  if (!Readable(Listener().Fd())) return;
  const int fd = ::accept4(Listener().Fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && Readable(fd)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  for (std::size_t sent = 0; sent < Answer.size();) {
    const ssize_t n = ::send(fd, Answer.data() + sent, Answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  while (Readable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string answer(reinterpret_cast<const char*>(Data), Size);
  std::thread server(Serve, answer);
  const TBytes before{0x2a};
  TBytes buffer = before;
  {
    THttpClient client;
    try {
      client.Get(u"http://127.0.0.1:" + IntToStr(Listener().Port()) + u"/deploy.vlr", buffer);
      if (buffer.size() < before.size() || buffer[0] != before[0]) Fail("Get replaced the buffer's contents");
    } catch (const EHttpError&) {
      if (buffer != before) Fail("a failed Get changed the buffer");
    }
  }
  server.join();
  return 0;
}
