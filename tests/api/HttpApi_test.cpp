#include "api/HttpApi.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/DigestAuth.h"
#include "tests/api/HttpPeerSupport.h"
#include "tests/support/QtTestSupport.h"

namespace {

const std::string kRelayPayload = "{\"code\":\"1234\"}";
const std::string kDigestChallenge =
    R"(WWW-Authenticate: Digest realm="r", nonce="n", algorithm=MD5, qop="auth", opaque="o")"
    "\r\n";

TApiRequest makeRequest(const std::string& address, const std::string& method,
                        const std::string& auth, const std::string& payload = kRelayPayload,
                        const std::string& login = "admin", const std::string& password = "pass") {
  TApiRequest r;
  r.address = address;
  r.command = "remote";
  r.payload = payload;
  r.settings.method = method;
  r.settings.authType = auth;
  r.settings.username = login;
  r.settings.password = password;
  return r;
}

std::string ok(const THttpPeer::TRequest&, int) { return THttpPeer::reply(200, "OK", "{}"); }

// The value of one Digest header field, quoted or not.
std::string field(const std::string& header, const std::string& name) {
  std::size_t at = header.find(name + "=");
  if (at == std::string::npos) return "?";
  at += name.size() + 1;
  if (header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
  return header.substr(at, header.find(',', at) - at);
}

class HttpApiTest : public ::testing::Test {
 protected:
  TCapturedLog log;
  THttpApi api;
};

TEST_F(HttpApiTest, GetWithNoneSendsTheWorkedExampleBytes) {
  THttpPeer peer(ok);
  TApiResult r = api.httpAPI(makeRequest(peer.address(), "GET", "None"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.response, "{}");
  ASSERT_EQ(peer.requestCount(), 1u);
  THttpPeer::TRequest got = peer.requests()[0];
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/api/remote/?pl=%7b%22code%22%3a%221234%22%7d&login=admin&password=pass");
  EXPECT_EQ(got.header("User-Agent"), "HalvexHttpClient/2.0");
  EXPECT_EQ(got.header("Accept"), "text/html, */*");
  EXPECT_FALSE(got.hasHeader("Authorization"));
  EXPECT_FALSE(got.hasHeader("Content-Encoding")) << "the extra headers belong to Digest alone";
  EXPECT_TRUE(log.contains("{}")) << "the response is logged";
}

TEST_F(HttpApiTest, PostWithNoneSendsTheDoubleEncodedBody) {
  THttpPeer peer(ok);
  TApiResult r = api.httpAPI(makeRequest(peer.address(), "POST", "None"));
  ASSERT_TRUE(r.ok) << r.error;
  THttpPeer::TRequest got = peer.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/remote/");
  EXPECT_EQ(got.body, "pl=%257b%2522code%2522%253a%25221234%2522%257d&login=admin&password=pass");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(log.contains("LENGTH:" + std::to_string(kRelayPayload.size() + 3)));
}

TEST_F(HttpApiTest, CredentialsAndPayloadEdgeCasesOnTheWire) {
  struct TCase {
    const char* why;
    std::string method, payload, login, password;
    std::string expected;  // GET: the request target; POST: the body
  };
  const TCase cases[] = {
      {"& in the password splits the GET query", "GET", "x", "u", "a&b",
       "/api/remote/?pl=x&login=u&password=a&b"},
      {"& is left as is in the POST field", "POST", "x", "u", "a&b", "pl=x&login=u&password=a&b"},
      {"# in the login starts the fragment: the rest is not sent", "GET", "x", "u#v", "p",
       "/api/remote/?pl=x&login=u"},
      {"# in a POST field is encoded", "POST", "x", "u#v", "p", "pl=x&login=u%23v&password=p"},
      {"* in the payload: GET keeps it", "GET", "a*b", "u", "p",
       "/api/remote/?pl=a*b&login=u&password=p"},
      {"* in the payload: POST encodes it", "POST", "a*b", "u", "p", "pl=a%2Ab&login=u&password=p"},
      {"cp1252 e acute: GET %e9", "GET", "\xE9", "u", "p",
       "/api/remote/?pl=%e9&login=u&password=p"},
      {"cp1252 e acute: POST %25e9", "POST", "\xE9", "u", "p", "pl=%25e9&login=u&password=p"},
      {"a space in GET credentials is encoded instead of refusing the URL", "GET", "x", "a b",
       "\xE9", "/api/remote/?pl=x&login=a%20b&password=%E9"},
  };
  for (const auto& c : cases) {
    THttpPeer peer(ok);
    TApiResult r =
        api.httpAPI(makeRequest(peer.address(), c.method, "None", c.payload, c.login, c.password));
    EXPECT_TRUE(r.ok) << c.why << ": " << r.error;
    ASSERT_EQ(peer.requestCount(), 1u) << c.why;
    THttpPeer::TRequest got = peer.requests()[0];
    EXPECT_EQ(c.method == "GET" ? got.target : got.body, c.expected) << c.why;
  }
}

TEST_F(HttpApiTest, BasicGoesOnTheFirstRequest) {
  THttpPeer peer(ok);
  ASSERT_TRUE(
      api.httpAPI(makeRequest(peer.address(), "POST", "Basic", "x", "Aladdin", "open sesame")).ok);
  THttpPeer::TRequest got = peer.requests().at(0);
  EXPECT_EQ(got.header("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(got.body, "pl=x") << "credentials travel in the header only";
}

TEST_F(HttpApiTest, DigestAnswersTheChallengeWithTheLoggedHeader) {
  for (const std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    TCapturedLog methodLog;
    THttpPeer peer([](const THttpPeer::TRequest& req, int) {
      if (!req.hasHeader("Authorization")) {
        return THttpPeer::reply(401, "Unauthorized", "no", kDigestChallenge);
      }
      return THttpPeer::reply(200, "OK", "opened");
    });
    TApiResult r = api.httpAPI(makeRequest(peer.address(), method, "Digest"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.response, "opened");
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[0].hasHeader("Authorization"));
    std::string header = reqs[1].header("Authorization");
    EXPECT_TRUE(methodLog.contains("onAuthorization: " + header)) << header;
    EXPECT_TRUE(methodLog.contains("TIdDigestAuthentication"));
    EXPECT_EQ(reqs[1].target, reqs[0].target);
    EXPECT_EQ(field(header, "uri"), reqs[1].target) << "the uri is the request line's target";
    EXPECT_TRUE(
        header.starts_with("Digest username=\"admin\", realm=\"r\", qop=\"auth\", "
                           "nonce=\"n\", algorithm=MD5, uri=\""))
        << header;
    EXPECT_EQ(field(header, "nc"), "00000001");
    EXPECT_EQ(field(header, "opaque"), "o");
    std::string cnonce = field(header, "cnonce");
    std::string expected = md5Hex(md5Hex("admin:r:pass") + ":n:00000001:" + cnonce +
                                  ":auth:" + md5Hex(method + ":" + reqs[1].target));
    EXPECT_EQ(field(header, "response"), expected);
    for (const auto& req : reqs) {
      EXPECT_EQ(req.header("Accept"), "text/html, */*");
      EXPECT_EQ(req.header("Connection"), "keep-alive");
      EXPECT_EQ(req.header("Content-Encoding"), "utf-8");
      EXPECT_EQ(req.header("Content-Type"),
                method == "GET" ? "text/html, */*" : "application/x-www-form-urlencoded");
    }
    auto texts = methodLog.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("HTTP Status: "); }));
  }
}

TEST_F(HttpApiTest, DigestFailures) {
  struct TCase {
    const char* why;
    std::string challenge;
    std::size_t requests;  // over both attempts
    std::string logged;
    std::string error;
  };
  const TCase cases[] = {
      {"no algorithm: refused, no answering request",
       "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n", 2,
       kUnsupportedAlgorithm, kUnsupportedAlgorithm},
      {"MD5-sess is refused too",
       "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess\r\n", 2,
       kUnsupportedAlgorithm, kUnsupportedAlgorithm},
      {"always 401 (wrong password): 3 answered rounds per attempt, then the 401 failure",
       kDigestChallenge, 8, "HTTP error 401 HTTP/1.1 401 Unauthorized denied",
       "HTTP/1.1 401 Unauthorized"},
      {"a 401 without a known scheme is a failure at once", "WWW-Authenticate: Bearer x\r\n", 2,
       "HTTP error 401 HTTP/1.1 401 Unauthorized denied", "HTTP/1.1 401 Unauthorized"},
  };
  for (const auto& c : cases) {
    TCapturedLog caseLog;
    THttpPeer peer([&](const THttpPeer::TRequest&, int) {
      return THttpPeer::reply(401, "Unauthorized", "denied", c.challenge);
    });
    TApiResult r = api.httpAPI(makeRequest(peer.address(), "GET", "Digest"));
    EXPECT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.response, "") << c.why;
    EXPECT_EQ(r.error, c.error) << c.why;
    EXPECT_EQ(peer.requestCount(), c.requests) << c.why;
    EXPECT_TRUE(caseLog.contains(c.logged)) << c.why;
  }
}

TEST_F(HttpApiTest, BasicOfferedBeforeDigestAnswersWithBasic) {
  THttpPeer peer([](const THttpPeer::TRequest& req, int) {
    if (!req.hasHeader("Authorization")) {
      return THttpPeer::reply(401, "Unauthorized", "",
                              "WWW-Authenticate: Basic realm=\"b\"\r\n" + kDigestChallenge);
    }
    return THttpPeer::reply(200, "OK", "ok");
  });
  ASSERT_TRUE(api.httpAPI(makeRequest(peer.address(), "GET", "Digest", "x", "u", "p")).ok);
  EXPECT_EQ(peer.requests().at(1).header("Authorization"), "Basic dTpw");
  EXPECT_FALSE(log.contains("TIdDigestAuthentication"));
}

TEST_F(HttpApiTest, FailuresAreRetriedOnceAndLogged) {
  struct TCase {
    const char* why;
    std::string method;
    std::vector<int> statuses;  // the peer's answers in turn
    bool ok;
    std::string logged;
  };
  const TCase cases[] = {
      {"a 500 then a 200 succeeds on the second attempt", "GET", {500, 200}, true, "body200"},
      {"GET: two 500 log the error, the status line and the body",
       "GET",
       {500, 500},
       false,
       "HTTP error 500 HTTP/1.1 500 Oops body500"},
      {"POST: two 500 log the status line", "POST", {500, 500}, false, "HTTP/1.1 500 Oops"},
      {"a 3xx without a place to go is no success",
       "GET",
       {304, 304},
       false,
       "HTTP error 304 HTTP/1.1 304 Oops "},
      {"a 401 outside Digest is a plain failure",
       "GET",
       {401, 401},
       false,
       "HTTP error 401 HTTP/1.1 401 Oops body401"},
  };
  for (const auto& c : cases) {
    TCapturedLog caseLog;
    THttpPeer peer([&](const THttpPeer::TRequest&, int index) {
      int status = c.statuses.at(static_cast<std::size_t>(index));
      std::string body = status == 304 ? "" : "body" + std::to_string(status);
      return THttpPeer::reply(status, status == 200 ? "OK" : "Oops", body);
    });
    TApiResult r = api.httpAPI(makeRequest(peer.address(), c.method, "None"));
    EXPECT_EQ(r.ok, c.ok) << c.why;
    EXPECT_EQ(peer.requestCount(), c.statuses.size()) << c.why;
    EXPECT_TRUE(caseLog.contains(c.logged)) << c.why;
    if (!c.ok) {
      EXPECT_EQ(r.response, "") << c.why;
    }
  }
}

TEST_F(HttpApiTest, UnreachablePanelMakesTwoAttemptsAndLeavesAnEmptyResponse) {
  TApiResult r = api.httpAPI(makeRequest(closedLoopbackAddress(), "GET", ""));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(r.response, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
  auto texts = log.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back(), "") << "the empty response is logged";
  EXPECT_EQ(texts[texts.size() - 2], r.error);
}

TEST_F(HttpApiTest, SilentPanelTimesOutTwice) {
  TSilentPeer peer;
  TApiResult r = api.httpAPI(makeRequest(peer.address(), "GET", "None"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("slow"), std::string::npos) << r.error;  // libcurl's low-speed text
}

TEST_F(HttpApiTest, EmptyAuthTypeSendsNoCredentialsAndDoesNotAnswerChallenges) {
  THttpPeer peer([](const THttpPeer::TRequest&, int) {
    return THttpPeer::reply(401, "Unauthorized", "", kDigestChallenge);
  });
  TApiResult r = api.httpAPI(makeRequest(peer.address(), "GET", ""));
  EXPECT_FALSE(r.ok);
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 2u) << "one request per attempt, no answering round";
  EXPECT_EQ(reqs[0].target, "/api/remote/?pl=%7b%22code%22%3a%221234%22%7d");
  EXPECT_FALSE(reqs[0].hasHeader("Authorization"));
}

TEST_F(HttpApiTest, NothingIsSentWhenItCannotBeSentSafely) {
  struct TCase {
    const char* why;
    std::string method, auth, login, password;
  };
  const TCase cases[] = {
      {"a CR LF in the password would forge headers", "GET", "Digest", "u", "p\r\nX-Evil: 1"},
      {"a LF in the login", "POST", "Basic", "u\nv", "p"},
      {"a NUL in the password", "GET", "None", "u", std::string("p\0q", 3)},
      {"an unknown method sends nothing", "PUT", "None", "u", "p"},
      {"an empty method sends nothing", "", "None", "u", "p"},
  };
  for (const auto& c : cases) {
    THttpPeer peer(ok);
    TApiResult r =
        api.httpAPI(makeRequest(peer.address(), c.method, c.auth, "x", c.login, c.password));
    EXPECT_FALSE(r.ok) << c.why;
    EXPECT_FALSE(r.sent) << c.why;
    EXPECT_EQ(peer.requestCount(), 0u) << c.why;
  }
  EXPECT_TRUE(log.contains(
      "API request refused: the login or password holds a line break or a NUL character"));
}

TEST_F(HttpApiTest, RedirectsAreFollowedAndTheBodyIsBounded) {
  const std::string big(TApiResult::MaxResponseBytes + 4096, 'z');
  THttpPeer peer([&](const THttpPeer::TRequest& req, int) {
    if (req.target.starts_with("/api/")) {
      return THttpPeer::reply(302, "Found", "", "Location: /moved\r\n");
    }
    return THttpPeer::reply(200, "OK", big);
  });
  TApiResult r = api.httpAPI(makeRequest(peer.address(), "GET", "None"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.response.size(), TApiResult::MaxResponseBytes);
  EXPECT_EQ(peer.requestCount(), 2u);
}

}  // namespace
