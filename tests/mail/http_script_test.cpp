// The HTTP client: URL splitting, the request it sends, and bodies no ordinary server sends.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>

#include "mail/msexcept.h"
#include "mail/mshttp.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace vigilo::test;

std::string Body(ms::TmsHTTPClient& http) {
  return http.ResponseBody.str();
}

TEST(HttpUrl, SplitsHostPortPathAndName) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
    const char* name;  // a path without "." keeps the last name
  };
  ms::TmsHTTPClient http;
  for (const Case& c :
       {Case{"http://www.example.test/dir/file.txt", "www.example.test", 80, "/dir/file.txt",
             "file.txt"},
        Case{"www.example.test:8080/dir/", "www.example.test", 8080, "/dir/", "file.txt"},
        Case{"HTTP://h.test", "h.test", 80, "/", "file.txt"},
        Case{"http://h.test/v1.2/", "h.test", 80, "/v1.2/", "index.htm"}}) {
    http.SetURL(c.url);
    EXPECT_EQ(std::tuple(c.host, c.port, c.path, c.name),
              std::tuple(http.Host(), http.Port, http.DocumentPath, http.DocumentName));
  }
  EXPECT_EQ(0u, http.BuildRequest().find("GET /v1.2/ HTTP/1.1\r\nHost: h.test\r\n"));
  for (const char* bad : {"http:///x", "http://h.test/a b", "http://h.test/a\r\nX-Evil: 1"})
    EXPECT_THROW(http.SetURL(bad), ms::EmsError) << bad;
}

TEST(HttpUrl, RequestHeadersWithAuthorizationAndProxy) {
  ms::TmsHTTPClient http;
  http.SetProxy("127.0.0.1:3128");
  http.SetURL("http://www.example.test");
  http.Authorization = true;
  http.UserName = "Aladdin";
  http.Password = "open sesame";
  http.ProxyAuthorization = true;
  http.ProxyUserName = "p";
  http.ProxyPassword = "q";
  http.UserAgent = "Vigilo";
  EXPECT_EQ(
      "GET http://www.example.test/ HTTP/1.1\r\n"
      "Host: www.example.test\r\n"
      "Accept: */*\r\n"
      "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
      "Proxy-Authorization: Basic cDpx\r\n"
      "User-Agent: Vigilo\r\n"
      "Connection: close\r\n\r\n",
      http.BuildRequest());
}

struct Served {
  ScriptedServer server;
  ms::TmsHTTPClient http;
  Served(const std::string& path, const std::string& response)
      : server({Expect("GET " + path + " HTTP/1.1"), ExpectUntil(""), Send(response)}) {
    http.TimeOut = 2;
    http.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + path);
  }
};

// Content-Length bodies and 404 pages come from the real server (http_itest.cpp).
TEST(HttpGet, ChunkedUntilCloseNoStatusAndShortBody) {
  {
    Served s("/c.txt",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
             "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\nIGNORED");
    EXPECT_EQ(200, s.http.Get());
    EXPECT_EQ("abcdefghijklmnopqrstuvwxyz", Body(s.http));
    EXPECT_EQ("HTTP/1.1 200 OK", s.http.Headers.front());
    EXPECT_EQ("", s.http.Headers.back());
    EXPECT_FALSE(s.http.IsOpen());
  }
  {
    Served s("/u.txt", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil the end");
    EXPECT_EQ(200, s.http.Get());
    EXPECT_EQ("until the end", Body(s.http));
  }
  {
    Served s("/x", "garbage\r\n\r\n");
    EXPECT_EQ(-1, s.http.Get());
  }
  {
    Served s("/short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly this");
    EXPECT_THROW(s.http.Get(), ms::EmsError);
  }
}

TEST(HttpGet, ProxyGetsTheWholeUrl) {
  ScriptedServer proxy({Expect("GET http://www.example.test/dir/v.txt HTTP/1.1"),
                        Expect("Host: www.example.test"), ExpectUntil(""),
                        Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
  ms::TmsHTTPClient http;
  http.TimeOut = 2;
  http.SetProxy("127.0.0.1:" + std::to_string(proxy.Port()));
  http.SetURL("http://www.example.test/dir/v.txt");
  EXPECT_EQ(200, http.Get());
  EXPECT_EQ("ok", Body(http));
  EXPECT_TRUE(proxy.Finished()) << proxy.Failure();
}

TEST(HttpGet, HostileBodiesAreBounded) {
  {
    Served s("/big", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nx");
    EXPECT_THROW(s.http.Get(), ms::EmsError);
  }
  {
    std::string endless = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 600; ++i)
      endless += "800\r\n" + std::string(0x800, 'c') + "\r\n";
    Served s("/endless", endless);
    s.http.MaxDataSize = 1 << 20;
    EXPECT_THROW(s.http.Get(), ms::EmsError);
    EXPECT_LE(Body(s.http).size(), size_t{1} << 20);
  }
  {
    // Headers that never end: the line count is bounded.
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 1200; ++i)
      many += "X-H: v\r\n";
    Served s("/h", many);
    EXPECT_THROW(s.http.Get(), ms::EmsError);
  }
}

// A silent server ends at TimeOut; one that trickles a byte at a time at RequestTimeOut.
TEST(HttpGet, SilentAndTricklingServersTimeOut) {
  std::vector<ScriptedServer::Step> trickle = {
      ExpectUntil(""), Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")};
  for (int i = 0; i < 99; ++i) {  // about 30 s in all, far beyond RequestTimeOut
    trickle.push_back(Sleep(300));
    trickle.push_back(Send("x"));
  }
  ScriptedServer silent(
      {ExpectUntil(""), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"), Sleep(120'000)});
  ScriptedServer trickling(trickle);
  for (const ScriptedServer* server : {&silent, &trickling}) {
    ms::TmsHTTPClient http;
    http.TimeOut = 1;
    http.RequestTimeOut = 2;
    http.SetURL("127.0.0.1:" + std::to_string(server->Port()) + "/slow");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.Get(), ms::EmsTimedOutError);  // the trickle alone would complete the body
    if (server == &trickling) {                      // the trickle kept it past TimeOut
      EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
    }
  }
}

}  // namespace
