/*
 * Checks the step that unpacks an update archive and announces it to the helper through
 * pravlo.xml, plus the write probe CheckWriteAccess. The extractor cases build an Update, which
 * lays out the folders and configures the extractor, then change a setting, run Execute and
 * compare what is left on disk. Their expectations rest on one order: unpack, write the hand-over
 * file, delete the archive last. A failure on the way therefore leaves the archive where it was.
 */
#include "update/_PravloTarGzExtractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"
#include "tests/update/TestArchive.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "updatehelper/HandOverPaths.h"

namespace fs = std::filesystem;
using namespace test_archive;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The hand-over file is compared byte for byte, so the CR LF after the declaration counts as well.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// A program folder, an archive and an extract folder, all in one temporary folder.
struct Update {
  // Members are initialised in the order they are declared, so dir must stay first: the paths
  // below are built from it. It is also destroyed last, after the extractor.
  TempDir dir;
  std::string root = dir.str() + "/program/";
  std::string extract = dir.str() + "/extract/";
  fs::path archive = dir / "update.tar.gz";
  fs::path handOver = fs::path(root) / "pravlo.xml";
  TPravloTarGzExtractor x;

  explicit Update(const std::string& bytes) {
    fs::create_directory(root);
    fs::create_directory(extract);
    WriteFile(archive, bytes);
    x.SetFileName(archive.string());
    x.SetDirectory(extract);
    x.SetApplicationRootPath(root);
    // Plain concatenation without a separator, which is why root has to end in '/'.
    x.SetFileToStart(root + "Tessaro");
    x.SetSaveParameters(true);
  }
  // The keys that depend on the folders of this run.
  std::string PathKeys() const {
    // The order is part of the expectation: these three keys are written one after the other, in a
    // new section as well as behind the keys of an existing one.
    return "<data name=\"ApplicationRootPath\">" + root + "</data><data name=\"ExtractedPath\">" + extract +
           "</data><data name=\"FileToStart\">" + root + "Tessaro</data>";
  }
};

// Two files and one folder; the hand-over file is expected to say FileCount 3, so the folder entry
// counts too.
std::string TwoFiles() { return test_archive::Build({Folder("bin/"), File("bin/Pravlo", "helper"), File("Tessaro", "main")}); }

}  // namespace

TEST(PravloTarGzExtractor, WritesTheHandOverFileAndDeletesTheArchive) {
  Update u(TwoFiles());
  u.x.SetLanguage("English");
  u.x.Execute();
  EXPECT_EQ(ReadFile(u.handOver), kDeclaration + "<inifile><section name=\"Pravlo\">" + u.PathKeys() +
                                      "<data name=\"FileCount\">3</data><data name=\"Params\"></data>"
                                      "<data name=\"WriteParamFile\">0</data><data name=\"Language\">English</data>"
                                      "</section></inifile>\r\n");
  EXPECT_EQ(ReadFile(fs::path(u.extract) / "bin/Pravlo"), "helper");
  EXPECT_FALSE(fs::exists(u.archive));
  EXPECT_FALSE(u.x.DeleteArchive());  // nothing left to delete
}

TEST(PravloTarGzExtractor, ExistingHandOverFileIsUpdatedInPlace) {
  Update u(TwoFiles());
  // The earlier section already holds Language, FileCount and a key of its own. FileCount goes
  // from 99 to 3 at its old place, while the missing keys are appended behind Custom and the other
  // section keeps its content.
  WriteFile(u.handOver, kDeclaration +
                            "<inifile><section name=\"Other\"><data name=\"Keep\">1</data></section>"
                            "<section name=\"Pravlo\"><data name=\"Language\">German</data>"
                            "<data name=\"FileCount\">99</data><data name=\"Custom\">stays</data></section></inifile>\r\n");
  u.x.SetParams("-a -b ");
  u.x.SetWriteParamFile(true);
  u.x.Execute();  // no language: the key is not written, the old one stays
  EXPECT_EQ(ReadFile(u.handOver), kDeclaration +
                                      "<inifile><section name=\"Other\"><data name=\"Keep\">1</data></section>"
                                      "<section name=\"Pravlo\"><data name=\"Language\">German</data>"
                                      "<data name=\"FileCount\">3</data><data name=\"Custom\">stays</data>" +
                                      u.PathKeys() +
                                      "<data name=\"Params\">-a -b </data><data name=\"WriteParamFile\">1</data>"
                                      "</section></inifile>\r\n");
}

TEST(PravloTarGzExtractor, NothingIsHandedOverWhenUnpackingFailsOrIsAborted) {
  const std::string good = test_archive::Build({File("a.bin", std::string(400000, 'a')), File("b.bin", std::string(400000, 'b'))});
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "truncated");
    // A gzip stream ends in an eight-byte trailer, so cutting ten bytes also takes the end of the
    // compressed data.
    Update u(abort ? good : good.substr(0, good.size() - 10));
    // The flag is set at each report: in the truncated run it stays false and only the damaged
    // data can end the unpacking, in the other run the first report of 50 percent or more stops
    // it.
    u.x.SetOnProgress([&](TTarGzExtractor&, std::uint8_t percent, bool& stop) { stop = abort && percent >= 50; });
    if (abort) {
      EXPECT_THROW(u.x.Execute(), platform::EAbort);
    } else {
      EXPECT_THROW(u.x.Execute(), platform::Exception);
    }
    EXPECT_FALSE(fs::exists(u.handOver));
    // Stopping is not enough: whatever was unpacked up to then has to be gone again.
    EXPECT_TRUE(fs::is_empty(u.extract));
    EXPECT_TRUE(fs::exists(u.archive));
  }
}

TEST(PravloTarGzExtractor, FailedWriteOfTheHandOverFileReachesTheCaller) {
  Update u(TwoFiles());
  // The folder does not exist, so unpacking succeeds but pravlo.xml cannot be created in it.
  u.x.SetApplicationRootPath(u.dir.str() + "/missing-program-folder");
  EXPECT_THROW(u.x.Execute(), platform::Exception);
  EXPECT_TRUE(fs::exists(u.archive));

  // Without saved parameters there is no hand-over file, yet the archive is still deleted. Its
  // deletion depends on nothing having failed, not on a file having been written.
  Update without(TwoFiles());
  without.x.SetSaveParameters(false);
  without.x.Execute();
  EXPECT_FALSE(fs::exists(without.handOver));
  EXPECT_FALSE(fs::exists(without.archive));
}

TEST(PravloTarGzExtractor, KeyThatCannotBeWrittenLeavesNoHalfHandOverFile) {
  // Folder names a Linux file system takes but XML cannot hold: a control character, and bytes
  // that are not UTF-8.
  for (const std::string name : {"extract\x01", "extract\xff"}) {
    Update u(TwoFiles());
    const std::string extract = u.dir.str() + "/" + name + "/";
    fs::create_directory(extract);
    // Replaces the folder set by Update, so that ExtractedPath becomes the key whose value XML
    // cannot hold.
    u.x.SetDirectory(extract);
    EXPECT_THROW(u.x.Execute(), platform::Exception);
    EXPECT_FALSE(fs::exists(u.handOver));
    EXPECT_TRUE(fs::exists(u.archive));

    // Second round with a hand-over file already there: the failing run must leave it exactly as
    // it was, not cut short or partly updated.
    const std::string before = kDeclaration + "<inifile><section name=\"Pravlo\"></section></inifile>\r\n";
    WriteFile(u.handOver, before);
    WriteFile(u.archive, TwoFiles());
    EXPECT_THROW(u.x.Execute(), platform::Exception);
    EXPECT_EQ(ReadFile(u.handOver), before);
  }
}

// A new hand-over replaces one whose update was never installed: the folder that one named is
// removed when it is an unpacked update in the temporary folder, and only then.
TEST(PravloTarGzExtractor, TheExtractFolderOfAReplacedHandOverIsRemovedWhenItIsOne) {
  enum Earlier { Unpacked, ThroughDotDot, Relative, Outside, LinkToOutside, TempItself, BelowUnpacked, InProgram, PravloAtWork };
  const struct {
    Earlier earlier;
    bool removed;
  } cases[] = {{Unpacked, true},       {ThroughDotDot, false}, {Relative, false},
               {Outside, false},       {LinkToOutside, false}, {TempItself, false},
               {BelowUnpacked, false}, {InProgram, false},     {PravloAtWork, false}};
  for (const auto& c : cases) {
    // The trace prints the enumerator's number, for example 3 for Outside.
    SCOPED_TRACE(c.earlier);
    Update u(TwoFiles());
    const fs::path temp = u.dir / "tmp", outside = u.dir / "outside";
    testing_support::TEnv env;
    // Has to come before GetTempDir is called further down, so that the new extract folder lands
    // in this test's own temporary folder.
    env.Set("TMPDIR", temp.c_str());
    fs::create_directories(outside);
    fs::create_directories(temp);
    WriteFile(outside / "keep.txt", "keep");
    const std::string unpacked = CreateUniqueExtractDirectory(temp.string());
    WriteFile(fs::path(unpacked) / "Tessaro", "earlier update");
    fs::create_directories(fs::path(unpacked) / "sub");
    const std::string name = fs::path(ExcludeTrailing(unpacked, "/")).filename().string();
    // Declared outside the switch so that the claim is still held while Execute runs.
    std::optional<platform::FileDescriptor> pravlo;
    std::string named;  // the earlier hand-over's folder
    switch (c.earlier) {
      case Unpacked: named = unpacked; break;
      // This leads to the unpacked folder by a detour. Such a spelling is not followed, so the
      // folder stays.
      case ThroughDotDot: named = (temp / "x" / ".." / name).string() + "/"; break;
      case Relative: named = name + "/"; break;
      case Outside: named = outside.string() + "/"; break;
      case LinkToOutside:
        // The link itself lies directly in the temporary folder, but its target does not; keep.txt
        // behind it must survive.
        fs::create_directory_symlink(outside, temp / "LINK");
        named = (temp / "LINK").string() + "/";
        break;
      case TempItself: named = temp.string() + "/"; break;
      case BelowUnpacked: named = unpacked + "sub/"; break;
      case InProgram:
        // Makes the program folder the temporary folder too, so the named folder lies directly in
        // it and still must not be removed.
        env.Set("TMPDIR", u.root.c_str());
        named = u.root + "old/";
        fs::create_directory(named);
        WriteFile(fs::path(named) / "keep.txt", "keep");
        break;
      case PravloAtWork:
        named = unpacked;
        pravlo = ClaimInstallation(u.root);
        ASSERT_TRUE(pravlo && *pravlo);
        break;
    }
    WriteFile(u.handOver, kDeclaration + "<inifile><section name=\"Pravlo\"><data name=\"ExtractedPath\">" + named +
                              "</data></section></inifile>\r\n");
    u.x.SetDirectory(CreateUniqueExtractDirectory(GetTempDir()));
    u.x.Execute();

    // Whatever happens to the earlier folder, the new hand-over names the new one.
    EXPECT_NE(ReadFile(u.handOver).find("<data name=\"ExtractedPath\">" + u.x.Directory() + "</data>"),
              std::string::npos);
    EXPECT_EQ(ReadFile(fs::path(u.x.Directory()) / "Tessaro"), "main");
    EXPECT_EQ(fs::exists(unpacked), !c.removed);
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
    if (c.earlier == InProgram) {
      EXPECT_EQ(ReadFile(fs::path(named) / "keep.txt"), "keep");
    } else if (!c.removed) {
      EXPECT_EQ(ReadFile(fs::path(unpacked) / "Tessaro"), "earlier update");
    }
  }
}

TEST(PravloTarGzExtractor, ContainsFileLooksCaseSensitivelyInEveryEntryName) {
  // The text may stand anywhere in an entry name: "Pravlo" is found in "sub/Pravlo". In lower case
  // it matches neither that entry nor "PRAVLO.old".
  Update u(test_archive::Build({File("readme.txt", ""), File("sub/Pravlo", ""), File("PRAVLO.old", "")}));
  u.x.SetSaveParameters(false);
  u.x.Execute();
  EXPECT_TRUE(u.x.ContainsFile("Pravlo"));
  EXPECT_TRUE(u.x.ContainsFile("sub/"));
  EXPECT_FALSE(u.x.ContainsFile("pravlo"));
  EXPECT_FALSE(u.x.ContainsFile("Tessaro"));
}

TEST(CheckWriteAccess, ProbesWithANewFileAndLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir / "victim", "keep");
  // A probe opening this fixed name would write through the link into victim, and one cleaning up
  // by that name would delete the link.
  fs::create_symlink(dir / "victim", dir / "check_access.file");  // planted under the old probe name
  EXPECT_TRUE(CheckWriteAccess(dir.str()));
  EXPECT_TRUE(CheckWriteAccess(dir.str() + "/"));
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "check_access.file"));
  // Just victim and the link, so neither of the two successful probes left a file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  EXPECT_FALSE(CheckWriteAccess(dir.str() + "/missing"));
}

TEST(CheckWriteAccess, ReadOnlyFolderGivesFalse) {
  TempDir dir;
  // Other users must be able to pass through the parent. Otherwise the probe would already fail
  // there and say nothing about the read-only folder.
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path readOnly = dir / "ro";
  fs::create_directory(readOnly);
  fs::permissions(readOnly, fs::perms(0555));
  {
    testing_support::Unprivileged nobody;  // root could write into it anyway
    ASSERT_TRUE(nobody.Active());
    EXPECT_FALSE(CheckWriteAccess(readOnly.string()));
  }
  EXPECT_TRUE(fs::is_empty(readOnly));
}
