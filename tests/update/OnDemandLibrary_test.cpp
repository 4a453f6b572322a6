#include "update/OnDemandLibrary.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "update/_PravloHttp.h"

namespace {

bool Loaded(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

// A program that links the update client starts without libcurl and its libraries; the first
// HTTP client loads it.
TEST(LibcurlOnDemand, LoadedWithTheFirstHttpClient) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process that has made no request yet
  EXPECT_EXIT(
      {
        const bool atStart = Loaded("libcurl.so.4");
        TPravloCookies cookies;
        TPravloHttp http(cookies, {});
        std::exit(!atStart && Loaded("libcurl.so.4") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

constexpr TOnDemandLibrary kMissing{"libtessaro-missing.so.0", "The test library"};
constexpr TOnDemandLibrary kZlib{"libz.so.1", "The compression library"};
using TFunction = void();

// A library that cannot be loaded, or lacks the function, fails each call with a text that names
// it; the program goes on.
TEST(OnDemandLibrary, AMissingLibraryOrFunctionFailsTheCallWithItsName) {
  for (int call = 0; call < 2; ++call) {
    try {
      OnDemandFunction<kMissing, TFunction>("missing_function");
      ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith("The test library cannot be loaded: libtessaro-missing.so.0"));
    }
  }
  try {
    OnDemandFunction<kZlib, TFunction>("missing_function");
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "The compression library lacks missing_function");
  }
  using TVersion = const char*();
  TVersion* version = OnDemandFunction<kZlib, TVersion>("zlibVersion");
  EXPECT_NE(version(), nullptr);
}

}  // namespace
