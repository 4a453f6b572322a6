// The library as an installer sees it: loaded with dlopen, called through its three exports.
#include <acl/libacl.h>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/acl.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/setuptools/AclText.h"
#include "tests/setuptools/Folders.h"
#include "tests/fixtures/FakeSystemctl.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Process.h"
#include "setuptools/Setrimo.h"

namespace {

using testing_support::FakeSystemctl;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kLibrary = (testing_support::ProgramDir() / "libSetrimo.so").string();

// Loads the library anew for each test and looks up its three exports by name. The environment is
// redirected while the members are built, before SetUp loads the library, and is restored after
// TearDown has closed it.
class Setrimo : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not
    // in the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // dlsym returns a bare address, so nothing checks these signatures: they must be kept equal to
    // the exports by hand.
    setupDataStorePath = reinterpret_cast<bool (*)(const char*, const char*)>(
        dlsym(handle, "VuskSetupDataStorePath"));
    writeFileVersion = reinterpret_cast<bool (*)(const char*, const char*)>(
        dlsym(handle, "WriteFileVersionToFile"));
    startService = reinterpret_cast<int32_t (*)(const char*, int32_t)>(
        dlsym(handle, "QeltMUSStartService"));
    ASSERT_TRUE(setupDataStorePath && writeFileVersion && startService);
    // Makes the library run the fake in place of the real systemctl, so no test starts a service
    // on this machine.
    setenv("TESSARO_SYSTEMCTL", fake.Path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSARO_SYSTEMCTL");
    // TearDown also runs after a failed assertion in SetUp, when handle may still be null.
    if (handle) dlclose(handle);
  }

  std::string AppDir() const { return app.str() + "/"; }
  std::string Custom(const std::string& name) const { return (app / "custom" / name).string(); }

  void* handle = nullptr;
  bool (*setupDataStorePath)(const char*, const char*) = nullptr;
  bool (*writeFileVersion)(const char*, const char*) = nullptr;
  int32_t (*startService)(const char*, int32_t) = nullptr;
  RedirectedFolders folders;
  TempDir app;
  TempDir tools;
  // Takes its folder from tools, so it must be declared after it.
  FakeSystemctl fake{tools.path()};
};

// Expected text of the main database section. It is compared as a whole, so the order of the keys
// matters. The macros in DBHost and DocumentsPath stay unexpanded in the file, and dataStoragePath
// appears just as it was passed to the call. The Network key is expected only where the section
// did not exist before.
std::string MainSection(const std::string& dataStoragePath, bool network) {
  return std::string("<section name=\"MAIN_DATABASE\">") +
         (network ? "<data name=\"Network\">0</data>" : "") +
         "<data name=\"Active\">1</data><data name=\"DBAccessDLL\">qelt2dbisam.dll</data>"
         "<data name=\"Database\">corvanedb</data><data name=\"DBHost\">$DataStoragePath$db</data>"
         "<data name=\"DBUser\"></data><data name=\"DBPassword\"></data>"
         "<data name=\"StartParam\">SYNCDB</data><data name=\"DataStoragePath\">" +
         dataStoragePath +
         "</data><data name=\"DocumentsPath\">$DataStoragePath$docroot</data>"
         "<data name=\"DocumentsRepType\">local</data></section>";
}

// The file has a CRLF after the XML declaration and one at the end, and none between the sections.
std::string XmlFile(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inifile>" + body + "</inifile>\r\n";
}

// Looks for an entry that names the group users in the folder's default ACL, the one that files
// and folders created inside it inherit. A missing group or an unreadable ACL gives false.
bool UsersHaveFullAccess(const std::string& folder) {
  const struct group* users = getgrnam("users");
  acl_t acl = acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT);
  if (!acl || !users) return false;
  bool found = false;
  acl_entry_t e;
  // acl_get_entry returns 1 for an entry, 0 after the last and -1 on error, so the loop ends on
  // both of the latter.
  for (int r = acl_get_entry(acl, ACL_FIRST_ENTRY, &e); r == 1;
       r = acl_get_entry(acl, ACL_NEXT_ENTRY, &e)) {
    acl_tag_t tag;
    acl_get_tag_type(e, &tag);
    // Entries for named groups carry a gid as qualifier. For a named user it would be a uid, and
    // the owner entries have none.
    if (tag != ACL_GROUP) continue;
    // The qualifier is an allocated copy, which has to be freed for each entry.
    void* q = acl_get_qualifier(e);
    found = found || *static_cast<gid_t*>(q) == users->gr_gid;
    acl_free(q);
  }
  acl_free(acl);
  return found;
}

TEST(SetrimoLibrary, ExportsExactlyTheThreeFunctions) {
  platform::SpawnOptions options;
  // -D reads the dynamic symbol table, which is what dlsym searches, and --defined-only drops the
  // symbols the library merely imports.
  options.argv = {"nm", "-D", "--defined-only", "--format=posix", kLibrary};
  options.pipeOutput = true;
  auto nm = platform::Process::Spawn(options);
  TESSARO_REQUIRE_FIXTURE(nm != nullptr, "nm from binutils");
  std::string output;
  while (!nm->WaitFor(std::chrono::milliseconds(20))) output += nm->Read(65536);
  // Picks up what nm wrote between the last read in the loop and its end. The loop itself reads
  // while nm runs, so that a full pipe cannot block it.
  output += nm->Read(1 << 20);
  ASSERT_EQ(nm->ExitCode(), 0);
  std::set<std::string> exported;
  std::istringstream lines(output);
  // A line holds the name, the type and then value and size, which getline swallows so that the
  // next round starts at a name.
  for (std::string name, type, rest; lines >> name >> type && std::getline(lines, rest);)
    if (type != "A") exported.insert(name);  // "A": the version node itself
  EXPECT_EQ(exported, (std::set<std::string>{"QeltMUSStartService", "VuskSetupDataStorePath",
                                             "WriteFileVersionToFile"}));
}

TEST_F(Setrimo, FreshInstallationWritesIdentifierStoreAndDatabaseFile) {
  // Neither store nor data exists yet, so the call has to create the parent folder as well.
  const std::string store = (tools / "store" / "data").string();
  ASSERT_TRUE(setupDataStorePath(AppDir().c_str(), store.c_str()));

  const std::string id = ReadFile(Custom("UniqueApplication.cvid"));
  // The identifier is a GUID in braces with upper-case hex digits and no line break after it,
  // since regex_match covers the whole file.
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
      << id;
  EXPECT_EQ(ReadFile(Custom("qeltdb.xml")), XmlFile(MainSection(store, true)));
  EXPECT_TRUE(std::filesystem::is_directory(store));
  EXPECT_TRUE(UsersHaveFullAccess(store));

  // A second call keeps the identifier, so every path derived from it stays.
  ASSERT_TRUE(setupDataStorePath(AppDir().c_str(), store.c_str()));
  EXPECT_EQ(ReadFile(Custom("UniqueApplication.cvid")), id);
}

TEST_F(Setrimo, ExistingIdentifierIsKeptAndMustBeAGuid) {
  std::filesystem::create_directories(app / "custom");
  // The blank in front and the line break behind must not reach the folder name checked below, yet
  // the file itself has to stay byte for byte the same.
  const std::string written = " {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\r\n";
  WriteFile(Custom("UniqueApplication.cvid"), written);
  ASSERT_TRUE(setupDataStorePath(AppDir().c_str(), "$LocalAppData$db"));
  EXPECT_EQ(ReadFile(Custom("UniqueApplication.cvid")), written);
  EXPECT_TRUE(std::filesystem::is_directory(
      folders.Path("home/.local/share") + "/Corvane software gmbh/{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}/db"));

  // The identifier becomes a folder name in paths such as the one above, and this text would lead
  // up out of the intended folder, so the call must refuse it.
  WriteFile(Custom("UniqueApplication.cvid"), "../../etc");
  EXPECT_FALSE(setupDataStorePath(AppDir().c_str(), "$LocalAppData$db"));
}

TEST_F(Setrimo, ExtDbOrEmptyPathMakesOnlyTheIdentifier) {
  for (const char* path : {"{extdb}", ""}) {
    TempDir fresh;
    const std::string dir = fresh.str() + "/";
    ASSERT_TRUE(setupDataStorePath(dir.c_str(), path));
    EXPECT_TRUE(std::filesystem::exists(fresh / "custom" / "UniqueApplication.cvid"));
    EXPECT_FALSE(std::filesystem::exists(fresh / "custom" / "qeltdb.xml")) << path;
  }
  // A null store path counts like an empty one, whereas a null or empty application folder fails
  // the call.
  EXPECT_TRUE(setupDataStorePath(AppDir().c_str(), nullptr));
  EXPECT_FALSE(setupDataStorePath("", "{extdb}"));  // never below the root folder
  EXPECT_FALSE(setupDataStorePath(nullptr, nullptr));
}

TEST_F(Setrimo, StoreInTheMakersDocumentsFoldersIsLeftAlone) {
  struct Case {
    const char* path;
    std::string documents;
  } cases[] = {{"$PublicDocuments$db", folders.PublicDocuments()},
               {"$userdocuments$db", folders.UserDocuments()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir fresh;
    const std::string dir = fresh.str() + "/";
    ASSERT_TRUE(setupDataStorePath(dir.c_str(), c.path));
    const std::string id = ReadFile(fresh / "custom" / "UniqueApplication.cvid");
    // The call succeeds without creating the store's folder, here the documents folder plus maker
    // and identifier. The macro is still written to the database file unexpanded, as the next
    // check shows.
    EXPECT_FALSE(std::filesystem::exists(c.documents + "/Corvane software gmbh/" + id));
    EXPECT_EQ(ReadFile(fresh / "custom" / "qeltdb.xml"), XmlFile(MainSection(c.path, true)));
  }
}

// A store path where no folder of its own can be (a private file; a symbolic link, which anyone
// who may write where it lies could have planted, to a private folder) fails the call, says why,
// and grants the group users nothing on what is there: an installer run as root opens no file
// or folder to every user.
TEST_F(Setrimo, StorePathThatIsNoFolderOfItsOwnFailsAndGrantsNothing) {
  const std::string secret = (tools / "f").string(), privateFolder = (tools / "private").string();
  WriteFile(secret, "secret\n");
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directory(privateFolder);
  std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(tools / "st");
  std::filesystem::create_directory_symlink(privateFolder, tools / "st" / "linkdb");
  const std::string linkdb = (tools / "st" / "linkdb").string();
  // The third case adds a slash because a path that ends in one makes the system resolve the link
  // and report the folder behind it. The check for a link has to work on the path without the
  // slash.
  struct Case {
    std::string path, target, says;
  } cases[] = {{secret, secret, "cannot be created"},
               {linkdb, privateFolder, "is a symbolic link"},
               {linkdb + "/", privateFolder, "is a symbolic link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Taken before the call, so the comparison afterwards shows a changed ACL on the file or
    // folder the path leads to.
    const std::string before = AclText(c.target);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setupDataStorePath(AppDir().c_str(), c.path.c_str()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(AclText(c.target), before);
    // The store has to be settled before the database file is written, or a failed call would
    // leave a file that points to an unusable path.
    EXPECT_FALSE(std::filesystem::exists(Custom("qeltdb.xml")));
  }
  EXPECT_EQ(ReadFile(secret), "secret\n");
  EXPECT_TRUE(std::filesystem::is_symlink(linkdb));
}

TEST_F(Setrimo, ExistingMainDatabaseKeepsItsOtherKeys) {
  std::filesystem::create_directories(app / "custom");
  WriteFile(Custom("qeltdb.xml"),
            XmlFile("<section name=\"Other\"><data name=\"X\">1</data></section>"
                    "<section name=\"MAIN_DATABASE\"><data name=\"Caption\">Main</data>"
                    "<data name=\"Database\">old</data></section>"));
  const std::string store = (tools / "s").string();
  ASSERT_TRUE(setupDataStorePath(AppDir().c_str(), store.c_str()));
  const std::string file = ReadFile(Custom("qeltdb.xml"));
  // Database is replaced where it stands, while Active, which was missing, is added behind the
  // existing keys. Caption and the section Other are untouched.
  EXPECT_NE(file.find("<section name=\"Other\"><data name=\"X\">1</data></section>"
                      "<section name=\"MAIN_DATABASE\"><data name=\"Caption\">Main</data>"
                      "<data name=\"Database\">corvanedb</data><data name=\"Active\">1</data>"),
            std::string::npos)
      << file;
  // The section was there already, so it gets no Network key.
  EXPECT_EQ(file.find("Network"), std::string::npos);
}

TEST_F(Setrimo, MainDatabaseOnlyInTheLocalFileGetsNoNetworkKey) {
  std::filesystem::create_directories(app / "custom");
  const std::string id = "{11111111-2222-3333-4444-555555555555}";
  WriteFile(Custom("UniqueApplication.cvid"), id);
  // The local database file lies below the user's documents, in a folder named after the
  // identifier. That is why the identifier file is written first, with a known value.
  const std::string localDir = folders.UserDocuments() + "/Corvane software gmbh/" + id;
  std::filesystem::create_directories(localDir);
  WriteFile(localDir + "/qeltdb.xml",
            XmlFile("<section name=\"MAIN_DATABASE\"><data name=\"Network\">0</data></section>"));
  const std::string store = (tools / "s").string();
  ASSERT_TRUE(setupDataStorePath(AppDir().c_str(), store.c_str()));
  // The section in the local file counts as existing, so the Network key is left out although the
  // file in custom is created from nothing.
  EXPECT_EQ(ReadFile(Custom("qeltdb.xml")), XmlFile(MainSection(store, false)));
}

TEST_F(Setrimo, DamagedDatabaseFileFailsAndKeepsTheIdentifier) {
  std::filesystem::create_directories(app / "custom");
  WriteFile(Custom("qeltdb.xml"), "<inifile><sect");
  EXPECT_FALSE(setupDataStorePath(AppDir().c_str(), (tools / "s").c_str()));
  // The identifier is made before the database file is opened, so it outlives the failure. The
  // damaged file is kept as it was.
  EXPECT_TRUE(std::filesystem::exists(Custom("UniqueApplication.cvid")));
  EXPECT_EQ(ReadFile(Custom("qeltdb.xml")), "<inifile><sect");
}

// ---- service

class SetrimoService : public Setrimo {
 protected:
  void SetUp() override {
    Setrimo::SetUp();
    // With an inactive service the library goes on to start it. An active one would end the call
    // with 1056 first.
    fake.SetState("inactive");
  }
  // The server's registration program: records its arguments and folder, ends with exitCode.
  void Registration(int exitCode) {
    const std::string program = (app / "QeltMultiUserServerSVC").string();
    // The script appends, so a second run would show up as a second line. It logs its arguments
    // and working folder, for example "-install in /tmp/x".
    WriteFile(program, "#!/bin/sh\necho \"$* in $(pwd)\" >> '" + (tools / "registration.log").string() +
                           "'\nexit " + std::to_string(exitCode) + "\n");
    // Includes the execute permission, without which the script could not be run.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  std::string RegistrationLog() { return ReadFile(tools / "registration.log"); }
};

TEST_F(SetrimoService, InstallRegistersThenStartsTheDefaultService) {
  Registration(0);
  EXPECT_EQ(startService(app.str().c_str(), 1), 0);
  // The temporary folder's path may contain links, so it is resolved before it is compared with
  // the folder the script reports.
  EXPECT_EQ(RegistrationLog(), "-install in " + std::filesystem::canonical(app.path()).string() + "\n");
  // The "--" ends the options, so a service name that starts with a dash is not taken for one.
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{"start -- QeltMUSService"});
}

TEST_F(SetrimoService, OnlyTheLowByteOfInstallCounts) {
  Registration(0);
  std::filesystem::create_directories(app / "custom");
  WriteFile(Custom("qeltmussvc.cfg"), "[Global]\r\nServiceName=MyServer\r\n");
  // 0x100 is not zero, but its low byte is, so it means no registration. The log stays empty and
  // the service named in the configuration file is started.
  EXPECT_EQ(startService(app.str().c_str(), 0x100), 0);
  EXPECT_EQ(RegistrationLog(), "");
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{"start -- MyServer"});
}

// An installer may unload the library and load it again; the programs it runs must still end in
// a running process (the library's child-end handler must not point into unloaded code).
TEST_F(SetrimoService, LoadedAgainAfterAnUnloadStillRunsItsPrograms) {
  Registration(0);
  EXPECT_EQ(startService(app.str().c_str(), 1), 0);
  dlclose(handle);
  // Stored in handle again, so that TearDown closes this second load and not the one already
  // closed.
  handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // The old address belongs to the closed load. The other two function pointers are not looked up
  // again and must not be called in this test.
  startService = reinterpret_cast<int32_t (*)(const char*, int32_t)>(dlsym(handle, "QeltMUSStartService"));
  ASSERT_TRUE(startService);
  EXPECT_EQ(startService(app.str().c_str(), 1), 0);
  EXPECT_EQ(fake.Actions().size(), 2u);
}

TEST_F(SetrimoService, FailedRegistrationStillStartsAndIsReportedOnlyWhenTheStartFailsToo) {
  // The service may be registered already: the start goes on and succeeds.
  Registration(3);
  EXPECT_EQ(startService(app.str().c_str(), 1), SETRIMO_OK);
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{"start -- QeltMUSService"});

  // The start fails too: its error code, with the registration's failure above it.
  fake.Answer("start", "Failed to start QeltMUSService.service: Unit QeltMUSService.service not found.\n", 5);
  // The low 16 bits hold the service error, here 1060 for an unknown service, and the registration
  // failure lies in the bits above, so a caller can read both from one number.
  EXPECT_EQ(startService(app.str().c_str(), 1), SETRIMO_REGISTRATION_FAILED | 1060);
  // Without the program the registration cannot even be started, which has a code of its own,
  // unlike the exit code 3 before.
  std::filesystem::remove(app / "QeltMultiUserServerSVC");
  EXPECT_EQ(startService(app.str().c_str(), 1), SETRIMO_REGISTRATION_NOT_STARTED | 1060);
  // One start that succeeded and two that failed: a failed registration never kept the start from
  // being tried.
  EXPECT_EQ(fake.Actions().size(), 3u);

  // No registration code is one of the service's own error codes.
  for (int code : {SETRIMO_REGISTRATION_NOT_STARTED, SETRIMO_REGISTRATION_TIMEOUT, SETRIMO_REGISTRATION_FAILED}) {
    for (unsigned service : {0u, 2u, 5u, 123u, 1053u, 1056u, 1060u, 1062u, 1064u, 1066u}) {
      EXPECT_NE(static_cast<unsigned>(code), service);
      // Masking with 0xFFFF must give back the service code, which holds only if the registration
      // codes leave the low 16 bits clear.
      EXPECT_EQ((static_cast<unsigned>(code) | service) & 0xFFFF, service);
    }
  }
}

TEST_F(SetrimoService, ServiceErrorsComeBackAsCodes) {
  std::filesystem::create_directories(app / "custom");
  WriteFile(Custom("qeltmussvc.cfg"), "[Global]\r\nServiceName=\r\n");
  EXPECT_EQ(startService(app.str().c_str(), 0), 123);  // empty name
  // Without the file the default service name applies again.
  std::filesystem::remove(Custom("qeltmussvc.cfg"));
  fake.Answer("start", "Failed to start QeltMUSService.service: Unit QeltMUSService.service not found.\n", 5);
  EXPECT_EQ(startService(app.str().c_str(), 0), 1060);
  // Takes back the failing answer, so that the next result comes from the active state alone.
  fake.Answer("start", "", 0);
  fake.SetState("active");  // already running: not started again
  EXPECT_EQ(startService(app.str().c_str(), 0), 1056);
  // Counts the fake's calls of whatever kind, so even a query of the state would be noticed below.
  const size_t calls = fake.Calls().size();
  EXPECT_EQ(startService(nullptr, 1), 1);  // no installation folder: nothing run
  EXPECT_EQ(fake.Calls().size(), calls);
}

// ---- file version

TEST_F(Setrimo, VersionOfOneOfOurProgramsAndOfATextFile) {
  const std::string out = (tools / "version.txt").string();
  const std::string program = (testing_support::ProgramDir() / TESSARO_VERSIONED_PROGRAM).string();
  ASSERT_TRUE(writeFileVersion(program.c_str(), out.c_str()));
  EXPECT_EQ(ReadFile(out), TESSARO_VERSION);

  WriteFile(tools / "plain.txt", "no version here");
  ASSERT_TRUE(writeFileVersion((tools / "plain.txt").c_str(), out.c_str()));
  // A readable file without version information is no failure: the call succeeds and writes zeros.
  EXPECT_EQ(ReadFile(out), "0.0.0.0");

  // Removes the earlier result, so the last check proves that the two failing calls, for a missing
  // file and for a folder, create no output.
  std::filesystem::remove(out);
  EXPECT_FALSE(writeFileVersion((tools / "missing").c_str(), out.c_str()));
  EXPECT_FALSE(writeFileVersion(tools.str().c_str(), out.c_str()));
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Run as root by an installer, the version file's write does not follow a link that another user
// planted in a shared folder (sticky, anyone may write) to a file of root's: the call fails,
// says why, and nothing is written.
TEST_F(Setrimo, VersionFileIsNotWrittenThroughAnotherUsersLinkInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "the link of another user is made as root";
  const struct passwd* account = getpwnam("tessarotest");
  TESSARO_REQUIRE_FIXTURE(account != nullptr, "the test user of scripts/setup-test-user.sh");
  const std::filesystem::path shared = tools / "sticky";
  std::filesystem::create_directory(shared);
  // Set with chmod because the mode of a newly created folder is cut by the umask.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  WriteFile(tools / "rootfile", "root's");
  const std::string link = (shared / "version.txt").string();
  std::filesystem::create_symlink(tools / "rootfile", link);
  // lchown changes the owner of the link itself, where chown would follow it and give away the
  // target file.
  ASSERT_EQ(lchown(link.c_str(), account->pw_uid, account->pw_gid), 0);

  const std::string program = (testing_support::ProgramDir() / TESSARO_VERSIONED_PROGRAM).string();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writeFileVersion(program.c_str(), link.c_str()));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("is not followed"), std::string::npos) << said;
  EXPECT_EQ(ReadFile(tools / "rootfile"), "root's");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The link is the one entry in the folder, so the failed write left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
}

}  // namespace
