/*
 * Checks a repository of database entries kept as sections of an XML file and merged with a
 * second, local file in the user's documents. Each test writes one or both files through the
 * fixture's Load, which constructs the repository and loads it, then reads entries by index. Tests
 * that change entries call Save and look at the files again. The fixture redirects the document
 * folders and keeps the installation file in a temporary folder.
 */
#include "setuptools/_CorvaneDatabaseRepository.h"

#include <gtest/gtest.h>

#include "tests/setuptools/Folders.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "tests/fixtures/TempDir.h"
#include "platform/UnicodeText.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kId = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

std::string Str(const TIntf<IStringData>& v) {
  return platform::Utf16ToUtf8(StringDataToStr(v.get(), false));
}

// The exact frame of a saved file, line ends included, so it serves both to make input and to
// compare whole files after Save.
std::string XmlFile(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inifile>" + body + "</inifile>\r\n";
}

class Repository : public ::testing::Test {
 protected:
  // Loads the installation file, with the local file when one is given.
  TIntf<TCorvaneDatabaseRepository> Load(const std::string& installation,
                                         const std::string& local = "", bool publicDocs = true) {
    // An empty body writes nothing, so a second Load in one test reads the file the first one
    // left.
    if (!installation.empty()) WriteFile(file, XmlFile(installation));
    if (!local.empty()) {
      std::filesystem::create_directories(localDir);
      WriteFile(localDir + "/qeltdb.xml", XmlFile(local));
    }
    // The callback counts into the fixture, so the repository must not call it after the fixture
    // is gone.
    TIntf<TCorvaneDatabaseRepository> r =
        new TCorvaneDatabaseRepository(publicDocs, [this](TCorvaneDatabaseRepository*) { ++changes; });
    r->Load(app.str() + "/", file, "Title", kId);
    return r;
  }

  // Members are initialised in this order: file needs app, and localDir needs folders, so both
  // folders must come first.
  RedirectedFolders folders;
  TempDir app;
  std::string file = (app / "qeltdb.xml").string();
  std::string localDir = folders.UserDocuments() + "/Corvane software gmbh/" + kId;
  // Adds up over all loads in a test unless it is reset.
  int changes = 0;
};

TEST_F(Repository, InstallationValueWinsEvenWhenEmptyLocalFillsTheRest) {
  auto r = Load(
      "<section name=\"MAIN_DATABASE\"><data name=\"DBHost\"></data><data name=\"Active\">1</data></section>",
      "<section name=\"MAIN_DATABASE\"><data name=\"DBHost\">local-host</data>"
      "<data name=\"DBUser\">bob</data></section>"
      "<section name=\"Extra\"><data name=\"Database\">x</data><data name=\"Active\">1</data></section>");
  // MAIN_DATABASE is in both files and counts once; Extra comes from the local file alone.
  ASSERT_EQ(r->GetCount(), 2);
  EXPECT_EQ(Str(r->GetName(1)), "Extra");
  // The installation file has DBHost with no text, and that still hides local-host. DBUser is
  // absent there, so bob shows through.
  EXPECT_EQ(Str(r->GetDBHost(0, false)), "");
  EXPECT_EQ(Str(r->GetDBUser(0)), "bob");
  EXPECT_EQ(Str(r->GetDatabase(1)), "x");
  EXPECT_TRUE(r->LocalRepositoryExists());

  // A write to the merged section lands in the installation file, the local file stays.
  r->SetCaption(1, new TStringData(u"Extra caption"));
  r->Save();
  EXPECT_EQ(TXMLIniFile(file).ReadString("Extra", "Caption", ""), "Extra caption");
  // The default "none" comes back because the local file never received a caption.
  EXPECT_EQ(TXMLIniFile(localDir + "/qeltdb.xml").ReadString("Extra", "Caption", "none"), "none");
}

TEST_F(Repository, MainDatabaseComesFirstInTheListOnly) {
  auto r = Load(
      "<section name=\"A\"></section><section name=\"B\"></section><section name=\"C\"></section>"
      "<section name=\"MAIN_DATABASE\"><data name=\"Active\">1</data></section>");
  // The section stands last in the file but takes index 0, pushing A, B and C to 1, 2 and 3.
  EXPECT_EQ(Str(r->GetName(0)), "MAIN_DATABASE");
  EXPECT_EQ(Str(r->GetName(1)), "A");
  EXPECT_EQ(Str(r->GetName(3)), "C");
  EXPECT_EQ(r->GetCurrentIndex(), 0);
  r->SetDBUser(0, new TStringData(u"u"));
  r->Save();
  const std::string text = ReadFile(file);
  // Saving keeps the order of the file, where C still precedes MAIN_DATABASE.
  EXPECT_LT(text.find("name=\"C\""), text.find("MAIN_DATABASE"));
}

// Only "1" marks these entries as active: 0, 2 and x are passed over. With no active entry the
// index is -1.
TEST_F(Repository, CurrentIndexFallsToTheFirstActiveEntry) {
  struct Case {
    std::string file;
    int current;
  } cases[] = {
      {"<section name=\"MAIN_DATABASE\"><data name=\"Active\">0</data></section>"
       "<section name=\"B\"><data name=\"Active\">1</data></section>",
       1},
      {"<section name=\"B\"><data name=\"Active\">2</data></section>", -1},
      {"<section name=\"B\"><data name=\"Active\">x</data></section>"
       "<section name=\"C\"><data name=\"Active\">1</data></section>",
       1},
  };
  for (const Case& c : cases) {
    // Load is called once per row on the same fixture, so the count starts again to show one
    // notice per load.
    changes = 0;
    auto r = Load(c.file);
    EXPECT_EQ(r->GetCurrentIndex(), c.current) << c.file;
    EXPECT_EQ(changes, 1);
  }
}

TEST_F(Repository, CaptionRules) {
  auto r = Load(
      "<section name=\"MAIN_DATABASE\"><data name=\"DBAccessDLL\">qelt2dbisam.dll</data>"
      "<data name=\"DBHost\">$DataStoragePath$db</data></section>"
      "<section name=\"Net\"><data name=\"DBAccessDLL\">other.dll</data>"
      "<data name=\"DBHost\">server</data><data name=\"Database\">sales</data></section>"
      "<section name=\"Named\"><data name=\"Caption\">Shown</data></section>");
  // With this DLL the caption is the host with its macro expanded. The storage path ends in "/",
  // so db follows directly.
  EXPECT_EQ(Str(r->GetCaption(0)),
            folders.PublicDocuments() + "/Corvane software gmbh/" + kId + "/db");
  // With the other DLL, host and database are joined. A Caption value, as in the third entry, is
  // used as it stands.
  EXPECT_EQ(Str(r->GetCaption(1)), "server/sales");
  EXPECT_EQ(Str(r->GetCaption(2)), "Shown");
}

TEST_F(Repository, StoragePathDefaultsFollowUsePublicDocuments) {
  auto pub = Load("<section name=\"X\"></section>");
  EXPECT_EQ(Str(pub->GetDataStoragePath()),
            folders.PublicDocuments() + "/Corvane software gmbh/" + kId + "/");
  // The file from the first Load is read again; only the flag differs, moving the default from the
  // public to the user's documents.
  auto user = Load("", "", false);
  EXPECT_EQ(Str(user->GetDataStoragePath()),
            folders.UserDocuments() + "/Corvane software gmbh/" + kId + "/");
  EXPECT_EQ(Str(user->GetLocalSettingsStoragePath()),
            folders.UserDocuments() + "/Corvane software gmbh/" + kId + "/");
  EXPECT_EQ(user->LocalRepositoryFileName(), localDir + "/qeltdb.xml");
}

TEST_F(Repository, ExpandPathTakesMacrosEnvironmentAndTrims) {
  setenv("SETRIMO_TEST_VAR", "value", 1);
  auto r = Load(
      "<section name=\"MAIN_DATABASE\"><data name=\"DataStoragePath\">/data/$APP$</data></section>");
  // Outer blanks and the tab are trimmed, and the macro matches in any case. Its value holds
  // $APP$, which is expanded in turn. A set variable is replaced, while the name of an unset one
  // stays with its percent signs.
  EXPECT_EQ(Str(r->ExpandPath(new TStringData(u"  $datastoragepath$x/%SETRIMO_TEST_VAR%/%NOT_SET_X%\t"))),
            "/data/" + app.str() + "/x/value/%NOT_SET_X%");
  // The environment belongs to the whole process, so the variable would otherwise remain for later
  // tests.
  unsetenv("SETRIMO_TEST_VAR");
}

TEST_F(Repository, ConnectionParamsInTheBarForm) {
  auto r = Load("<section name=\"MAIN_DATABASE\"></section>");
  platform::TStringList list;
  list.Add(u"a|b");
  list.Add(u"x");
  r->SetConnectionParams(0, new TStringListData(&list, false));
  // The item that contains the bar is stored in quotes, so reading back gives two items and not
  // three.
  EXPECT_EQ(r->Value(0, "DBConnectionParams"), "\"a|b\"|x");
  TIntf<IStringListData> back = r->GetConnectionParams(0);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(Str(back->Get(0)), "a|b");
  EXPECT_EQ(Str(back->Get(1)), "x");
}

TEST_F(Repository, AddFindsExistingNamesWithoutWriting) {
  auto r = Load("<section name=\"main_database\"><data name=\"Active\">1</data></section>");
  // Kind 2 is the main database, found here although the section is in lower case, so no second
  // one is made.
  EXPECT_EQ(r->Add(2, nullptr), 0);
  // Kind 1 has the fixed name OfflineDB and ignores the name passed; kind 0 takes the name it is
  // given.
  EXPECT_EQ(r->Add(1, new TStringData(u"ignored")), 1);
  EXPECT_EQ(Str(r->GetName(1)), "OfflineDB");
  EXPECT_EQ(r->Add(0, new TStringData(u"Remote")), 2);
  r->Save();
  // The existing section gains nothing, and the new ones hold only Network: 0 for kind 1 and 1 for
  // kind 0.
  EXPECT_EQ(ReadFile(file),
            XmlFile("<section name=\"main_database\"><data name=\"Active\">1</data></section>"
                    "<section name=\"OfflineDB\"><data name=\"Network\">0</data></section>"
                    "<section name=\"Remote\"><data name=\"Network\">1</data></section>"));
  EXPECT_EQ(r->GetKind(0), 2);
  EXPECT_EQ(r->GetKind(1), 1);
  EXPECT_EQ(r->GetKind(2), 0);
}

TEST_F(Repository, ActiveEntriesAndIndexErrors) {
  auto r = Load("<section name=\"A\"><data name=\"Active\">1</data></section>"
                "<section name=\"B\"></section><section name=\"C\"><data name=\"Active\">1</data></section>");
  EXPECT_EQ(r->GetActiveCount(), 2);
  // Active entries are counted from 0, so number 1 is C, at list index 2. A number past the last
  // gives -1, while a bad list index raises.
  EXPECT_EQ(r->GetActiveIndex(1), 2);
  EXPECT_EQ(r->GetActiveIndex(2), -1);
  EXPECT_THROW(r->GetDBHost(3, false), platform::EStringListError);
  EXPECT_THROW(r->SetActive(-1, true), platform::EStringListError);
}

TEST_F(Repository, DamagedFileRaisesFromLoadAndSaveDoesNothing) {
  WriteFile(file, "<inifile>");
  // An empty callback is accepted.
  TIntf<TCorvaneDatabaseRepository> r = new TCorvaneDatabaseRepository(true, {});
  EXPECT_THROW(r->Load(app.str(), file, "", kId), EXMLParserError);
  // After the failed load there is no content to save, and writing would replace the damaged file.
  r->Save();
  EXPECT_EQ(ReadFile(file), "<inifile>");
}

TEST_F(Repository, LocalRepositoryIsItsOwnLocal) {
  auto r = Load("<section name=\"A\"></section>",
                "<section name=\"L\"><data name=\"Active\">1</data></section>");
  TIntf<IDatabaseRepository> local = r->GetLocalRepository();
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetCount(), 1);
  // Compares the pointers: the local repository returns itself, not a further copy.
  EXPECT_EQ(local->GetLocalRepository().get(), local.get());
}

}  // namespace
