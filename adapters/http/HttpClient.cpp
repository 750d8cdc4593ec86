#include "adapters/http/HttpClient.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>

#include "platform/rtl/CodePage.h"

namespace {

constexpr std::size_t WorkBlockSize = 32768;
// libcurl hands over at most this much per write call; larger reads cost
// fewer system calls, the work events still come in blocks of 32768.
constexpr long ReceiveBufferSize = 256 * 1024;
// A hostile Content-Length must not make us reserve absurd amounts up front.
constexpr std::int64_t MaxReserve = std::int64_t(1) << 30;
// The least gap between two idle notifications.
constexpr std::chrono::milliseconds IdleInterval(250);
static_assert(std::is_same_v<curl_off_t, std::int64_t>, "the progress trampoline is declared with std::int64_t");

const char* const AcceptLine = "Accept: text/html, */*";
const char* const AcceptEncodingLine = "Accept-Encoding: identity";
const char* const UserAgentLine = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";

struct TSlistCleanup {
  void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistCleanup>;

void Append(TSlist& List, const std::string& Line) {
  curl_slist* Extended = curl_slist_append(List.get(), Line.c_str());
  if (!Extended) throw EOutOfMemory(u"Out of memory");
  List.release();
  List.reset(Extended);
}

std::string LowerCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Result;
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r' || Text.back() == '\n'))
    Text.remove_suffix(1);
  return Text;
}

// A large body fills fresh memory page by page; on large pages that costs
// a few hundred faults instead of one per 4 KiB. Only a hint.
void AdviseLargePages(std::uint8_t* Start, std::size_t Size) {
  constexpr std::uintptr_t Large = 2 << 20;
  auto First = (reinterpret_cast<std::uintptr_t>(Start) + Large - 1) & ~(Large - 1);
  auto Last = (reinterpret_cast<std::uintptr_t>(Start) + Size) & ~(Large - 1);
  if (Last > First) ::madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
}

// Linux errno values in the Windows socket codes the error messages use.
[[noreturn]] void RaiseSocketError(int Errno) {
  switch (Errno) {
    case ECONNREFUSED: throw EHttpSocketError(10061, u"Connection refused.");
    case ECONNRESET:
    case EPIPE:  // writing after the peer reset
      throw EHttpSocketError(10054, u"Connection reset by peer.");
    case ETIMEDOUT: throw EHttpSocketError(10060, u"Connection timed out.");
    case ECONNABORTED: throw EHttpSocketError(10053, u"Software caused connection abort.");
    case ENETDOWN: throw EHttpSocketError(10050, u"Network is down.");
    case ENETUNREACH: throw EHttpSocketError(10051, u"Network is unreachable.");
    case EHOSTUNREACH: throw EHttpSocketError(10065, u"No route to host.");
    case EADDRNOTAVAIL: throw EHttpSocketError(10049, u"Cannot assign requested address.");
    default: throw EHttpSocketError(Errno, SysErrorMessage(Errno) + u".");
  }
}

}  // namespace

EHttpSocketError::EHttpSocketError(int LastError, const String& Text)
    : EHttpError(u"Socket Error # " + IntToStr(LastError) + u"\r\n" + Text), FLastError(LastError) {}

EHttpConnClosedGracefully::EHttpConnClosedGracefully() : EHttpError(u"Connection Closed Gracefully.") {}

EHttpIOHandlerInvalid::EHttpIOHandlerInvalid() : EHttpError(u"IOHandler value is not valid") {}

EHttpProtocolError::EHttpProtocolError(int ErrorCode, String StatusLine, String ErrorMessage)
    : EHttpError(std::move(StatusLine)), FErrorCode(ErrorCode), FErrorMessage(std::move(ErrorMessage)) {}

void THttpClient::TCurlCleanup::operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }

// Where one request goes.
struct THttpClient::TTarget {
  std::string Host;           // lower case, for matching cookies
  long Port = 80;
  std::string HostHeader;     // host as written, and ":port" unless 80
  std::string RequestTarget;  // path and query as written
  std::string Path;           // the path alone
  std::string Directory;      // "http://host[:port]/dir/", for relative URLs
  std::string ConnectUrl;     // what libcurl connects to
};

// The state of one Get while libcurl runs; the callbacks reach it through
// their user pointer.
struct THttpClient::TTransfer {
  THttpClient* Client = nullptr;
  const TTarget* Target = nullptr;
  TBytes* Buffer = nullptr;
  std::size_t BufferStart = 0;

  // The answer being read; reset by each status line, so that 100 answers
  // leave nothing behind.
  std::string StatusLine;
  int Code = 0;
  std::int64_t ContentLength = -1;
  bool Chunked = false;
  bool HasLocation = false;

  bool HeadersDone = false;
  bool Success = false;
  bool WorkBegun = false;
  std::int64_t WorkCount = 0;
  std::string ErrorBody;
  // When the last byte came, and when the owner last heard that none did.
  std::chrono::steady_clock::time_point LastData, LastIdle;

  // An error raised inside a callback, raised again once libcurl returned.
  std::exception_ptr Error;
  char ErrorText[CURL_ERROR_SIZE] = {};

  void HeaderLine(std::string_view Line);
  void HeadersComplete();
  void Body(const char* Data, std::size_t Size);
  void Idle();
  template <typename TStep>
  std::size_t Guarded(std::size_t Size, TStep&& Step);
};

void THttpClient::TTransfer::HeaderLine(std::string_view Line) {
  LastData = std::chrono::steady_clock::now();
  std::string_view Text = Trim(Line);
  if (Text.empty()) {
    // Also the end of a chunked body's trailer, which changes nothing.
    if (Code >= 200 && !HeadersDone) HeadersComplete();
    return;
  }
  if (Text.substr(0, 5) == "HTTP/") {
    // The status line as received, only its line break dropped.
    std::string_view Status = Line;
    while (!Status.empty() && (Status.back() == '\r' || Status.back() == '\n')) Status.remove_suffix(1);
    StatusLine.assign(Status);
    std::size_t Space = Text.find(' ');
    Code = 0;
    for (std::size_t I = Space == std::string_view::npos ? Text.size() : Space + 1;
         I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I)
      // Past three digits it is no status a server sends; stop before int overflows.
      if (Code < 100000) Code = Code * 10 + (Text[I] - '0');
    ContentLength = -1;
    Chunked = false;
    HasLocation = false;
    return;
  }
  std::size_t Colon = Text.find(':');
  if (Colon == std::string_view::npos) return;
  std::string Name = LowerCase(Trim(Text.substr(0, Colon)));
  std::string_view Value = Trim(Text.substr(Colon + 1));
  if (Name == "content-length") {
    std::int64_t Length = 0;
    bool Valid = !Value.empty();
    for (char C : Value) {
      if (C < '0' || C > '9' || Length > (INT64_MAX - 9) / 10) {
        Valid = false;
        break;
      }
      Length = Length * 10 + (C - '0');
    }
    ContentLength = Valid ? Length : -1;
  } else if (Name == "transfer-encoding") {
    if (LowerCase(Value).find("chunked") != std::string::npos) Chunked = true;
  } else if (Name == "location") {
    HasLocation = true;
  } else if (Name == "set-cookie" || Name == "set-cookie2") {
    Client->StoreCookie(std::string(Value), *Target);
  }
}

void THttpClient::TTransfer::HeadersComplete() {
  HeadersDone = true;
  Success = Code >= 200 && Code <= 299 && (!HasLocation || Code == 201);
  std::int64_t Announced = Chunked || Code == 204 || ContentLength < 0 ? 0 : ContentLength;
  if (Success && Announced > 0) {
    // Room for the whole body at once: no copying as it grows.
    try {
      Buffer->reserve(BufferStart + static_cast<std::size_t>(std::min(Announced, MaxReserve)));
      AdviseLargePages(Buffer->data() + Buffer->size(), Buffer->capacity() - Buffer->size());
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }
  WorkBegun = true;
  if (Client->OnWorkBegin) Client->OnWorkBegin(Client, wmRead, Announced);
}

void THttpClient::TTransfer::Body(const char* Data, std::size_t Size) {
  LastData = std::chrono::steady_clock::now();
  if (!HeadersDone) HeadersComplete();
  while (Size > 0) {
    std::size_t Block = std::min(Size, WorkBlockSize);
    if (Success)
      Buffer->insert(Buffer->end(), reinterpret_cast<const std::uint8_t*>(Data),
                     reinterpret_cast<const std::uint8_t*>(Data) + Block);
    else
      ErrorBody.append(Data, Block);
    WorkCount += static_cast<std::int64_t>(Block);
    if (Client->OnWork) Client->OnWork(Client, wmRead, WorkCount);
    Data += Block;
    Size -= Block;
  }
}

void THttpClient::TTransfer::Idle() {
  if (!Client->OnIdle) return;
  const auto Now = std::chrono::steady_clock::now();
  if (Now - LastData < IdleInterval || Now - LastIdle < IdleInterval) return;
  LastIdle = Now;
  Client->OnIdle(Client, std::chrono::duration_cast<std::chrono::milliseconds>(Now - LastData).count());
}

// libcurl's callbacks. Nothing may unwind through libcurl: an error is kept
// in the transfer and a short count returned, which makes libcurl stop with
// CURLE_WRITE_ERROR.
template <typename TStep>
std::size_t THttpClient::TTransfer::Guarded(std::size_t Size, TStep&& Step) {
  try {
    Step();
    return Size;
  } catch (const std::bad_alloc&) {
    Error = std::make_exception_ptr(EOutOfMemory(u"Out of memory"));
  } catch (...) {
    Error = std::current_exception();
  }
  return Size == 0 ? 1 : 0;
}

std::size_t THttpClient::HeaderCallback(char* Data, std::size_t Size, std::size_t Count, void* UserData) {
  auto* Transfer = static_cast<TTransfer*>(UserData);
  std::size_t Total = Size * Count;
  return Transfer->Guarded(Total, [&] { Transfer->HeaderLine({Data, Total}); });
}

std::size_t THttpClient::WriteCallback(char* Data, std::size_t Size, std::size_t Count, void* UserData) {
  auto* Transfer = static_cast<TTransfer*>(UserData);
  std::size_t Total = Size * Count;
  return Transfer->Guarded(Total, [&] { Transfer->Body(Data, Total); });
}

// Nonzero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
int THttpClient::ProgressCallback(void* UserData, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  auto* Transfer = static_cast<TTransfer*>(UserData);
  return Transfer->Guarded(0, [&] { Transfer->Idle(); }) == 0 ? 0 : 1;
}

namespace {

void Check(CURLcode Code) {
  if (Code == CURLE_OUT_OF_MEMORY) throw EOutOfMemory(u"Out of memory");
  if (Code != CURLE_OK) throw EHttpError(Utf8ToString(curl_easy_strerror(Code)));
}

void InitializeLibrary() {
  static const CURLcode Result = curl_global_init(CURL_GLOBAL_DEFAULT);
  Check(Result);
}

}  // namespace

THttpClient::THttpClient() {
  InitializeLibrary();
  FHandle.reset(curl_easy_init());
  if (!FHandle) throw EOutOfMemory(u"Out of memory");
  CURL* H = FHandle.get();
  Check(curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "http"));
  // An empty proxy overrides http_proxy and friends in the environment.
  Check(curl_easy_setopt(H, CURLOPT_PROXY, ""));
  Check(curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 0L));
  Check(curl_easy_setopt(H, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  Check(curl_easy_setopt(H, CURLOPT_PATH_AS_IS, 1L));
  Check(curl_easy_setopt(H, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  Check(curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L));
  Check(curl_easy_setopt(H, CURLOPT_NOPROGRESS, 1L));
  // No time-out of our own: connecting waits as long as the system lets it.
  Check(curl_easy_setopt(H, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX)));
  Check(curl_easy_setopt(H, CURLOPT_BUFFERSIZE, ReceiveBufferSize));
  Check(curl_easy_setopt(H, CURLOPT_HEADERFUNCTION, &HeaderCallback));
  Check(curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &WriteCallback));
  Check(curl_easy_setopt(H, CURLOPT_XFERINFOFUNCTION, &ProgressCallback));
}

THttpClient::~THttpClient() = default;

THttpClient::TTarget THttpClient::Resolve(const String& URL) const {
  std::string Url = StringToUtf8(URL);
  // Line breaks would let a URL from a downloaded file forge headers.
  for (char C : Url)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) throw EHttpError(u"Invalid character in URL.");
  std::size_t SchemeEnd = Url.find("://");
  if (SchemeEnd == std::string::npos) {
    if (FBaseDirectory.empty()) throw EHttpSocketError(11001, u"Host not found.");
    if (!Url.empty() && Url[0] == '/')
      Url = FBaseDirectory.substr(0, FBaseDirectory.find('/', FBaseDirectory.find("://") + 3)) + Url;
    else
      Url = FBaseDirectory + Url;
    SchemeEnd = Url.find("://");
  }
  std::string Scheme = LowerCase(std::string_view(Url).substr(0, SchemeEnd));
  if (Scheme == "https") throw EHttpIOHandlerInvalid();
  if (Scheme != "http") throw EHttpError(u"Unsupported protocol \"" + Utf8ToString(Scheme) + u"\".");

  std::string_view Rest = std::string_view(Url).substr(SchemeEnd + 3);
  std::size_t AuthorityEnd = std::min(Rest.find_first_of("/?#"), Rest.size());
  std::string_view Authority = Rest.substr(0, AuthorityEnd);
  std::string_view Remainder = Rest.substr(AuthorityEnd);
  Remainder = Remainder.substr(0, std::min(Remainder.find('#'), Remainder.size()));
  // User information is not sent anywhere.
  if (std::size_t At = Authority.rfind('@'); At != std::string_view::npos) Authority.remove_prefix(At + 1);

  std::string_view Host = Authority, PortText;
  std::size_t Colon = Authority.rfind(':');
  std::size_t Bracket = Authority.rfind(']');
  if (Colon != std::string_view::npos && (Bracket == std::string_view::npos || Colon > Bracket)) {
    Host = Authority.substr(0, Colon);
    PortText = Authority.substr(Colon + 1);
  }
  TTarget Target;
  if (!PortText.empty()) {
    long Port = 0;
    for (char C : PortText) {
      if (C < '0' || C > '9' || Port > 65535) throw EHttpError(u"Invalid port in URL.");
      Port = Port * 10 + (C - '0');
    }
    if (Port < 1 || Port > 65535) throw EHttpError(u"Invalid port in URL.");
    Target.Port = Port;
  }
  if (Host.empty()) throw EHttpSocketError(11001, u"Host not found.");
  Target.Host = LowerCase(Host);
  std::string PortSuffix = Target.Port == 80 ? std::string() : ":" + std::to_string(Target.Port);
  Target.HostHeader = std::string(Host) + PortSuffix;
  Target.RequestTarget = Remainder.empty() || Remainder[0] == '?' ? "/" + std::string(Remainder) : std::string(Remainder);
  Target.Path = Target.RequestTarget.substr(0, Target.RequestTarget.find('?'));
  Target.Directory = "http://" + std::string(Host) + PortSuffix + Target.Path.substr(0, Target.Path.rfind('/') + 1);
  Target.ConnectUrl = "http://" + std::string(Host) + ":" + std::to_string(Target.Port) + "/";
  return Target;
}

void THttpClient::Get(const String& URL, TBytes& Buffer) {
  // A handler that pumps messages could start a second download on this
  // client while libcurl is still inside the first.
  if (FBusy) throw EHttpError(u"The download client is busy.");
  TTarget Target = Resolve(URL);
  FBaseDirectory = Target.Directory;

  TSlist Headers;
  Append(Headers, "Host: " + Target.HostHeader);
  Append(Headers, AcceptLine);
  Append(Headers, AcceptEncodingLine);
  Append(Headers, UserAgentLine);
  std::string Cookies = CookieLine(Target);
  if (!Cookies.empty()) Append(Headers, "Cookie: " + Cookies);

  TTransfer Transfer;
  Transfer.Client = this;
  Transfer.Target = &Target;
  Transfer.Buffer = &Buffer;
  Transfer.BufferStart = Buffer.size();

  CURL* H = FHandle.get();
  Check(curl_easy_setopt(H, CURLOPT_URL, Target.ConnectUrl.c_str()));
  Check(curl_easy_setopt(H, CURLOPT_REQUEST_TARGET, Target.RequestTarget.c_str()));
  Check(curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers.get()));
  Check(curl_easy_setopt(H, CURLOPT_HEADERDATA, &Transfer));
  Check(curl_easy_setopt(H, CURLOPT_WRITEDATA, &Transfer));
  Check(curl_easy_setopt(H, CURLOPT_ERRORBUFFER, Transfer.ErrorText));
  // The progress callback only serves the idle notification.
  Check(curl_easy_setopt(H, CURLOPT_XFERINFODATA, &Transfer));
  Check(curl_easy_setopt(H, CURLOPT_NOPROGRESS, OnIdle ? 0L : 1L));
  Transfer.LastData = Transfer.LastIdle = std::chrono::steady_clock::now();
  FBusy = true;
  CURLcode Result = curl_easy_perform(H);
  FBusy = false;
  // Nothing of this call may outlive it inside the handle.
  curl_easy_setopt(H, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(H, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(H, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(H, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(H, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
  curl_easy_setopt(H, CURLOPT_NOPROGRESS, 1L);
  FResponseCode = Transfer.HeadersDone ? Transfer.Code : 0;

  if (Transfer.WorkBegun && OnWorkEnd) {
    try {
      OnWorkEnd(this, wmRead);
    } catch (...) {
      // The first error is the one that counts.
      if (!Transfer.Error) Transfer.Error = std::current_exception();
    }
  }
  bool Failed = Transfer.Error || Result != CURLE_OK || !Transfer.HeadersDone || !Transfer.Success;
  if (Failed) Buffer.resize(Transfer.BufferStart);
  if (Transfer.Error) std::rethrow_exception(Transfer.Error);
  if (Result != CURLE_OK) RaiseTransferError(Result, Transfer);
  // libcurl takes a close inside the headers for the end of the answer.
  if (!Transfer.HeadersDone) throw EHttpConnClosedGracefully();
  if (!Transfer.Success)
    throw EHttpProtocolError(Transfer.Code, AnsiToString(Transfer.StatusLine), AnsiToString(Transfer.ErrorBody));
}

void THttpClient::RaiseTransferError(int Code, const TTransfer& Transfer) const {
  long Errno = 0;
  curl_easy_getinfo(FHandle.get(), CURLINFO_OS_ERRNO, &Errno);
  switch (static_cast<CURLcode>(Code)) {
    case CURLE_COULDNT_RESOLVE_HOST: throw EHttpSocketError(11001, u"Host not found.");
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR: RaiseSocketError(Errno != 0 ? static_cast<int>(Errno) : ECONNREFUSED);
    case CURLE_OPERATION_TIMEDOUT: RaiseSocketError(ETIMEDOUT);
    case CURLE_RECV_ERROR:
      if (Errno != 0 && Errno != EAGAIN) RaiseSocketError(static_cast<int>(Errno));
      // Unreadable chunk framing: the body's true length is unknown, so
      // what arrived cannot be trusted as the whole file.
      if (Transfer.Chunked) throw EHttpError(u"Invalid chunked transfer coding in the answer.");
      break;
    // Nothing, part of the headers, or less body than announced before the
    // server closed: the file is not complete and must not count as fetched.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: throw EHttpConnClosedGracefully();
    case CURLE_OUT_OF_MEMORY: throw EOutOfMemory(u"Out of memory");
    default: break;
  }
  String Text = Utf8ToString(Transfer.ErrorText[0] ? Transfer.ErrorText : curl_easy_strerror(static_cast<CURLcode>(Code)));
  throw EHttpError(Text + u".");
}

void THttpClient::StoreCookie(const std::string& Header, const TTarget& Target) {
  std::string_view Rest = Header;
  auto NextPart = [&Rest]() {
    std::size_t End = std::min(Rest.find(';'), Rest.size());
    std::string_view Part = Trim(Rest.substr(0, End));
    Rest.remove_prefix(std::min(End + 1, Rest.size()));
    return Part;
  };
  std::string_view Pair = NextPart();
  std::size_t Equals = Pair.find('=');
  if (Equals == std::string_view::npos || Trim(Pair.substr(0, Equals)).empty()) return;

  TCookie Cookie;
  Cookie.Name = Trim(Pair.substr(0, Equals));
  Cookie.Value = Trim(Pair.substr(Equals + 1));
  Cookie.Domain = Target.Host;
  std::size_t LastSlash = Target.Path.rfind('/');
  Cookie.Path = LastSlash == 0 || LastSlash == std::string::npos ? "/" : Target.Path.substr(0, LastSlash);
  bool Expired = false;
  while (!Rest.empty()) {
    std::string_view Part = NextPart();
    std::size_t Eq = Part.find('=');
    std::string Name = LowerCase(Trim(Part.substr(0, Eq)));
    std::string Value(Eq == std::string_view::npos ? std::string_view() : Trim(Part.substr(Eq + 1)));
    if (Name == "domain" && !Value.empty()) {
      std::string Domain = LowerCase(Value[0] == '.' ? Value.substr(1) : Value);
      // A server may widen a cookie to its own parent domain only.
      bool Matches = Target.Host == Domain ||
                     (Target.Host.size() > Domain.size() &&
                      Target.Host.compare(Target.Host.size() - Domain.size(), Domain.size(), Domain) == 0 &&
                      Target.Host[Target.Host.size() - Domain.size() - 1] == '.');
      if (!Matches) return;
      Cookie.Domain = Domain;
      Cookie.HostOnly = false;
    } else if (Name == "path" && !Value.empty() && Value[0] == '/') {
      Cookie.Path = Value;
    } else if (Name == "max-age" && !Value.empty()) {
      Expired = Value[0] == '-' || Value.find_first_not_of('0') == std::string::npos;
    } else if (Name == "expires" && !Value.empty()) {
      time_t When = curl_getdate(Value.c_str(), nullptr);
      if (When != -1 && When < std::time(nullptr)) Expired = true;
    } else if (Name == "secure") {
      Cookie.Secure = true;
    }
  }
  auto Same = [&Cookie](const TCookie& Other) {
    return Other.Name == Cookie.Name && Other.Domain == Cookie.Domain && Other.Path == Cookie.Path;
  };
  auto Found = std::find_if(FCookies.begin(), FCookies.end(), Same);
  if (Expired) {
    if (Found != FCookies.end()) FCookies.erase(Found);
  } else if (Found != FCookies.end()) {
    Found->Value = Cookie.Value;
    Found->HostOnly = Cookie.HostOnly;
    Found->Secure = Cookie.Secure;
  } else {
    FCookies.push_back(std::move(Cookie));
  }
}

std::string THttpClient::CookieLine(const TTarget& Target) const {
  std::vector<const TCookie*> Matching;
  for (const TCookie& Cookie : FCookies) {
    // Secure cookies belong to encrypted connections, which this client has not.
    if (Cookie.Secure) continue;
    bool DomainMatches = Target.Host == Cookie.Domain ||
                         (!Cookie.HostOnly && Target.Host.size() > Cookie.Domain.size() &&
                          Target.Host.compare(Target.Host.size() - Cookie.Domain.size(), Cookie.Domain.size(),
                                              Cookie.Domain) == 0 &&
                          Target.Host[Target.Host.size() - Cookie.Domain.size() - 1] == '.');
    const std::string& Path = Target.Path;
    bool PathMatches = Path == Cookie.Path ||
                       (Path.compare(0, Cookie.Path.size(), Cookie.Path) == 0 &&
                        (Cookie.Path.back() == '/' || Path[Cookie.Path.size()] == '/'));
    if (DomainMatches && PathMatches) Matching.push_back(&Cookie);
  }
  // More specific paths first.
  std::stable_sort(Matching.begin(), Matching.end(),
                   [](const TCookie* A, const TCookie* B) { return A->Path.size() > B->Path.size(); });
  std::string Line;
  for (const TCookie* Cookie : Matching) {
    if (!Line.empty()) Line += "; ";
    Line += Cookie->Name + "=" + Cookie->Value;
  }
  return Line;
}
