#include "update/_Pravlo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Tools/_EncryptDecryptString.h"
#include "Tools/_IniFile.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The last two fail for different reasons: one lacks the execute permission, the other has it but
// holds text that the system cannot load as a program.
enum class Helper { None, Startable, NotExecutable, NotAProgram };

// A temporary program folder, optionally with a stand-in for the update helper that records
// how it was started.
struct ProgramFolder {
  TempDir dir;

  void Put(Helper helper) {
    const fs::path pravlo = dir / "Pravlo";
    switch (helper) {
      case Helper::None:
        break;
      case Helper::Startable:
        fs::copy_file(FAKE_PRAVLO, pravlo);
        break;
      case Helper::NotExecutable:
        fs::copy_file(FAKE_PRAVLO, pravlo);
        fs::permissions(pravlo, fs::perms(0644));
        break;
      case Helper::NotAProgram:
        WriteFile(pravlo, "no program at all\n");
        fs::permissions(pravlo, fs::perms(0755));
        break;
    }
  }

  // The stand-in's record: "cwd=…", "arg=…" and "env=…" lines; empty when it did not start
  // within the bound.
  std::vector<std::string> Record(std::chrono::seconds bound = std::chrono::seconds(10)) const {
    const fs::path file = dir / "started.txt";
    // A successful start only means that the process exists, so the record is polled for every 10
    // ms. The steady clock keeps the bound right when the system time is changed.
    for (auto end = std::chrono::steady_clock::now() + bound; !fs::exists(file);) {
      if (std::chrono::steady_clock::now() > end) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::string text = ReadFile(file), line;
    for (char c : text) {
      // A line counts once its line feed is there, so text after the last one is dropped: "a\nb"
      // gives just "a". The exchange stores the line and empties it for the next one.
      if (c != '\n') line += c;
      else lines.push_back(std::exchange(line, {}));
    }
    return lines;
  }
};

// Returns what follows the prefix on each line that begins with it; "arg=/x/Pravlo" gives
// "/x/Pravlo" for "arg=". All matches are returned, so comparing with a list of one also shows
// that there was no second.
std::vector<std::string> Starting(const std::vector<std::string>& record, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& l : record)
    if (l.rfind(prefix, 0) == 0) found.push_back(l.substr(prefix.size()));
  return found;
}

}  // namespace

TEST(StartPendingUpdate, StartsTheHelperOnlyWhenAnUpdateWaitsAndTheHelperStarts) {
  const struct {
    bool handOver;
    Helper helper;
    bool started;
  } cases[] = {
      {false, Helper::Startable, false},   {true, Helper::None, false},     {true, Helper::NotExecutable, false},
      {true, Helper::NotAProgram, false}, {true, Helper::Startable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hand-over " << c.handOver << ", helper " << static_cast<int>(c.helper));
    ProgramFolder folder;
    folder.Put(c.helper);
    // There is no section in it, so the start can only depend on the file being there. The text is
    // compared again afterwards because starting the helper must not change it.
    const std::string handOver = "<inifile>untouched</inifile>";
    if (c.handOver) WriteFile(folder.dir / "pravlo.xml", handOver);

    EXPECT_EQ(StartPendingUpdate(folder.dir.str() + "/"), c.started);
    if (c.started) {
      auto record = folder.Record();
      ASSERT_FALSE(record.empty()) << "the helper did not start";
      // The single argument is the program's own path, which by convention comes first; nothing
      // else is passed.
      EXPECT_EQ(Starting(record, "arg="), std::vector<std::string>{folder.dir.str() + "/Pravlo"});
    } else {
      EXPECT_FALSE(fs::exists(folder.dir / "started.txt"));
    }
    if (c.handOver) {
      EXPECT_EQ(ReadFile(folder.dir / "pravlo.xml"), handOver);
    }
  }
}

TEST(StartPendingUpdate, FolderNamedLikeTheHandOverFileIsNoPendingUpdate) {
  ProgramFolder folder;
  folder.Put(Helper::Startable);
  // The name exists but is no regular file, so a mere test for existence would wrongly start the
  // helper.
  fs::create_directory(folder.dir / "pravlo.xml");
  EXPECT_FALSE(StartPendingUpdate(folder.dir.str() + "/"));
  EXPECT_FALSE(fs::exists(folder.dir / "started.txt"));
}

TEST(StartUpdateHelper, HelperRunsInTheProgramFolderWithoutArgumentsAndWithTheZoneVariable) {
  ProgramFolder folder;
  folder.Put(Helper::Startable);
  // Set to "0" beforehand so that the expected single "1" shows the inherited value being
  // replaced, not added a second time.
  setenv("SEE_MASK_NOZONECHECKS", "0", 1);
  setenv("TESSARO_INHERITED", "yes", 1);
  const bool started = StartUpdateHelper(folder.dir.str());  // without the trailing '/'
  // Cleared before the assertion, which would leave the test early and let the variables reach
  // later tests. The helper has its own copy of the environment, so its record is not affected.
  unsetenv("SEE_MASK_NOZONECHECKS");
  unsetenv("TESSARO_INHERITED");
  ASSERT_TRUE(started);

  auto record = folder.Record();
  ASSERT_FALSE(record.empty()) << "the helper did not start";
  EXPECT_EQ(Starting(record, "cwd="), std::vector<std::string>{folder.dir.str()});
  EXPECT_EQ(Starting(record, "arg="), std::vector<std::string>{folder.dir.str() + "/Pravlo"});
  EXPECT_EQ(Starting(record, "env=SEE_MASK_NOZONECHECKS="), std::vector<std::string>{"1"});
  EXPECT_EQ(Starting(record, "env=TESSARO_INHERITED="), std::vector<std::string>{"yes"});
}

namespace {

// An engine whose proxy settings file lies in a temporary folder.
struct Engine {
  testing_support::TEnv env;
  TempDir home;
  // A pointer and not a plain member, because the engine may only be made after the constructor
  // body has set XDG_DATA_HOME.
  std::unique_ptr<TPravlo> pravlo;
  Engine() {
    env.Set("XDG_DATA_HOME", home.str().c_str());
    pravlo = std::make_unique<TPravlo>();
  }
};

}  // namespace

TEST(SignatureAddress, SigEndsThePathAndTheQueryStays) {
  const struct {
    const char* archive;
    const char* signature;
  } cases[] = {
      {"http://h/u/update.tar.gz", "http://h/u/update.tar.gz.sig"},
      {"http://h/u/update.tar.gz?upnum=7", "http://h/u/update.tar.gz.sig?upnum=7"},
      {"http://h/get?file=a.tgz&x=y?z", "http://h/get.sig?file=a.tgz&x=y?z"},
      {"http://h/u/update.tar.gz#part", "http://h/u/update.tar.gz.sig#part"},
      {"http://h/a.tgz?q=1#p", "http://h/a.tgz.sig?q=1#p"},
  };
  // The path ends at the first '?' or '#'. In "get?file=a.tgz&x=y?z" the suffix goes behind "get",
  // and the second '?' is simply part of the query.
  for (const auto& c : cases) EXPECT_EQ(SignatureAddress(c.archive), c.signature) << c.archive;
}

TEST(ReadFormDescription, FieldsInLineOrderEachNameWithItsFirstValue) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The first line is the post address, the last one the rate limit, and the fields lie between
  // them. CR LF, LF and CR alone all end a line. In the second case "A=2" keeps its own spelling
  // but gets "1", since names are matched without regard to case and the first value wins; "b"
  // likewise gets "x=y", and "flag" without '=' gets an empty value.
  const struct {
    const char* text;
    const char* post;
    Fields fields;
    bool crypt;
  } cases[] = {
      {"http://h/post\r\n65536", "http://h/post", {}, false},
      {"http://h/post\na=1\nB=x=y\nA=2\nb\nflag\n100\n",
       "http://h/post",
       {{"a", "1"}, {"B", "x=y"}, {"A", "1"}, {"b", "x=y"}, {"flag", ""}},
       false},
      {"p\rstate=<modfile>\rCrypt=1\r0", "p", {{"state", "<modfile>"}, {"Crypt", "1"}}, true},
      // The rate limit line never counts as a field, even when it holds "crypt=1".
      {"p\r\nx=1\r\ncrypt=1", "p", {{"x", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TFormDescription form = ReadFormDescription(c.text);
    EXPECT_EQ(form.PostAddress, c.post);
    EXPECT_EQ(form.Fields, c.fields);
    EXPECT_EQ(form.Crypt, c.crypt);
  }
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"", "Received data not valid!"},
      // One line: the post address is there, the rate limit line is not.
      {"http://h/post", "The form description holds no rate limit line."},
      {"http://h/post\r\n", "The form description holds no rate limit line."},
  };
  // A line break after the address does not make a second line, so the last text is refused like
  // the one without it.
  for (const auto& c : refused) {
    try {
      ReadFormDescription(c.text);
      // Without this a text that is accepted would pass unnoticed, as no exception means that no
      // check runs.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

TEST(ReadPravloLimits, SettingsScaleAndMissingOrNonPositiveValuesKeepTheDefaults) {
  TMemIniFile ini;
  ini.SetText(
      "[Global]\nUpdateAnswerLimitKB=64\nUpdateSignatureLimitKB=0\nUpdateArchiveLimitMB=3\n"
      "UpdateMinimumSpeed=-5\nUpdateSpeedWindow=2\n");
  const TPravloLimits limits = ReadPravloLimits(ini, "Global");
  const TPravloLimits defaults;
  // 64 KB become 65536 bytes and 3 MB become 3145728, while the speed window is taken as it
  // stands. The 0 and the -5 are not taken over.
  EXPECT_EQ(limits.AnswerBytes, 64 * 1024);
  EXPECT_EQ(limits.SignatureBytes, defaults.SignatureBytes);
  EXPECT_EQ(limits.ArchiveBytes, 3 * 1024 * 1024);
  EXPECT_EQ(limits.MinimumSpeed, defaults.MinimumSpeed);
  EXPECT_EQ(limits.SpeedWindowSeconds, 2);
  const TPravloLimits none = ReadPravloLimits(ini, "Other");
  EXPECT_EQ(none.AnswerBytes, defaults.AnswerBytes);
  EXPECT_EQ(none.ArchiveBytes, defaults.ArchiveBytes);
}

TEST(PravloEngine, UpdateServerGetsHttpInFrontUnlessItHoldsIt) {
  Engine e;
  const std::pair<const char*, const char*> cases[] = {
      {"updates.example/u", "http://updates.example/u"},
      {"http://updates.example/u", "http://updates.example/u"},
      {"x?next=http://y", "x?next=http://y"},
      {"HTTP://upper.example", "http://HTTP://upper.example"},
      {"", ""},
      {"  ", ""},
  };
  for (const auto& [in, out] : cases) {
    e.pravlo->SetUpdateServer(in);
    EXPECT_EQ(e.pravlo->UpdateServer, out);
  }
}

TEST(PravloEngine, PlaceholdersAreFilledInAnyCaseAndTheStateGoesEnciphered) {
  Engine e;
  TPravlo& p = *e.pravlo;
  p.Language = "English";
  p.ClientIdentifier = "c-1";
  p.AnswerKey = "abcd-the rest does not count";
  EXPECT_EQ(p.ExpandPlaceholders("<ClientVersion>/<LANG>/<lang>/<upNUM>"), "3/English/English/c-1");
  p.InstalledState = {"<m>", "</m>"};
  const std::string expanded = p.ExpandPlaceholders("a=<MODFILE>&b=<modfile>");
  // Skips "a=" and takes all up to the '&', which relies on the cipher text holding no '&' itself.
  const std::string cipher = expanded.substr(2, expanded.find('&') - 2);
  // Both placeholders must give the same text, so enciphering the same state twice gives the same
  // result.
  EXPECT_EQ(expanded, "a=" + cipher + "&b=" + cipher);
  TEncryptDecryptString c;
  // Agrees with the engine's key in the first four characters only, which is enough to decipher.
  // Each line of the state, the last one too, comes back with a CR LF.
  c.SetKey("abcdXXXX");
  EXPECT_EQ(c.Decrypt(cipher), "<m>\r\n</m>\r\n");
}

TEST(PravloEngine, AnAnswerKeyOutsideAsciiEntersTheCipherInWindows1252) {
  Engine e;
  TPravlo& p = *e.pravlo;
  // In UTF-8 the word takes five bytes, in Windows-1252 four. Converting first and then cutting to
  // four gives the whole word; cutting the UTF-8 bytes would give "Käs", the key that must fail
  // below.
  p.AnswerKey = "K\xC3\xA4se, the rest does not count";  // "Käse"
  p.InstalledState = {"<m>", "</m>"};
  const std::string cipher = p.ExpandPlaceholders("<modfile>");
  TEncryptDecryptString ansiKey, utf8Key;
  ansiKey.SetKey("K\xE4se");
  utf8Key.SetKey("K\xC3\xA4s");
  EXPECT_EQ(ansiKey.Decrypt(cipher), "<m>\r\n</m>\r\n");
  EXPECT_NE(utf8Key.Decrypt(cipher), "<m>\r\n</m>\r\n");
}

TEST(PravloEngine, WithoutAnUpdateServerTheSearchNamesTheSetting) {
  // Next on the welcome page starts the search; what the finish page then shows is kept.
  struct Searching : TPravloWizard {
    // Pointers to the test's own variables, since the wizard belongs to the engine and cannot be
    // asked once Execute has returned.
    std::string* finished;
    std::uint8_t* state;
    Searching(std::string* f, std::uint8_t* s) : finished(f), state(s) {}
    void ShowModal() override {
      NextClick();
      *finished = State().Finished;
      *state = FinishState();
    }
  };
  const std::pair<const char*, std::string> cases[] = {
      {"English",
       "No update server is set, so no updates can be searched for.\n\nEnter the address of the update server as "
       "UpdateServer in section [Global] of the file Tessaro.ini beside the program."},
      {"German",
       "Es ist kein Update-Server eingestellt, daher kann nicht nach Updates gesucht werden.\n\nTragen Sie die "
       "Adresse des Update-Servers als UpdateServer im Abschnitt [Global] der Datei Tessaro.ini neben dem Programm "
       "ein."},
  };
  for (const auto& [language, text] : cases) {
    SCOPED_TRACE(language);
    Engine e;
    e.pravlo->SetApplicationRootPath(e.home.str());
    e.pravlo->SetProductName("Tessaro");
    e.pravlo->SetLanguage(language);
    e.pravlo->SetUpdateServer("");
    std::string finished;
    std::uint8_t state = 0;
    e.pravlo->SetWizardFactory([&] { return std::make_unique<Searching>(&finished, &state); });
    e.pravlo->Execute();
    EXPECT_EQ(finished, text);
    EXPECT_EQ(state, TPravloWizard::fsError);
  }
}

TEST(PravloEngine, WithoutWriteAccessOnlyTheMessageShows) {
  struct Recorder : TPravloWizard {
    int* admin;
    int* shown;
    Recorder(int* a, int* s) : admin(a), shown(s) {}
    // The message is a method of the wizard, so the factory is needed here too, although the
    // window itself must never open. Afterwards the engine holds no wizard any more.
    void ShowAdminRightsRequired() override { ++*admin; }
    void ShowModal() override { ++*shown; }
  };
  Engine e;
  int admin = 0, shown = 0;
  e.pravlo->SetApplicationRootPath((e.home / "no such folder").string());
  e.pravlo->SetWizardFactory([&] { return std::make_unique<Recorder>(&admin, &shown); });
  e.pravlo->Execute();
  EXPECT_EQ(admin, 1);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(e.pravlo->Wizard(), nullptr);
}

namespace {

// An installed state whose module holds a chain of elements, so that it nests `depth` levels.
std::string NestedState(int depth) {
  // The elements m and module are the first two levels, so depth - 2 elements are added: a depth
  // of 9 gives seven.
  std::string chain;
  for (int i = 2; i < depth; ++i) chain += "<a>";
  for (int i = 2; i < depth; ++i) chain += "</a>";
  return "<m><module id=\"1\" version=\"2.0\">" + chain + "</module></m>\r\n";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

TEST(PravloEngine, AnInstalledStateIsWrittenBackAsItWasAndADeepOneStaysLinearOrIsNotRead) {
  Engine e;
  e.pravlo->SetApplicationRootPath(e.home.str());
  // The state names this file and one called "gone". As only this one exists, only the other gets
  // download="true" when the state is prepared; the change element is left out of the result.
  WriteFile(e.home / "Tessaro", "");
  // A usual state keeps its layout: declaration, two blanks per level, CR LF.
  WriteFile(e.home / "pravlo.pvx",
            "<modules>\r\n<module id=\"1\" version=\"2.0\"><change description=\"old\"/>"
            "<file name=\"Tessaro\" path=\"\"/><file name=\"gone\" path=\"lib\\x\"/></module>\r\n</modules>\r\n");
  e.pravlo->Prepare();
  EXPECT_EQ(Joined(e.pravlo->InstalledState),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<modules>\r\n"
            "  <module id=\"1\" version=\"2.0\">\r\n"
            "    <file name=\"Tessaro\" path=\"\" />\r\n"
            "    <file name=\"gone\" path=\"lib\\x\" download=\"true\" />\r\n"
            "  </module>\r\n"
            "</modules>\r\n");

  // Deeper than a module list ever is, the state goes out on one line, no longer than it came;
  // past the bound it counts as nothing installed, however deep it is.
  const struct {
    int depth;
    bool read;
  } cases[] = {{9, true}, {64, true}, {65, false}, {250000, false}};
  // 64 and 65 lie on either side of the bound. At 250000 levels, code that calls itself once per
  // level could run out of stack, so refusing must not depend on walking down that way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string state = NestedState(c.depth);
    WriteFile(e.home / "pravlo.pvx", state);
    // The same engine prepares again and again, so each call has to replace the former state.
    // After depth 64 was read, depth 65 must leave the list empty.
    e.pravlo->Prepare();
    if (!c.read) {
      EXPECT_TRUE(e.pravlo->InstalledState.empty());
      continue;
    }
    ASSERT_EQ(e.pravlo->InstalledState.size(), 1u);
    const std::string& written = e.pravlo->InstalledState.front();
    EXPECT_NE(written.find("<module id=\"1\" version=\"2.0\"><a><a>"), std::string::npos) << written;
    // At depth 64 the state has 481 characters, so fewer than 545 may come out. Two blanks per
    // level would add thousands, as indentation grows with the square of the depth.
    EXPECT_LT(written.size(), state.size() + 64);
  }
}
