// The proxy settings applied to a real libcurl client, through a real tinyproxy with basic
// authentication, to a real HTTP server on loopback.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "update/_CorvaneProxySettings.h"
#include "tests/fixtures/HttpServer.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyProxy.h"

using testing_support::TempDir;
using testing_support::TEnv;

namespace {

// libcurl may hand over a body in several pieces, so each one is appended. Returning anything but
// size * n would make libcurl abort the transfer with a write error.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Answer {
  long code = 0;
  std::string body;
  CURLcode result = CURLE_OK;
};

// Sets the address, the sink and the time limit but no proxy option, so whatever SetHTTP placed on
// the handle stays in force. The code is 0 if no response arrives.
Answer Get(CURL* curl, const std::string& url) {
  Answer a;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  a.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.code);
  return a;
}

class ProxyPeer : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before a test builds its first settings object, or that object would use the real
    // user's file.
    env_.Set("XDG_DATA_HOME", home_.str().c_str());
    env_.Set("http_proxy", nullptr);
    env_.Set("HTTP_PROXY", nullptr);
    env_.Set("no_proxy", nullptr);
    env_.Set("NO_PROXY", nullptr);
    std::string missing;
    TESSARO_REQUIRE_FIXTURE(proxy_.Start("tuser", "Pa55-w0rd", &missing), missing);
    curl_ = curl_easy_init();
    ASSERT_NE(curl_, nullptr);
  }
  void TearDown() override {
    // googletest calls TearDown even when SetUp ended early, and curl_ is still null then.
    if (curl_) curl_easy_cleanup(curl_);
  }
  // User and password are filled in even when auth is false, so the case without authentication
  // shows that the flag alone withholds them.
  TProxySettingsValues Through(bool auth, const std::string& user, const std::string& pass) const {
    TProxySettingsValues v;
    v.UseProxy = true;
    v.UseUserPassAuth = auth;
    v.ProxyHost = "127.0.0.1";
    v.ProxyPort = proxy_.Port();
    v.ProxyUser = user;
    v.ProxyPass = pass;
    return v;
  }
  TempDir home_;
  TEnv env_;
  testing_support::TinyProxy proxy_;
  testing_support::HttpServer server_{"hello through the proxy"};
  CURL* curl_ = nullptr;
};

}  // namespace

TEST_F(ProxyPeer, BasicAuthenticationAgainstTinyproxy) {
  // tinyproxy answers a request without credentials with 407 and one with wrong credentials
  // with 401; either way nothing reaches the server.
  struct Case {
    const char* what;
    bool auth;
    const char* user;
    const char* pass;
    std::vector<long> codes;
  } cases[] = {
      {"right password", true, "tuser", "Pa55-w0rd", {200}},
      {"wrong password", true, "tuser", "Pa55-word", {401, 407}},
      {"wrong user", true, "tuserx", "Pa55-w0rd", {401, 407}},
      {"no user name and password", false, "tuser", "Pa55-w0rd", {407}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCorvaneProxySettings s;
    s.SetValues(Through(c.auth, c.user, c.pass));
    // All cases share one handle and the right password comes first, so credentials left over from
    // it would turn the later refusals into 200.
    s.SetHTTP(curl_);
    // The counter runs on over all cases, hence the difference: 1 for the right password, 0 for
    // each refusal.
    int before = server_.Requests();
    Answer a = Get(curl_, server_.Url());
    ASSERT_EQ(a.result, CURLE_OK) << curl_easy_strerror(a.result);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), a.code), c.codes.end()) << a.code;
    EXPECT_EQ(server_.Requests() - before, a.code == 200 ? 1 : 0);
    if (a.code == 200) {
      EXPECT_EQ(a.body, "hello through the proxy");
    }
  }
}

TEST_F(ProxyPeer, SettingsFromTheFileReachTheClient) {
  {
    TCorvaneProxySettings s;
    s.SetValues(Through(true, "tuser", "Pa55-w0rd"));
    s.Save();
  }
  // Built after the first object is gone and without SetValues, so a 200 needs host, port, user
  // and deciphered password from the file.
  TCorvaneProxySettings s;
  s.SetHTTP(curl_);
  EXPECT_EQ(Get(curl_, server_.Url()).code, 200);
}

// With the proxy switched off, neither the earlier setting of the same client nor a proxy
// named by the environment is used.
TEST_F(ProxyPeer, ProxyOffGoesDirectly) {
  // Names tinyproxy without credentials: a request that followed the environment would end in 407,
  // not 200.
  env_.Set("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy_.Port())).c_str());
  TCorvaneProxySettings s;
  s.SetValues(Through(true, "tuser", "wrong"));
  s.SetHTTP(curl_);
  EXPECT_NE(Get(curl_, server_.Url()).code, 200);
  s.SetUseProxy(false);
  s.Apply();
  Answer a = Get(curl_, server_.Url());
  EXPECT_EQ(a.code, 200);
  EXPECT_EQ(a.body, "hello through the proxy");
}
