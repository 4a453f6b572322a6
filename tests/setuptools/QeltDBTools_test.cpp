/*
 * Checks the helpers that clean file names, look up standard folders, expand folder macros and
 * recognise the default database library. The folder and macro tests build a RedirectedFolders
 * first, since the lookups follow environment variables, and then compare results with paths below
 * that temporary folder. The file-name and library-name tests are plain pairs of input and
 * expected result.
 */
#include "setuptools/_QeltDBTools.h"

#include <gtest/gtest.h>

#include "tests/setuptools/Folders.h"
#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"

namespace {

TEST(ValidFileName, Table) {
  struct Case {
    std::string in;
    bool replacePathChars;
    // 0 sets no limit. A name that is too long keeps maxLen / 2 characters from each end: 5 gives
    // "01" and "89", so four characters, while 6 gives "012" and "789".
    int maxLen;
    std::string out;
  } cases[] = {
      {"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", false, 260, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
      {"a:b?c", false, 0, "a.b c"},
      {"x/y\\z", true, 0, "x_y_z"},
      {"x/y\\z", false, 0, "x/y\\z"},
      {"*\"<>|", false, 0, "     "},
      {"0123456789", false, 5, "0189"},
      {"0123456789", false, 6, "012789"},
      {"0123456789", false, 10, "0123456789"},
      {"\u00e4\u00f6\u00fc\u00df\u20ac", false, 4, "\u00e4\u00f6\u00df\u20ac"},  // counts characters
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidFileName(c.in, c.replacePathChars, c.maxLen), c.out) << c.in;
}

TEST(FolderRoutines, FollowTheEnvironmentWithoutClosingDelimiter) {
  RedirectedFolders folders;
  EXPECT_EQ(GetUserDocumentsDir(), folders.UserDocuments());
  EXPECT_EQ(GetPublicDocumentsDir(), folders.PublicDocuments());
  EXPECT_EQ(GetCommonAppDataDir(), folders.Path("programdata"));
  // The variable now ends in a slash, yet the result must not, so callers can append one
  // themselves.
  setenv("TESSARO_PUBLIC_DOCUMENTS", (folders.PublicDocuments() + "/").c_str(), 1);
  EXPECT_EQ(GetPublicDocumentsDir(), folders.PublicDocuments());
}

TEST(ExpandDBMacros, EveryMacroInAnyLetterCase) {
  RedirectedFolders folders;
  const std::string id = "{ID}";
  const std::string tail = "/Corvane software gmbh/" + id + "/";
  EXPECT_EQ(ExpandDBMacros("/opt/app/", "$userdocuments$db", id), folders.UserDocuments() + tail + "db");
  EXPECT_EQ(ExpandDBMacros("/opt/app/", "$UserDocuments$db", id), folders.UserDocuments() + tail + "db");
  EXPECT_EQ(ExpandDBMacros("/opt/app/", "$PUBLICDOCUMENTS$", id), folders.PublicDocuments() + tail);
  EXPECT_EQ(ExpandDBMacros("/opt/app/", "$ProgramData$x", id), folders.Path("programdata") + tail + "x");
  EXPECT_EQ(ExpandDBMacros("/opt/app/", "$LocalAppData$", id), GetUserAppDataDir() + tail);
  // Not normalised: a folder with a closing delimiter and "/name" give two in a row.
  EXPECT_EQ(ExpandDBMacros("/opt/app/", "$APP$/db", id), "/opt/app//db");
  // An application folder holding a macro is expanded too.
  EXPECT_EQ(ExpandDBMacros("$UserDocuments$", "$app$", id), folders.UserDocuments() + tail);
  // Without its closing dollar sign the text is no macro and stays as it is.
  EXPECT_EQ(ExpandDBMacros("/a", "$APP", id), "$APP");
}

TEST(IsDefaultDBAccessDLL, ExactNameOnly) {
  EXPECT_TRUE(IsDefaultDBAccessDLL("qelt2dbisam.dll"));
  EXPECT_FALSE(IsDefaultDBAccessDLL("QELT2DBISAM.DLL"));
  EXPECT_FALSE(IsDefaultDBAccessDLL("qelt2dbisam.dll "));
}

}  // namespace
