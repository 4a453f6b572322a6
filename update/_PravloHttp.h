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
// the reply body is kept. A body longer than the answer limit is kept up to the limit, and
// BodyCut says so.
class EHTTPProtocolError : public platform::Exception {
 public:
  EHTTPProtocolError(const std::string& message, long code, std::string body, bool bodyCut = false)
      : platform::Exception(message), ErrorCode(code), ReplyBody(std::move(body)), BodyCut(bodyCut) {}
  long ErrorCode;
  std::string ReplyBody;
  bool BodyCut;
};

// The server closed the connection without sending an answer, or before the whole answer.
class EConnClosedGracefully : public platform::Exception {
 public:
  EConnClosedGracefully() : platform::Exception("Connection Closed Gracefully.") {}
};

// What one update run accepts of the server. Answers and the signature are held in memory, the
// archive goes to disk; a longer body fails its transfer. A transfer that stays below the
// minimum speed for the whole window fails too.
struct TPravloLimits {
  long long AnswerBytes = 2 << 20;  // a protocol answer or an error page
  long long SignatureBytes = 4096;
  long long ArchiveBytes = 512LL << 20;  // ceiling; the length the server announces bounds it below
  long MinimumSpeed = 1024;              // bytes per second
  long SpeedWindowSeconds = 60;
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

  TPravloHttp(TPravloCookies& cookies, Events events, const TPravloLimits& limits = {});
  ~TPravloHttp();
  TPravloHttp(const TPravloHttp&) = delete;
  TPravloHttp& operator=(const TPravloHttp&) = delete;

  CURL* Handle() const { return curl_; }
  // The body of a GET, at most `maxBytes` long. Raises EHTTPProtocolError, EConnClosedGracefully,
  // platform::EAbort after Disconnect, or platform::Exception with a text of its own or libcurl's.
  std::string Get(const std::string& url, long long maxBytes);
  // A GET whose body goes to `fd` (from its current position): no longer than the length the
  // server announced, and never longer than `ceiling`. Returns the announced length, -1 when it
  // announced none.
  long long GetToFile(const std::string& url, int fd, long long ceiling);
  // A multipart/form-data POST of the fields in order; the answer at most `maxBytes` long.
  std::string Post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                   long long maxBytes);
  // Ends the running transfer at its next progress report; every later one fails at once.
  void Disconnect() { disconnected_ = true; }

 private:
  // `limit`: bytes of the body kept in memory, or written to fd_ when that is open.
  void Perform(const std::string& url, long long limit);
  // Takes the next piece of the body; false ends the transfer.
  bool Take(const char* data, size_t n);
  static int Progress(void* self, long long dltotal, long long dlnow, long long, long long);

  CURL* curl_;
  Events events_;
  long long errorPageLimit_;
  bool disconnected_ = false;
  bool working_ = false;
  std::string body_;
  int fd_ = -1;
  long long limit_ = 0;
  long long written_ = 0;
  bool writeFailed_ = false;
  std::string tooLong_;  // why the body was refused
  bool errorPageCut_ = false;
};
