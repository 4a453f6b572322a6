#include "update/OnDemandLibrary.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fixtures/TempDir.h"
#include "update/_PravloHttp.h"
#include "update/_TarGzExtractor.h"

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

// Likewise libarchive, with the first unpack (here of a file that is no archive).
TEST(LibarchiveOnDemand, LoadedWithTheFirstUnpack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool atStart = Loaded("libarchive.so.13");
        testing_support::TempDir dir;
        testing_support::WriteFile(dir / "update.tar.gz", "no archive");
        TTarGzExtractor extractor;
        extractor.SetFileName((dir / "update.tar.gz").string());
        extractor.SetDirectory(dir.str());
        try {
          extractor.Execute();
        } catch (const platform::Exception&) {
        }
        std::exit(!atStart && Loaded("libarchive.so.13") ? 0 : 1);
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
