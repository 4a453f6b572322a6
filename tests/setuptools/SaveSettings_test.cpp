/*
 * Tests the settings store that keeps values by section and key over an XML file: conversions,
 * missing keys, saving and reloading, damaged files, ownership of passed strings and use from
 * several threads. The fixture gives each test its own temporary file and a store attached to it.
 * Writes change memory and reach the disk through UpdateFile, so a test calls that before it
 * expects values in the file.
 */
#include "setuptools/SaveSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Tools/_XMLIniFile_openxml.h"
#include "tests/fixtures/Locale.h"
#include "tests/fixtures/TempDir.h"
#include "platform/UnicodeText.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Str(const TIntf<IStringData>& v) { return platform::Utf16ToUtf8(StringDataToStr(v.get(), false)); }

class SaveSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before SetFileName because a store that uses its storage path gets a folder beside the
    // file, which these tests do not want.
    store.SetUseStoragePath(false);
    store.SetFileName(file);
  }
  // Writes the raw text of a key, as a hand-edited file would hold it.
  void Raw(const std::string& value) { store.WriteString(u"S", u"K", new TStringData(platform::Utf8ToUtf16(value))); }

  TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  std::string file = (dir / "app.xml").string();
  TSaveSettings store;
};

TEST_F(SaveSettings, IntegersKeepSixtyFourBits) {
  // 2^32 + 1 would come back as 1 if a step on the way cut it to 32 bits.
  store.WriteInteger(u"S", u"K", (std::int64_t{1} << 32) + 1);
  EXPECT_EQ(Str(store.ReadString(u"S", u"K")), "4294967297");
  EXPECT_EQ(store.ReadInteger(u"S", u"K"), (std::int64_t{1} << 32) + 1);
  Raw("2147483648");
  EXPECT_EQ(store.ReadInteger(u"S", u"K"), 2147483648LL);
  Raw("abc");
  EXPECT_EQ(store.ReadInteger(u"S", u"K"), 0);
  EXPECT_EQ(store.ReadIntegerDef(u"S", u"K", 7), 7);
  EXPECT_EQ(store.ReadIntegerDef(u"S", u"missing", -3), -3);
}

TEST_F(SaveSettings, FloatsReadBackExactly) {
  testing_support::CommaLocale comma;  // the stored form ignores the user's locale
  // 0.1 and 1/3 have no exact binary form, so the stored text needs up to 17 significant digits
  // for the equality below to hold.
  for (double v : {1.5, 0.1, 1.0 / 3.0, 123456789.123456789, -2.5e-300}) {
    store.WriteFloat(u"S", u"K", v);
    EXPECT_EQ(store.ReadFloat(u"S", u"K"), v);
  }
  store.WriteFloat(u"S", u"K", 1.5);
  EXPECT_EQ(Str(store.ReadString(u"S", u"K")), "1.5");
  Raw("");
  EXPECT_EQ(store.ReadFloat(u"S", u"K"), 0.0);
  Raw("x");
  EXPECT_EQ(store.ReadFloat(u"S", u"K"), 0.0);
}

TEST_F(SaveSettings, FloatInTheLocaleFormatReadsThroughTheFallback) {
  testing_support::CommaLocale comma;
  TESSARO_REQUIRE_FIXTURE(comma.ok(), "a German locale (localedef)");
  Raw("1,5");
  EXPECT_EQ(store.ReadFloat(u"S", u"K"), 1.5);
}

// In these cases ReadBool is true for 1 alone. ReadBoolDef returns its default when the key is
// absent or not a number, but "2" is a number and gives false even with default true. The lowest
// 32-bit value counts as no value, so it gives the default too.
TEST_F(SaveSettings, BooleansTable) {
  struct Case {
    const char* text;  // nullptr: key absent
    bool readBool;
    bool readBoolDefTrue;
  } cases[] = {{nullptr, false, true}, {"1", true, true},   {"0", false, false},
               {"2", false, false},   {"true", false, true}, {"-2147483648", false, true}};
  for (const Case& c : cases) {
    store.DeleteKey(u"S", u"K");
    if (c.text) Raw(c.text);
    EXPECT_EQ(store.ReadBool(u"S", u"K"), c.readBool) << (c.text ? c.text : "absent");
    EXPECT_EQ(store.ReadBoolDef(u"S", u"K", true), c.readBoolDefTrue) << (c.text ? c.text : "absent");
  }
  store.WriteBool(u"S", u"K", true);
  EXPECT_EQ(Str(store.ReadString(u"S", u"K")), "1");
}

TEST_F(SaveSettings, SectionsAndKeys) {
  EXPECT_FALSE(store.SectionExists(u"S"));
  Raw("v");
  EXPECT_TRUE(store.SectionExists(u"S"));
  // The key was stored as K: lookup ignores letter case.
  EXPECT_TRUE(store.ValueExists(u"S", u"k"));
  store.DeleteKey(u"S", u"K");
  EXPECT_FALSE(store.SectionExists(u"S"));  // present but without keys
  Raw("v");
  store.EraseSection(u"S");
  EXPECT_FALSE(store.ValueExists(u"S", u"K"));
  EXPECT_THROW(store.WriteString(u"", u"K", new TStringData(u"x")), platform::Exception);
}

TEST_F(SaveSettings, ChangesStayInMemoryUntilUpdateFileAndReloadDropsThem) {
  Raw("first");
  EXPECT_FALSE(std::filesystem::exists(file));
  store.UpdateFile();
  EXPECT_EQ(TXMLIniFile(file).ReadString("S", "K", ""), "first");
  Raw("second");
  store.Reload();
  EXPECT_EQ(Str(store.ReadString(u"S", u"K")), "first");
}

TEST_F(SaveSettings, StoragePathFollowsTheFileName) {
  TSaveSettings s;
  s.SetFileName((dir / "data" / "app.xml").string());
  EXPECT_EQ(Str(s.GetStoragePath()), (dir / "data" / "app").string() + "/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "app"));
  EXPECT_EQ(Str(s.GetFileName()), (dir / "data" / "app.xml").string());

  TSaveSettings plain;
  plain.SetUseStoragePath(false);
  plain.SetFileName((dir / "other.xml").string());
  EXPECT_EQ(Str(plain.GetStoragePath()), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

TEST_F(SaveSettings, DamagedFileRaisesAndLeavesNoFile) {
  WriteFile(dir / "bad.xml", "<inifile><section");
  EXPECT_THROW(store.SetFileName((dir / "bad.xml").string()), EXMLParserError);
  EXPECT_EQ(Str(store.ReadString(u"S", u"K")), "");
  store.WriteString(u"S", u"K", new TStringData(u"x"));  // does nothing
  EXPECT_EQ(ReadFile(dir / "bad.xml"), "<inifile><section");
}

TEST_F(SaveSettings, ValueArgumentsAreReleased) {
  struct Counted : TStringData {
    int* gone;
    Counted(int* g) : TStringData(u"v"), gone(g) {}
    ~Counted() override { ++*gone; }
  };
  int gone = 0;
  // No reference is held here, so WriteString has to release the object, and it must be gone when
  // the call returns. A count of 0 would mean a leak.
  store.WriteString(u"S", u"K", new Counted(&gone));
  EXPECT_EQ(gone, 1);
}

// Eight threads read and write one store while it is written to disk again and again: every
// write lands, and the file on disk always opens.
TEST_F(SaveSettings, EightThreadsNoTornFileNoLostWrite) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<bool> torn{false};
  std::atomic<bool> done{false};
  std::thread checker([&] {
    while (!done) {
      try {
        // A file that cannot be opened throws, which counts as torn. The exists test covers the
        // time before the first save.
        if (std::filesystem::exists(file)) TXMLIniFile probe(file);
      } catch (...) {
        torn = true;
      }
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string key = u"key" + platform::Utf8ToUtf16(std::to_string(t));
      for (int i = 0; i < kRounds; ++i) {
        store.WriteInteger(u"Threads", key.c_str(), i);
        if (store.ReadInteger(u"Threads", key.c_str()) != i) torn = true;
        // Each thread saves ten times, at rounds shifted by its number: thread 0 at 0, 20 and so
        // on to 180, thread 7 at 7, 27 and so on to 187. Saves thus fall between the writes of
        // other threads.
        if (i % 20 == t) store.UpdateFile();
      }
    });
  }
  for (auto& th : threads) th.join();
  // The last save by a thread is at round 187, so the final value 199 needs this one to reach the
  // disk. The checker is still running meanwhile.
  store.UpdateFile();
  done = true;
  checker.join();
  EXPECT_FALSE(torn);
  TXMLIniFile result(file);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(result.ReadString("Threads", "key" + std::to_string(t), ""), std::to_string(kRounds - 1));
}

}  // namespace
