#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "update/_PravloHttp.h"

namespace {

bool LibcurlLoaded() { return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

// A program that links the update client starts without libcurl and its libraries; the first
// HTTP client loads it.
TEST(LibcurlOnDemand, LoadedWithTheFirstHttpClient) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process that has made no request yet
  EXPECT_EXIT(
      {
        const bool atStart = LibcurlLoaded();
        TPravloCookies cookies;
        TPravloHttp http(cookies, {});
        std::exit(!atStart && LibcurlLoaded() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
