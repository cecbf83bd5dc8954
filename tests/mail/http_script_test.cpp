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

// Behind a proxy the request names the whole URL and carries both sets of credentials.
TEST(HttpGet, ProxyGetsTheWholeUrlAndTheCredentials) {
  ScriptedServer proxy({Expect("GET http://www.example.test/dir/v.txt HTTP/1.1"),
                        Expect("Host: www.example.test"), Expect("Accept: */*"),
                        Expect("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="),
                        Expect("Proxy-Authorization: Basic cDpx"), Expect("User-Agent: Vigilo"),
                        Expect("Connection: close"), Expect(""),
                        Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
  ms::TmsHTTPClient http;
  http.TimeOut = 2;
  http.SetProxy("127.0.0.1:" + std::to_string(proxy.Port()));
  http.SetURL("http://www.example.test/dir/v.txt");
  http.Authorization = http.ProxyAuthorization = true;
  http.UserName = "Aladdin";
  http.Password = "open sesame";
  http.ProxyUserName = "p";
  http.ProxyPassword = "q";
  http.UserAgent = "Vigilo";
  EXPECT_EQ(200, http.Get());
  EXPECT_EQ("ok", http.ResponseBody.str());
  EXPECT_TRUE(proxy.Finished()) << proxy.Failure();
}

// Content-Length bodies come from the real server (http_itest.cpp), 404 pages through the
// version check (tests/core/about_itest.cpp). Lying, endless or unfinished responses fail
// within their bounds.
TEST(HttpGet, ChunkedUntilCloseAndHostileResponses) {
  std::string endless = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 600; ++i)
    endless += "800\r\n" + std::string(0x800, 'c') + "\r\n";
  std::string many = "HTTP/1.1 200 OK\r\n";  // headers that never end
  for (int i = 0; i < 1200; ++i)
    many += "X-H: v\r\n";
  struct Case {
    std::string response;
    int status;  // 0: the request fails
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
            "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\nIGNORED",
            200, "abcdefghijklmnopqrstuvwxyz"},
           {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil the end", 200, "until the end"},
           {"garbage\r\n\r\n", -1, ""},
           {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly this", 0, ""},
           {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nx", 0, ""},
           {endless, 0, ""},
           {many, 0, ""}}) {
    SCOPED_TRACE(c.response.substr(0, 60));
    ScriptedServer server({Expect("GET /x HTTP/1.1"), ExpectUntil(""), Send(c.response)});
    ms::TmsHTTPClient http;
    http.TimeOut = 2;
    http.MaxDataSize = 1 << 20;
    http.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + "/x");
    if (c.status == 0) {
      EXPECT_THROW(http.Get(), ms::EmsError);
      EXPECT_LE(http.ResponseBody.str().size(), size_t{1} << 20);
      continue;
    }
    EXPECT_EQ(c.status, http.Get());
    EXPECT_EQ(c.body, http.ResponseBody.str());
    EXPECT_FALSE(http.IsOpen());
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
