/*
 * Checks how TStringList turns items into delimited, comma and line text and back, and how its
 * lookups treat case. The delimiter and case settings are public fields, set before the calls that
 * depend on them.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>

#include "platform/UnicodeText.h"

namespace {

using platform::TStringList;

// With StrictDelimiter on, only the bar separates items; compare the default list below, which
// also splits at blanks.
TStringList Bar() {
  TStringList l;
  l.Delimiter = u'|';
  l.StrictDelimiter = true;
  return l;
}

TEST(StringList, DelimitedFormTable) {
  struct Case {
    std::vector<std::u16string> items;
    std::u16string text;
  } cases[] = {
      {{u"a|b", u"x"}, u"\"a|b\"|x"},
      {{u""}, u"\"\""},
      {{}, u""},
      {{u"say \"hi\"", u" padded "}, u"\"say \"\"hi\"\"\"| padded "},
      {{u"a", u"", u"c"}, u"a||c"},
  };
  for (const Case& c : cases) {
    TStringList l = Bar();
    for (const auto& item : c.items) l.Add(item);
    // A single empty item is written as two quotes to differ from an empty list, whereas an empty
    // item between others needs none.
    EXPECT_EQ(l.DelimitedText(), c.text);
    TStringList back = Bar();
    back.SetDelimitedText(c.text);
    ASSERT_EQ(back.Count(), static_cast<int>(c.items.size())) << platform::Utf16ToUtf8(c.text);
    for (int i = 0; i < back.Count(); ++i) EXPECT_EQ(back.Get(i), c.items[i]);
  }
}

TEST(StringList, TrailingDelimiterAddsEmptyItem) {
  TStringList l = Bar();
  l.SetDelimitedText(u"a|");
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Get(1), u"");
}

TEST(StringList, CommaTextSplitsAtBlanksUnlessQuoted) {
  TStringList l;
  l.SetCommaText(u" a b,\"c d\", e");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Get(0), u"a");
  EXPECT_EQ(l.Get(1), u"b");
  EXPECT_EQ(l.Get(2), u"c d");
  EXPECT_EQ(l.Get(3), u"e");
  EXPECT_EQ(l.CommaText(), u"a,b,\"c d\",e");
}

TEST(StringList, TextSplitsAtEveryLineEnd) {
  TStringList l;
  l.SetText(u"a\rb\nc\r\n\r\nd");
  // CR, LF and CRLF each end one line, and the empty line counts as an item.
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l.Get(3), u"");
  EXPECT_EQ(l.Text(), u"a\r\nb\r\nc\r\n\r\nd\r\n");
}

TEST(StringList, LookupsIgnoreCaseUnlessAsked) {
  TStringList l;
  l.Add(u"\u00C4rger");
  EXPECT_EQ(l.IndexOf(u"\u00E4RGER"), 0);
  l.CaseSensitive = true;
  EXPECT_EQ(l.IndexOf(u"\u00E4RGER"), -1);
}

}  // namespace
