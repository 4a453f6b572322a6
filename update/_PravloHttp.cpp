/*
 * Performs HTTP requests with libcurl and turns their outcomes into return values or exceptions.
 * Get, GetToFile and Post choose the body's destination and request form, then hand over to
 * Perform, which resets the per-request state and runs the transfer. During it, libcurl calls back
 * for header lines, body pieces and progress; these callbacks share the client's fields, and Take
 * records why it refused a piece. Perform reads those records afterwards, because libcurl itself
 * reports only a write error.
 */
#include "update/_PravloHttp.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// A server that accepts and then sends nothing is bounded by the minimum speed.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 15;

// The static initialiser runs once and its result is remembered, so after a failed first attempt
// each later call throws without trying again.
void InitCurl() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  if (!done) throw platform::Exception("Cannot initialise libcurl");
}

// Clamps to what the events can carry: an unknown length of -1 becomes 0, and 3,000,000,000
// becomes 2,147,483,647.
std::int32_t ToInt32(long long n) { return n > INT32_MAX ? INT32_MAX : n < 0 ? 0 : static_cast<std::int32_t>(n); }

}  // namespace

TPravloCookies::TPravloCookies() {
  InitCurl();
  share_ = curl_share_init();
  if (!share_) throw platform::Exception("Cannot create the cookie store");
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// libcurl refuses to free a share that a handle still uses, so clients must be destroyed before
// their cookie store.
TPravloCookies::~TPravloCookies() { curl_share_cleanup(share_); }

void TPravloCookies::Clear() {
  CURL* h = curl_easy_init();
  if (!h) return;
  // The cookies belong to the share, so a short-lived handle attached to it can erase them for
  // every client.
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(h);
}


TPravloHttp::TPravloHttp(TPravloCookies& cookies, Events events, const TPravloLimits& limits)
    : events_(std::move(events)), errorPageLimit_(limits.AnswerBytes) {
  // A second call costs nothing and keeps the constructor independent of who initialised libcurl
  // first.
  InitCurl();
  curl_ = curl_easy_init();
  if (!curl_) throw platform::Exception("Cannot create an HTTP client");
  curl_easy_setopt(curl_, CURLOPT_SHARE, cookies.Share());
  curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // cookie engine on, no file
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Zero would switch libcurl's speed check off, so both values are at least 1 and a stalled
  // transfer still ends.
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits.MinimumSpeed));
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.SpeedWindowSeconds));
  // libcurl calls the progress function only while this option is 0.
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &TPravloHttp::Progress);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
}

TPravloHttp::~TPravloHttp() { curl_easy_cleanup(curl_); }

// A non-zero result makes libcurl abort. The flag is tested again at the end because the Work or
// Idle handler may itself have called Disconnect.
int TPravloHttp::Progress(void* self, long long, long long dlnow, long long, long long) {
  auto* http = static_cast<TPravloHttp*>(self);
  if (http->disconnected_) return 1;
  if (http->working_ && http->events_.Work) http->events_.Work(ToInt32(dlnow));
  if (http->events_.Idle) http->events_.Idle();
  return http->disconnected_ ? 1 : 0;
}

bool TPravloHttp::Take(const char* data, size_t n) {
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  // An error page never lands in the file.
  if (fd_ < 0 || code >= 400) {
    // Error pages have their own limit, so with the default limits a 10,000-byte 404 page is kept
    // whole even when a signature request allows only 4096 bytes.
    const long long limit = code >= 400 ? errorPageLimit_ : limit_;
    if (static_cast<long long>(body_.size() + n) > limit) {
      // An error page is still an error page: its start and status line tell what went wrong.
      if (code >= 400) {
        // Fills the body exactly to the limit: with 2,000 bytes held, a limit of 2,097,152 and a
        // piece too large to fit, 2,095,152 more are taken.
        body_.append(data, static_cast<size_t>(limit) - body_.size());
        errorPageCut_ = true;
      } else {
        tooLong_ = "The answer of the update server is longer than " + std::to_string(limit) + " bytes.";
      }
      return false;
    }
    body_.append(data, n);
    return true;
  }
  // An announced length over the ceiling is refused before anything of the body is written.
  curl_off_t announced = -1;
  curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > limit_) {
    tooLong_ = "The update archive of " + std::to_string(announced) + " bytes is larger than the allowed " +
               std::to_string(limit_) + " bytes.";
    return false;
  }
  // libcurl delivers no more than an announced length; without one the ceiling bounds the body.
  if (written_ + static_cast<long long>(n) > limit_) {
    tooLong_ = "The update archive is longer than the allowed " + std::to_string(limit_) + " bytes.";
    return false;
  }
  // write may take only part of a piece: if 10,000 of 16,384 bytes go out, the next round writes
  // the remaining 6,384. An interrupted call is repeated.
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(fd_, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      writeFailed_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  written_ += static_cast<long long>(n);
  return true;
}

// Disconnect is never reset, so a client that was stopped cannot be used again. The caller sets
// fd_ and the request form beforehand.
void TPravloHttp::Perform(const std::string& url, long long limit) {
  if (disconnected_) throw platform::EAbort();
  body_.clear();
  limit_ = limit;
  written_ = 0;
  tooLong_.clear();
  errorPageCut_ = false;
  writeFailed_ = false;
  working_ = false;
  std::string statusLine;
  struct Context {
    TPravloHttp* http;
    std::string* statusLine;
  } context{this, &statusLine};

  // Header data is not zero-terminated, hence the explicit length. Each status line replaces the
  // one before, so after redirects the last answer's line remains for the error message.
  auto header = +[](char* data, size_t, size_t n, void* ctx) -> size_t {
    auto* c = static_cast<Context*>(ctx);
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      *c->statusLine = line;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(c->http->curl_, CURLINFO_RESPONSE_CODE, &code);
      const bool followed = code >= 300 && code < 400 && code != 304;
      // The blank line ends one answer's headers. Interim 1xx answers and redirects are passed
      // over, so WorkBegin fires once, for the answer whose body counts.
      if (code >= 200 && !followed && !c->http->working_) {
        curl_off_t length = -1;
        curl_easy_getinfo(c->http->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        c->http->working_ = true;
        if (c->http->events_.WorkBegin) c->http->events_.WorkBegin(ToInt32(length));
      }
    }
    return n;
  };
  // Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR.
  auto write = +[](char* data, size_t, size_t n, void* ctx) -> size_t {
    return static_cast<Context*>(ctx)->http->Take(data, n) ? n : 0;
  };
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &context);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &context);
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl_);
  // The buffer is a local array, so the handle must not keep its address after this call.
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
  // Runs before any throw below, so a WorkBegin is matched by a WorkEnd on failed transfers too.
  if (working_) {
    working_ = false;
    if (events_.WorkEnd) events_.WorkEnd();
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && disconnected_) throw platform::EAbort();
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  // Tested ahead of the general write errors so that a cut error page is still reported with its
  // status.
  if (rc == CURLE_WRITE_ERROR && errorPageCut_) throw EHTTPProtocolError(statusLine, code, body_, true);
  // Closed before a byte of the answer, or before all the bytes it announced.
  if (rc == CURLE_GOT_NOTHING || rc == CURLE_PARTIAL_FILE) throw EConnClosedGracefully();
  if (rc == CURLE_WRITE_ERROR && !tooLong_.empty()) throw platform::Exception(tooLong_);
  if (rc == CURLE_WRITE_ERROR && writeFailed_)
    throw platform::Exception(std::string("Cannot write the downloaded file: ") + std::strerror(errno));
  if (rc != CURLE_OK) throw platform::Exception(*error ? error : curl_easy_strerror(rc));
  if (code >= 400) throw EHTTPProtocolError(statusLine, code, body_);
}

std::string TPravloHttp::Get(const std::string& url, long long maxBytes) {
  fd_ = -1;
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  Perform(url, maxBytes);
  return std::move(body_);
}

// The descriptor stays the caller's and is not closed here, whether the transfer succeeds or
// throws.
long long TPravloHttp::GetToFile(const std::string& url, int fd, long long ceiling) {
  fd_ = fd;
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  try {
    Perform(url, ceiling);
  } catch (...) {
    // Forgets the descriptor on failure as well, since the caller may close it and its number may
    // be reused.
    fd_ = -1;
    throw;
  }
  fd_ = -1;
  curl_off_t length = -1;
  curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

std::string TPravloHttp::Post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                              long long maxBytes) {
  fd_ = -1;
  curl_mime* form = curl_mime_init(curl_);
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name.c_str());
    // The explicit size lets a value contain zero bytes; libcurl copies the data into the part.
    curl_mime_data(part, value.data(), value.size());
  }
  curl_easy_setopt(curl_, CURLOPT_MIMEPOST, form);
  try {
    Perform(url, maxBytes);
  } catch (...) {
    // The handle refers to the form without owning it, so it is detached before the form is freed,
    // here and on the normal path.
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(form);
    throw;
  }
  curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
  curl_mime_free(form);
  return std::move(body_);
}
