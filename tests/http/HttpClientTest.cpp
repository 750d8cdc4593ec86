// The download client against a scripted server on 127.0.0.1: what goes on
// the wire, how each kind of answer ends, and the work events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "adapters/http/HttpClient.h"
#include "tests/common/TestSupport.h"
#include "tests/http/ScriptedServer.h"

using namespace testsupport;

namespace {

std::string U8(const String& Text) { return StringToUtf8(Text); }
String U16(const std::string& Text) { return Utf8ToString(Text); }
std::string AsText(const TBytes& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }
TBytes AsBytes(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

std::string Request(const std::string& Target, const std::string& Host, const std::string& Cookie = "") {
  return "GET " + Target + " HTTP/1.1\r\nHost: " + Host +
         "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
         (Cookie.empty() ? "" : "Cookie: " + Cookie + "\r\n") + "\r\n";
}

// How one Get ended.
struct TOutcome {
  std::string Kind = "ok";  // ok, protocol, socket, closed, iohandler, http, other
  std::string Message;
  int Code = 0;
  std::string ErrorBody;
};

TOutcome Fetch(THttpClient& Client, const std::string& Url, TBytes& Buffer) {
  try {
    Client.Get(U16(Url), Buffer);
    return {};
  } catch (const EHttpProtocolError& E) {
    return {"protocol", U8(E.Message()), E.ErrorCode(), U8(E.ErrorMessage())};
  } catch (const EHttpSocketError& E) {
    return {"socket", U8(E.Message()), E.LastError(), ""};
  } catch (const EHttpConnClosedGracefully& E) {
    return {"closed", U8(E.Message()), 0, ""};
  } catch (const EHttpIOHandlerInvalid& E) {
    return {"iohandler", U8(E.Message()), 0, ""};
  } catch (const EHttpError& E) {
    return {"http", U8(E.Message()), 0, ""};
  } catch (const Exception& E) {
    return {"other", U8(E.Message()), 0, ""};
  }
}

// The work events of a client, checked for their sender and mode.
struct TWorkLog {
  struct TEvent {
    char Kind;  // 'B'egin, 'W'ork, 'E'nd, '!' wrong sender or mode
    std::int64_t Value;
  };
  std::vector<TEvent> Events;

  void Attach(THttpClient& Client) {
    TObject* Expected = &Client;
    auto Check = [this, Expected](TObject* Sender, TWorkMode Mode) {
      if (Sender != Expected || Mode != wmRead) Events.push_back({'!', 0});
    };
    Client.OnWorkBegin = [this, Check](TObject* Sender, TWorkMode Mode, std::int64_t Max) {
      Check(Sender, Mode);
      Events.push_back({'B', Max});
    };
    Client.OnWork = [this, Check](TObject* Sender, TWorkMode Mode, std::int64_t Count) {
      Check(Sender, Mode);
      Events.push_back({'W', Count});
    };
    Client.OnWorkEnd = [this, Check](TObject* Sender, TWorkMode Mode) {
      Check(Sender, Mode);
      Events.push_back({'E', 0});
    };
  }

  // One begin with Max, counts rising by at most 32768 up to Total, one end.
  void Expect(std::int64_t Max, std::int64_t Total) const {
    ASSERT_GE(Events.size(), 2u);
    EXPECT_EQ(Events.front().Kind, 'B');
    EXPECT_EQ(Events.front().Value, Max);
    EXPECT_EQ(Events.back().Kind, 'E');
    std::int64_t Count = 0;
    for (std::size_t I = 1; I + 1 < Events.size(); ++I) {
      EXPECT_EQ(Events[I].Kind, 'W') << "event " << I;
      EXPECT_GT(Events[I].Value, Count) << "event " << I;
      EXPECT_LE(Events[I].Value - Count, 32768) << "event " << I;
      Count = Events[I].Value;
    }
    EXPECT_EQ(Count, Total);
  }
};

// ---------------------------------------------------------------------------
// One answer each: its body or the error it makes.

struct TAnswerCase {
  const char* Name;
  std::vector<TScriptedAnswer> Answers;
  TOutcome Expected;
  std::string Body;            // appended on success
  std::int64_t WorkMax = 0;    // -1: no work events at all
  std::int64_t WorkTotal = 0;  // -1: not checked
};

const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string Chunked = Ok + "Transfer-Encoding: chunked\r\n\r\n";

const TAnswerCase AnswerCases[] = {
    {"ContentLength", {{Ok + "Content-Length: 5\r\n\r\nhello"}}, {}, "hello", 5, 5},
    {"ChunkedWithExtensionsAndTrailers",
     {{Chunked + "5;name=value\r\nhello\r\n6 ; quoted=\"a;b\"\r\n world\r\n0;last\r\nX-Check: 1\r\nX-More: 2\r\n\r\n"}},
     {}, "hello world", 0, 11},
    {"ContentLengthZero", {{Ok + "Content-Length: 0\r\n\r\n"}}, {}, "", 0, 0},
    {"NoContent", {{"HTTP/1.1 204 No Content\r\n\r\n"}}, {}, "", 0, 0},
    {"BodyUntilClose", {{Ok + "Content-Type: text/plain\r\n\r\nuntil the end", 0, "close"}}, {}, "until the end", 0, 13},
    {"ContinueThenOk",
     {{"HTTP/1.1 100 Continue\r\n\r\n" + Ok + "Content-Length: 2\r\n\r\nok"}}, {}, "ok", 2, 2},
    {"CreatedWithLocation",
     {{"HTTP/1.1 201 Created\r\nLocation: /made/here\r\nContent-Length: 4\r\n\r\nmade"}}, {}, "made", 4, 4},
    {"LargeBodyInBlocks", {{Ok + "Content-Length: 300000\r\n\r\n", 300000}}, {}, FillBytes(300000), 300000, 300000},
    {"MovedPermanently",
     {{"HTTP/1.1 301 Moved Permanently\r\nLocation: /new/place\r\nContent-Length: 5\r\n\r\nmoved"}},
     {"protocol", "HTTP/1.1 301 Moved Permanently", 301, "moved"}, "", 5, 5},
    {"NotFound", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot there"}},
     {"protocol", "HTTP/1.1 404 Not Found", 404, "not there"}, "", 9, 9},
    {"OkWithLocation", {{Ok + "Location: /x\r\nContent-Length: 2\r\n\r\nno"}},
     {"protocol", "HTTP/1.1 200 OK", 200, "no"}, "", 2, 2},
    {"StatusLineAsReceived", {{"HTTP/1.0 503  Busy,  try later \r\nContent-Length: 0\r\n\r\n", 0, "close"}},
     {"protocol", "HTTP/1.0 503  Busy,  try later ", 503, ""}, "", 0, 0},
    {"ClosedBeforeStatusLine", {{"", 0, "close"}}, {"closed", "Connection Closed Gracefully."}, "", -1, -1},
    {"ClosedInsideHeaders", {{Ok + "Content-Type: text/pl", 0, "close"}},
     {"closed", "Connection Closed Gracefully."}, "", -1, -1},
    // Where the body ends is unknown, so nothing of it can be trusted.
    {"InvalidContentLength", {{Ok + "Content-Length: many\r\n\r\nuntil close", 0, "close"}},
     {"http", "Invalid Content-Length: value."}, "", -1, -1},
    {"ShortBody", {{Ok + "Content-Length: 10\r\n\r\nabc", 0, "close"}},
     {"closed", "Connection Closed Gracefully."}, "", 10, 3},
    {"ChunkedCutShort", {{Chunked + "5\r\nhello\r\n9\r\nwor", 0, "close"}},
     {"closed", "Connection Closed Gracefully."}, "", 0, -1},
    {"BrokenChunkSize", {{Chunked + "5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n"}},
     {"http", "Invalid chunked transfer coding in the answer."}, "", 0, 5},
};

class AnswerTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(AnswerTest, BodyOrError) {
  const TAnswerCase& Case = GetParam();
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), Case.Answers);
  THttpClient Client;
  TWorkLog Log;
  Log.Attach(Client);
  TBytes Buffer = AsBytes("held:");

  TOutcome Outcome = Fetch(Client, Server.BaseUrl() + "/file.pkg", Buffer);

  EXPECT_EQ(Outcome.Kind, Case.Expected.Kind);
  EXPECT_EQ(Outcome.Message, Case.Expected.Message);
  EXPECT_EQ(Outcome.Code, Case.Expected.Code);
  EXPECT_EQ(Outcome.ErrorBody, Case.Expected.ErrorBody);
  // A failed Get leaves the buffer as it was, without any part of a body.
  EXPECT_EQ(AsText(Buffer), "held:" + Case.Body);
  ASSERT_EQ(Server.Requests().size(), 1u);
  if (Case.WorkMax < 0) {
    EXPECT_TRUE(Log.Events.empty());
  } else if (Case.WorkTotal >= 0) {
    Log.Expect(Case.WorkMax, Case.WorkTotal);
  } else {
    ASSERT_FALSE(Log.Events.empty());
    EXPECT_EQ(Log.Events.front().Kind, 'B');
    EXPECT_EQ(Log.Events.back().Kind, 'E');
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(AnswerCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A package is binary: every byte value, line breaks and all, arrives as sent.
TEST(HttpClient, BinaryBodyFromFile) {
  TTempDir Temp;
  std::string Body = "PK\x03\x04\r\n\r\n" + FillBytes(70000) + "\r\n0\r\n\r\n";
  WriteFile(Temp / "vlrv2menu.pkg", Body);
  TScriptedAnswer Answer{Ok + "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n"};
  Answer.File = Temp / "vlrv2menu.pkg";
  TScriptedServer Server(Temp.Path(), {Answer});
  THttpClient Client;
  TBytes Buffer;
  ASSERT_EQ(Fetch(Client, Server.BaseUrl() + "/vlrv2menu.pkg", Buffer).Message, "");
  EXPECT_TRUE(AsText(Buffer) == Body);
}

// A reset in the middle of the body is a socket error, whatever arrived.
TEST(HttpClient, ResetInsideBody) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 100\r\n\r\nabc", 0, "reset"}});
  THttpClient Client;
  TBytes Buffer;
  TOutcome Outcome = Fetch(Client, Server.BaseUrl() + "/", Buffer);
  EXPECT_EQ(Outcome.Kind, "socket");
  EXPECT_EQ(Outcome.Code, 10054);
  EXPECT_EQ(Outcome.Message, "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_TRUE(Buffer.empty());
}

// ---------------------------------------------------------------------------
// The request on the wire.

struct TRequestCase {
  const char* Name;
  std::string Path;    // appended to "http://127.0.0.1:<port>"
  std::string Target;  // what the request line must carry
};

const TRequestCase RequestCases[] = {
    {"Plain", "/deploy.vlr", "/deploy.vlr"},
    {"NoPath", "", "/"},
    {"QueryOnly", "?a=1", "/?a=1"},
    {"DotsAndEscapesAsWritten", "/a/../b/./c%41%2f?q=a/b&r=../..", "/a/../b/./c%41%2f?q=a/b&r=../.."},
    {"FragmentDropped", "/menu.pkg?v=2#part", "/menu.pkg?v=2"},
    {"SpaceAsWritten", "/a b/c.pkg", "/a b/c.pkg"},
};

class RequestTest : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(RequestTest, ExactBytes) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 0\r\n\r\n"}});
  THttpClient Client;
  TBytes Buffer;
  ASSERT_EQ(Fetch(Client, Server.BaseUrl() + GetParam().Path, Buffer).Message, "");
  auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Bytes, Request(GetParam().Target, "127.0.0.1:" + std::to_string(Server.Port())));
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestTest, ::testing::ValuesIn(RequestCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HttpClient, SchemeAnyCaseAndUserInformationNotSent) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 0\r\n\r\n"}});
  THttpClient Client;
  TBytes Buffer;
  std::string Port = std::to_string(Server.Port());
  ASSERT_EQ(Fetch(Client, "HTTP://ann:secret@127.0.0.1:" + Port + "/x", Buffer).Message, "");
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Bytes, Request("/x", "127.0.0.1:" + Port));
}

// Port 80 is left out of the Host line. Needs the privilege to listen there.
TEST(HttpClient, HostWithoutDefaultPort) {
  TTempDir Temp;
  std::optional<TScriptedServer> Server;
  try {
    Server.emplace(Temp.Path(), std::vector<TScriptedAnswer>{{Ok + "Content-Length: 0\r\n\r\n"}}, 80);
  } catch (const std::exception&) {
    GTEST_SKIP() << "cannot listen on 127.0.0.1:80";
  }
  THttpClient Client;
  TBytes Buffer;
  ASSERT_EQ(Fetch(Client, "http://127.0.0.1/deploy.vlr", Buffer).Message, "");
  ASSERT_EQ(Server->Requests().size(), 1u);
  EXPECT_EQ(Server->Requests()[0].Bytes, Request("/deploy.vlr", "127.0.0.1"));
}

// Cookies set by an answer go back, last, on the later requests they match.
TEST(HttpClient, CookiesFromEarlierAnswers) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok +
                                        "Set-Cookie: session=abc123; Path=/; HttpOnly\r\n"
                                        "Set-Cookie2: lang=en; Version=1\r\n"
                                        "Set-Cookie: elsewhere=1; Path=/other\r\n"
                                        "Set-Cookie: foreign=1; Domain=example.org\r\n"
                                        "Set-Cookie: locked=1; Secure\r\n"
                                        "Content-Length: 0\r\n\r\n"},
                                       {Ok + "Set-Cookie: session=; Max-Age=0; Path=/\r\nContent-Length: 0\r\n\r\n"},
                                       {Ok + "Content-Length: 0\r\n\r\n"}});
  THttpClient Client;
  TBytes Buffer;
  std::string Host = "127.0.0.1:" + std::to_string(Server.Port());
  ASSERT_EQ(Fetch(Client, Server.BaseUrl() + "/deploy.vlr", Buffer).Message, "");
  ASSERT_EQ(Fetch(Client, Server.BaseUrl() + "/menu/vlrv2menu.pkg", Buffer).Message, "");
  ASSERT_EQ(Fetch(Client, Server.BaseUrl() + "/release.inf", Buffer).Message, "");
  auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[0].Bytes, Request("/deploy.vlr", Host));
  EXPECT_EQ(Requests[1].Bytes, Request("/menu/vlrv2menu.pkg", Host, "session=abc123; lang=en"));
  // Deleted by the second answer.
  EXPECT_EQ(Requests[2].Bytes, Request("/release.inf", Host, "lang=en"));
}

// ---------------------------------------------------------------------------
// Connections

struct TConnectionCase {
  const char* Name;
  TScriptedAnswer First;
  int SecondConnection;  // the connection the second request arrives on
};

const TConnectionCase ConnectionCases[] = {
    {"KeptAlive", {Ok + "Content-Length: 2\r\n\r\nok"}, 1},
    {"KeptAliveChunked", {Chunked + "2\r\nok\r\n0\r\n\r\n"}, 1},
    {"KeptAfterError", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, 1},
    {"ConnectionClose", {Ok + "Connection: close\r\nContent-Length: 2\r\n\r\nok"}, 2},
    {"ConnectionCloseAnyCase", {Ok + "Connection: CLOSE\r\nContent-Length: 2\r\n\r\nok"}, 2},
    {"ServerClosed", {Ok + "Content-Length: 2\r\n\r\nok", 0, "close"}, 2},
};

class ConnectionTest : public ::testing::TestWithParam<TConnectionCase> {};

TEST_P(ConnectionTest, ReuseUnlessEnded) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {GetParam().First, {Ok + "Content-Length: 6\r\n\r\nsecond"}});
  THttpClient Client;
  TBytes First, Second;
  Fetch(Client, Server.BaseUrl() + "/one", First);
  TOutcome Outcome = Fetch(Client, Server.BaseUrl() + "/two", Second);
  EXPECT_EQ(Outcome.Message, "");
  EXPECT_EQ(AsText(Second), "second");
  auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].Connection, 1);
  EXPECT_EQ(Requests[1].Connection, GetParam().SecondConnection);
}

INSTANTIATE_TEST_SUITE_P(Connections, ConnectionTest, ::testing::ValuesIn(ConnectionCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A kept connection that the server drops as the next request arrives gets
// that request once more, on a new connection: the close raced the reuse.
TEST(HttpClient, KeptConnectionClosedUnderTheRequest) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 2\r\n\r\nok"},
                                       {"", 0, "close"},
                                       {Ok + "Content-Length: 5\r\n\r\nagain"}});
  THttpClient Client;
  TBytes First, Second;
  ASSERT_EQ(Fetch(Client, Server.BaseUrl() + "/one", First).Message, "");
  EXPECT_EQ(Fetch(Client, Server.BaseUrl() + "/two", Second).Message, "");
  EXPECT_EQ(AsText(Second), "again");
  auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[1].Connection, 1);
  EXPECT_EQ(Requests[2].Connection, 2);
  EXPECT_EQ(Requests[2].Bytes, Requests[1].Bytes);
}

TEST(HttpClient, RefusedPort) {
  THttpClient Client;
  TWorkLog Log;
  Log.Attach(Client);
  TBytes Buffer;
  TOutcome Outcome = Fetch(Client, "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/deploy.vlr", Buffer);
  EXPECT_EQ(Outcome.Kind, "socket");
  EXPECT_EQ(Outcome.Code, 10061);
  EXPECT_EQ(Outcome.Message, "Socket Error # 10061\r\nConnection refused.");
  EXPECT_TRUE(Log.Events.empty());
}

// Only plain HTTP, and nothing is sent for anything else.
TEST(HttpClient, OtherSchemesRefusedWithoutTraffic) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {});
  THttpClient Client;
  TBytes Buffer;
  std::string Authority = "127.0.0.1:" + std::to_string(Server.Port());
  TOutcome Https = Fetch(Client, "https://" + Authority + "/deploy.vlr", Buffer);
  EXPECT_EQ(Https.Kind, "iohandler");
  EXPECT_EQ(Https.Message, "IOHandler value is not valid");
  EXPECT_EQ(Fetch(Client, "HTTPS://" + Authority + "/", Buffer).Kind, "iohandler");
  EXPECT_EQ(Fetch(Client, "ftp://" + Authority + "/deploy.vlr", Buffer).Kind, "http");
  // A line break would add a header of the URL's choosing.
  EXPECT_EQ(Fetch(Client, "http://" + Authority + "/a\r\nX-Evil: 1", Buffer).Kind, "http");
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_TRUE(Buffer.empty());
}

// A URL without "://" continues from the directory of the previous request.
TEST(HttpClient, RelativeAndEmptyUrls) {
  TTempDir Temp;
  std::vector<TScriptedAnswer> Answers(6, {Ok + "Content-Length: 0\r\n\r\n"});
  TScriptedServer Server(Temp.Path(), Answers);
  THttpClient Client;
  TBytes Buffer;
  EXPECT_EQ(Fetch(Client, Server.BaseUrl() + "/staging/deploy.vlr?v=1", Buffer).Message, "");
  EXPECT_EQ(Fetch(Client, "menu/vlrv2menu.pkg", Buffer).Message, "");
  EXPECT_EQ(Fetch(Client, "", Buffer).Message, "");
  EXPECT_EQ(Fetch(Client, "release.inf?x=/y", Buffer).Message, "");
  EXPECT_EQ(Fetch(Client, "/top.inf", Buffer).Message, "");
  EXPECT_EQ(Fetch(Client, "", Buffer).Message, "");
  std::string Host = "127.0.0.1:" + std::to_string(Server.Port());
  std::vector<std::string> Expected = {"/staging/deploy.vlr?v=1", "/staging/menu/vlrv2menu.pkg", "/staging/menu/",
                                       "/staging/menu/release.inf?x=/y", "/top.inf", "/"};
  auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), Expected.size());
  for (std::size_t I = 0; I < Expected.size(); ++I) EXPECT_EQ(Requests[I].Bytes, Request(Expected[I], Host)) << I;
}

TEST(HttpClient, RelativeUrlWithoutPreviousRequest) {
  THttpClient Client;
  TBytes Buffer;
  TOutcome Outcome = Fetch(Client, "deploy.vlr", Buffer);
  EXPECT_EQ(Outcome.Kind, "socket");
  EXPECT_EQ(Outcome.Message, "Socket Error # 11001\r\nHost not found.");
}

// Redirects are errors; the new location is not asked for.
TEST(HttpClient, RedirectNotFollowed) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{"HTTP/1.1 302 Found\r\nLocation: /moved.pkg\r\nContent-Length: 0\r\n\r\n"},
                                       {Ok + "Content-Length: 5\r\n\r\nwrong"}});
  THttpClient Client;
  TBytes Buffer;
  TOutcome Outcome = Fetch(Client, Server.BaseUrl() + "/menu.pkg", Buffer);
  EXPECT_EQ(Outcome.Message, "HTTP/1.1 302 Found");
  EXPECT_EQ(Outcome.Code, 302);
  EXPECT_EQ(Client.ResponseCode(), 302);
  EXPECT_EQ(Server.Requests().size(), 1u);
}

// Proxy settings of the environment are not used.
TEST(HttpClient, NoProxy) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 2\r\n\r\nok"}});
  std::string Dead = "http://127.0.0.1:" + std::to_string(UnusedPort());
  const char* Names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* Name : Names) ::setenv(Name, Dead.c_str(), 1);
  THttpClient Client;
  TBytes Buffer;
  TOutcome Outcome = Fetch(Client, Server.BaseUrl() + "/deploy.vlr", Buffer);
  for (const char* Name : Names) ::unsetenv(Name);
  EXPECT_EQ(Outcome.Message, "");
  EXPECT_EQ(AsText(Buffer), "ok");
}

// A handler that pumps may try a second download on the same client; that
// one is refused and the first goes on.
TEST(HttpClient, NestedGetRefused) {
  TTempDir Temp;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 5\r\n\r\nouter"}});
  THttpClient Client;
  std::string Nested;
  Client.OnWork = [&](TObject*, TWorkMode, std::int64_t) {
    TBytes Inner;
    Nested = Fetch(Client, Server.BaseUrl() + "/inner", Inner).Kind;
  };
  TBytes Buffer;
  EXPECT_EQ(Fetch(Client, Server.BaseUrl() + "/outer", Buffer).Message, "");
  EXPECT_EQ(Nested, "http");
  EXPECT_EQ(AsText(Buffer), "outer");
  EXPECT_EQ(Server.Requests().size(), 1u);
}

// ---------------------------------------------------------------------------
// Handlers that raise

struct TThrowCase {
  const char* Name;
  char Handler;  // 'B', 'W' or 'E'
};

const TThrowCase ThrowCases[] = {{"InBegin", 'B'}, {"InWork", 'W'}, {"InEnd", 'E'}};

class ThrowTest : public ::testing::TestWithParam<TThrowCase> {};

// The error stops the transfer, comes out of Get unchanged, leaves no part
// of the body behind, and the client serves the next Get.
TEST_P(ThrowTest, StopsTransferAndRaisesAgain) {
  TTempDir Temp;
  const std::size_t Size = 4 * 1024 * 1024;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: " + std::to_string(Size) + "\r\n\r\n", Size},
                                       {Ok + "Content-Length: 4\r\n\r\nnext"}});
  THttpClient Client;
  TWorkLog Log;
  Log.Attach(Client);
  char Handler = GetParam().Handler;
  auto Begin = Client.OnWorkBegin;
  auto Work = Client.OnWork;
  auto End = Client.OnWorkEnd;
  Client.OnWorkBegin = [&](TObject* Sender, TWorkMode Mode, std::int64_t Max) {
    Begin(Sender, Mode, Max);
    if (Handler == 'B') throw EAbort(u"stopped by the handler");
  };
  Client.OnWork = [&](TObject* Sender, TWorkMode Mode, std::int64_t Count) {
    Work(Sender, Mode, Count);
    if (Handler == 'W') throw EAbort(u"stopped by the handler");
  };
  Client.OnWorkEnd = [&](TObject* Sender, TWorkMode Mode) {
    End(Sender, Mode);
    if (Handler == 'E') throw EAbort(u"stopped by the handler");
  };
  TBytes Buffer = AsBytes("held");
  bool Raised = false;
  try {
    Client.Get(U16(Server.BaseUrl() + "/big.pkg"), Buffer);
  } catch (const EAbort& E) {
    Raised = true;
    EXPECT_EQ(U8(E.Message()), "stopped by the handler");
  }
  EXPECT_TRUE(Raised);
  EXPECT_EQ(AsText(Buffer), "held");
  ASSERT_FALSE(Log.Events.empty());
  EXPECT_EQ(Log.Events.back().Kind, 'E');  // the end is reported all the same
  std::size_t Works = 0;
  for (const auto& Event : Log.Events) Works += Event.Kind == 'W';
  if (Handler == 'B') {
    EXPECT_EQ(Works, 0u);
  } else if (Handler == 'W') {
    EXPECT_EQ(Works, 1u);
  } else {
    EXPECT_EQ(Log.Events[Log.Events.size() - 2].Value, static_cast<std::int64_t>(Size));
  }

  Client.OnWorkBegin = nullptr;
  Client.OnWork = nullptr;
  Client.OnWorkEnd = nullptr;
  TBytes Next;
  EXPECT_EQ(Fetch(Client, Server.BaseUrl() + "/next", Next).Message, "");
  EXPECT_EQ(AsText(Next), "next");
}

INSTANTIATE_TEST_SUITE_P(Handlers, ThrowTest, ::testing::ValuesIn(ThrowCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// While nothing arrives the owner hears of it, with how long the line has
// been quiet; a body that then goes on is read whole, and an error raised
// from the notification stops the transfer like one from a work event.
TEST(HttpClient, IdleWhileTheServerIsSilent) {
  TTempDir Temp;
  TScriptedAnswer Rest{"secnd"};
  Rest.Read = false;
  Rest.Pause = 1.5;
  TScriptedServer Server(Temp.Path(), {{Ok + "Content-Length: 10\r\n\r\nfirst"}, Rest, {""}});
  THttpClient Client;
  std::vector<std::int64_t> Quiet;
  bool GiveUp = false;
  Client.OnIdle = [&](TObject* Sender, std::int64_t Milliseconds) {
    EXPECT_EQ(Sender, &Client);
    Quiet.push_back(Milliseconds);
    if (GiveUp && Quiet.size() == 2) throw EAbort(u"given up");
  };
  TBytes Buffer;
  EXPECT_EQ(Fetch(Client, Server.BaseUrl() + "/paused", Buffer).Message, "");
  EXPECT_EQ(AsText(Buffer), "firstsecnd");
  ASSERT_FALSE(Quiet.empty());
  EXPECT_GE(Quiet.front(), 250);

  // The next request is read and never answered.
  Quiet.clear();
  GiveUp = true;
  TBytes Stalled = AsBytes("held");
  bool Raised = false;
  try {
    Client.Get(U16(Server.BaseUrl() + "/stalled"), Stalled);
  } catch (const EAbort& E) {
    Raised = true;
    EXPECT_EQ(U8(E.Message()), "given up");
  }
  EXPECT_TRUE(Raised);
  EXPECT_EQ(AsText(Stalled), "held");
  ASSERT_EQ(Quiet.size(), 2u);
  EXPECT_GT(Quiet[1], Quiet[0]);
}

}  // namespace
