// libcurl is loaded when the first HTTP request is made, not with the program: with its own
// dependencies (TLS, Kerberos, LDAP, SSH, ...) it is some twenty-five libraries, which every
// start of Tessaro would otherwise load for an update command that is seldom run. These
// definitions stand in for the libcurl functions the update client uses and forward to the
// library, loaded on the first call. A library that cannot be loaded fails that request only.
#include <curl/curl.h>

#include <cstdarg>

#include "update/OnDemandLibrary.h"

namespace {

constexpr TOnDemandLibrary kLibcurl{"libcurl.so.4", "The HTTP library"};

// The one argument after an option, as its type is read from the variable arguments.
enum class TArgument { Int, Long, OffT, Pointer };

// Calls the library's setter with the handle, the option and the option's one argument.
template <class F, class Handle, class Option>
auto CallWithArgument(F* real, Handle* handle, Option option, TArgument kind, va_list args) {
  switch (kind) {
    case TArgument::Int:
      return real(handle, option, va_arg(args, int));
    case TArgument::Long:
      return real(handle, option, va_arg(args, long));
    case TArgument::OffT:
      return real(handle, option, va_arg(args, curl_off_t));
    case TArgument::Pointer:
      break;
  }
  return real(handle, option, va_arg(args, void*));  // data, function and blob pointers
}

}  // namespace

#define LIBCURL(name) ON_DEMAND_REAL(kLibcurl, name)

CURLcode curl_global_init(long flags) {
  LIBCURL(curl_global_init);
  return real(flags);
}

CURL* curl_easy_init() {
  LIBCURL(curl_easy_init);
  return real();
}

void curl_easy_cleanup(CURL* handle) {
  LIBCURL(curl_easy_cleanup);
  real(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
  LIBCURL(curl_easy_perform);
  return real(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  LIBCURL(curl_easy_strerror);
  return real(code);
}

// The option's number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  LIBCURL(curl_easy_setopt);
  const TArgument kind = option < CURLOPTTYPE_OBJECTPOINT                               ? TArgument::Long
                         : option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB ? TArgument::OffT
                                                                                      : TArgument::Pointer;
  va_list args;
  va_start(args, option);
  const CURLcode rc = CallWithArgument(real, handle, option, kind, args);
  va_end(args);
  return rc;
}

// Every value is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  LIBCURL(curl_easy_getinfo);
  va_list args;
  va_start(args, info);
  void* result = va_arg(args, void*);
  va_end(args);
  return real(handle, info, result);
}

CURLSH* curl_share_init() {
  LIBCURL(curl_share_init);
  return real();
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  LIBCURL(curl_share_cleanup);
  return real(share);
}

// Sharing and unsharing take a number, the other options a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  LIBCURL(curl_share_setopt);
  const TArgument kind =
      option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE ? TArgument::Int : TArgument::Pointer;
  va_list args;
  va_start(args, option);
  const CURLSHcode rc = CallWithArgument(real, share, option, kind, args);
  va_end(args);
  return rc;
}

curl_mime* curl_mime_init(CURL* handle) {
  LIBCURL(curl_mime_init);
  return real(handle);
}

void curl_mime_free(curl_mime* mime) {
  LIBCURL(curl_mime_free);
  real(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  LIBCURL(curl_mime_addpart);
  return real(mime);
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  LIBCURL(curl_mime_name);
  return real(part, name);
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  LIBCURL(curl_mime_data);
  return real(part, data, size);
}
