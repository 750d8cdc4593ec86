// The download client: one blocking HTTP/1.1 GET per file, with work events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters/http/HttpWork.h"
#include "platform/rtl/SysUtils.h"

typedef void CURL;

// Every failure of a download.
class EHttpError : public Exception { using Exception::Exception; };

// A network failure: "Socket Error # <code>" CR LF and the code's text, the
// code being the Windows socket error (10061 refused, 10054 reset, 10060
// timed out, 11001 host not found ...).
class EHttpSocketError : public EHttpError {
public:
  EHttpSocketError(int LastError, const String& Text);
  int LastError() const noexcept { return FLastError; }

private:
  int FLastError;
};

// The server closed the connection before the answer was complete: before
// its status line, inside its headers or inside its body.
class EHttpConnClosedGracefully : public EHttpError {
public:
  EHttpConnClosedGracefully();
};

// A URL whose scheme needs a transport the client does not have (https).
class EHttpIOHandlerInvalid : public EHttpError {
public:
  EHttpIOHandlerInvalid();
};

// An answer other than success, redirects included. The message is the
// status line as received; the error carries the code and the body's text.
class EHttpProtocolError : public EHttpError {
public:
  EHttpProtocolError(int ErrorCode, String StatusLine, String ErrorMessage);
  int ErrorCode() const noexcept { return FErrorCode; }
  const String& ErrorMessage() const noexcept { return FErrorMessage; }

private:
  int FErrorCode;
  String FErrorMessage;
};

// Plain HTTP only, no proxy, no redirect followed. The connection is kept
// for the next Get to the same host and port unless the answer or the server
// ended it. Nothing is retried, except a request that a kept connection lost
// unanswered as the server closed it: that one goes once more on a new
// connection. Cookies set by answers are sent back with later requests of
// the same client.
class THttpClient : public TObject {
public:
  THttpClient();
  ~THttpClient() override;
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Fetches URL and appends the body of a successful answer (2xx without a
  // Location header, 201 with one too) to Buffer. A URL without "://", even
  // an empty one, is relative to the directory of the previous request. On
  // any failure Get raises and Buffer keeps only what it held before; an
  // error raised by an event handler stops the transfer and is raised again
  // from here. A Get from inside a work event of this client raises.
  void Get(const String& URL, TBytes& Buffer);

  // The code of the last answer received, 0 if none came.
  int ResponseCode() const noexcept { return FResponseCode; }

  // Every answer's body is reported with mode wmRead: begin with the
  // announced length (0 when chunked or unannounced), then per block of at
  // most 32768 bytes the count so far, then end, also when reading failed.
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;
  // While nothing arrives, at most every quarter second (libcurl wakes about
  // once a second when the line is silent), so that a window can stay alive
  // through a stalled server. An error raised here stops the transfer and
  // is raised again from Get, like one from the work events.
  TWorkIdleEvent OnIdle;

private:
  struct TTarget;
  struct TTransfer;
  struct TCookie {
    std::string Name;
    std::string Value;
    std::string Domain;  // lower case, without a leading "."
    bool HostOnly = true;
    std::string Path;
    bool Secure = false;
  };
  struct TCurlCleanup {
    void operator()(CURL* Handle) const;
  };

  static std::size_t HeaderCallback(char* Data, std::size_t Size, std::size_t Count, void* UserData);
  static std::size_t WriteCallback(char* Data, std::size_t Size, std::size_t Count, void* UserData);
  static int ProgressCallback(void* UserData, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
  TTarget Resolve(const String& URL) const;
  void StoreCookie(const std::string& Header, const TTarget& Target);
  std::string CookieLine(const TTarget& Target) const;
  [[noreturn]] void RaiseTransferError(int Code, const TTransfer& Transfer) const;

  std::unique_ptr<CURL, TCurlCleanup> FHandle;
  std::string FBaseDirectory;  // "http://host:port/dir/" of the previous request
  std::vector<TCookie> FCookies;
  int FResponseCode = 0;
  bool FBusy = false;
};
