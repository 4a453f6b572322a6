#pragma once
// The update engine's HTTP client over libcurl: one easy handle per client, a cookie store
// shared by all clients of one engine, redirects followed, a progress callback through which
// the windows stay painted and a transfer can be stopped from outside.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.h"

typedef void CURL;
typedef void CURLSH;

// An HTTP status of 400 or more: the message is the status line ("HTTP/1.1 404 Not Found"),
// the reply body is kept.
class EHTTPProtocolError : public platform::Exception {
 public:
  EHTTPProtocolError(const std::string& message, long code, std::string body)
      : platform::Exception(message), ErrorCode(code), ReplyBody(std::move(body)) {}
  long ErrorCode;
  std::string ReplyBody;
};

// The server closed the connection without sending an answer.
class EConnClosedGracefully : public platform::Exception {
 public:
  EConnClosedGracefully() : platform::Exception("Connection Closed Gracefully.") {}
};

// The cookies of one engine: every answer's cookies go with the following requests.
class TPravloCookies {
 public:
  TPravloCookies();
  ~TPravloCookies();
  TPravloCookies(const TPravloCookies&) = delete;
  TPravloCookies& operator=(const TPravloCookies&) = delete;
  void Clear();
  CURLSH* Share() const { return share_; }

 private:
  CURLSH* share_;
};

class TPravloHttp {
 public:
  struct Events {
    std::function<void(std::int32_t total)> WorkBegin;
    std::function<void(std::int32_t count)> Work;
    std::function<void()> WorkEnd;
    // Every progress report, also while nothing is received: keeps the windows painted.
    std::function<void()> Idle;
  };

  TPravloHttp(TPravloCookies& cookies, Events events);
  ~TPravloHttp();
  TPravloHttp(const TPravloHttp&) = delete;
  TPravloHttp& operator=(const TPravloHttp&) = delete;

  CURL* Handle() const { return curl_; }
  // The body of a GET. Raises EHTTPProtocolError, EConnClosedGracefully, platform::EAbort after
  // Disconnect, or platform::Exception with libcurl's text.
  std::string Get(const std::string& url);
  // A GET whose body goes to `fd` (from its current position). Returns the length the server
  // announced, -1 when it announced none.
  long long GetToFile(const std::string& url, int fd);
  // A multipart/form-data POST of the fields in order.
  std::string Post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields);
  // Ends the running transfer at its next progress report; every later one fails at once.
  void Disconnect() { disconnected_ = true; }

 private:
  void Perform(const std::string& url);
  static int Progress(void* self, long long dltotal, long long dlnow, long long, long long);

  CURL* curl_;
  Events events_;
  bool disconnected_ = false;
  bool working_ = false;
  std::string body_;
  int fd_ = -1;
  bool writeFailed_ = false;
};
