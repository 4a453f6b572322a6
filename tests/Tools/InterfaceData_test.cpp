/*
 * Checks the reference-counted value objects that carry text, bytes and string lists behind
 * interfaces, and the helpers that read them. Many calls hand over a new object to which the
 * caller keeps no reference; the receiver reads and releases it, while one held in a TIntf
 * outlives the call. Text values parse their text into numbers, booleans and dates or raise
 * EConvertError; byte values refuse those conversions with EAssertionFailed. Text turns into ANSI
 * or bytes by way of Windows-1252. A string list value wraps a list that it may or may not own,
 * and its variant view converts the whole text of that list.
 */
#include "Tools/_InterfaceData.h"

#include <gtest/gtest.h>

#include <clocale>

#include "tests/fixtures/Locale.h"
#include "tests/fixtures/TempDir.h"
#include "platform/UnicodeText.h"

namespace {

// Counts how many value objects were destroyed.
int g_destroyed = 0;
// The count is global, so a test that uses it has to set it to 0 first.
class TCountedStringData : public TStringData {
 public:
  using TStringData::TStringData;
  ~TCountedStringData() override { ++g_destroyed; }
};

// A receiving method as the framework's methods are: it reads its value argument and releases it.
std::u16string Receive(IStringData* value) { return StringDataToStr(value, true); }

TEST(InterfaceData, ValueHandedOverWithoutReferenceDiesWithTheCall) {
  g_destroyed = 0;
  EXPECT_EQ(Receive(new TCountedStringData(u"abc")), u"abc");
  EXPECT_EQ(g_destroyed, 1);

  // The TIntf keeps a reference of its own, so the release inside Receive gives up the call's
  // share and the object lives on until reset.
  TIntf<IStringData> held = new TCountedStringData(u"kept");
  EXPECT_EQ(Receive(held.get()), u"kept");
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(held->Length(), 4);
  held.reset();
  EXPECT_EQ(g_destroyed, 2);
}

TEST(InterfaceData, StringDataToStrKeepsZerosAndGivesEmptyForNull) {
  EXPECT_EQ(StringDataToStr(nullptr, true), u"");
  TIntf<IStringData> v = new TStringData();
  const char16_t withZero[] = {u'a', 0, u'b'};
  // The length is given, so the zero in the middle is kept as an ordinary character.
  v->SetData(withZero, 3);
  EXPECT_EQ(StringDataToStr(v.get(), false), std::u16string(withZero, 3));
  v->SetText(withZero);  // stops at the zero
  EXPECT_EQ(StringDataToStr(v.get(), false), u"a");
  v->SetData(withZero, 0);
  EXPECT_EQ(v->Length(), 0);
  // Even at length 0 there is a terminator to read, so Data can be passed on as zero-terminated
  // text.
  EXPECT_EQ(v->Data()[0], u'\0');
}

TEST(InterfaceData, CompareIsOrdinalAndReleasesTheOther) {
  TIntf<IStringData> a = new TStringData(u"a");
  // Ordinal order compares code units: 'a' is 0x61 and 'B' is 0x42, so "a" comes after "B". A
  // dictionary order would say the opposite. The new object is handed over without a reference.
  EXPECT_GT(a->Compare(new TStringData(u"B")), 0);
  EXPECT_LT(a->CompareChars(u"b"), 0);
  EXPECT_EQ(a->CompareChars(u"a"), 0);
  // A null argument is accepted and ranks below the text "a".
  EXPECT_GT(a->Compare(nullptr), 0);
}

TEST(InterfaceData, AsBooleanTable) {
  struct Case {
    const char16_t* text;
    int expected;  // 1 true, 0 false, -1 raises
  } cases[] = {{u"1", 1},   {u"-5", 1},    {u"TRUE", 1}, {u"tRuE", 1}, {u"0", 0},
               {u"false", 0}, {u"False", 0}, {u"yes", -1}, {u"", -1}};
  // Non-zero numbers count as true, negative ones included, and the two words match in whatever
  // case. Other text, the empty one too, raises instead of passing for false.
  for (const Case& c : cases) {
    TIntf<IStringData> v = new TStringData(c.text);
    if (c.expected < 0)
      EXPECT_THROW(v->AsBoolean(), EConvertError) << "text " << platform::Utf16ToUtf8(c.text);
    else
      EXPECT_EQ(v->AsBoolean(), c.expected == 1) << "text " << platform::Utf16ToUtf8(c.text);
  }
}

TEST(InterfaceData, NumberConversions) {
  // The temporary TIntf lives to the end of the full expression, so the object is still there
  // while it converts.
  EXPECT_EQ(TIntf<IStringData>(new TStringData(u"-42"))->AsInteger(), -42);
  EXPECT_EQ(TIntf<IStringData>(new TStringData(u"$1F"))->AsInteger(), 31);
  EXPECT_EQ(TIntf<IStringData>(new TStringData(u"0x10"))->AsInt64(), 16);
  EXPECT_EQ(TIntf<IStringData>(new TStringData(u"2147483647"))->AsInteger(), 2147483647);
  // 2147483648 is one more than a 32-bit int can hold: AsInteger raises rather than wrapping to a
  // negative number, and AsInt64 takes the same text.
  EXPECT_THROW(TIntf<IStringData>(new TStringData(u"2147483648"))->AsInteger(), EConvertError);
  EXPECT_EQ(TIntf<IStringData>(new TStringData(u"2147483648"))->AsInt64(), 2147483648LL);
  // The digits of the lowest value exceed INT64_MAX by one, so reading them as a positive number
  // and negating afterwards would overflow.
  EXPECT_EQ(TIntf<IStringData>(new TStringData(u"-9223372036854775808"))->AsInt64(), INT64_MIN);
  EXPECT_THROW(TIntf<IStringData>(new TStringData(u"12a"))->AsInteger(), EConvertError);
  // A blank after the digits is refused just like a letter.
  EXPECT_THROW(TIntf<IStringData>(new TStringData(u"12 "))->AsInteger(), EConvertError);
  EXPECT_DOUBLE_EQ(TIntf<IStringData>(new TStringData(u"1.5"))->AsFloat(), 1.5);
  // The C library's strtod accepts "nan", so the conversion has to turn it down itself.
  EXPECT_THROW(TIntf<IStringData>(new TStringData(u"nan"))->AsFloat(), EConvertError);
  EXPECT_THROW(TIntf<IStringData>(new TStringData(u"1.5x"))->AsFloat(), EConvertError);
}

TEST(InterfaceData, FloatFollowsTheLocaleDecimalSeparator) {
  // The comma locale has to stay in force for both conversions below, hence a named object rather
  // than a temporary.
  testing_support::CommaLocale comma;
  TESSARO_REQUIRE_FIXTURE(comma.ok(), "a German locale (localedef)");
  EXPECT_DOUBLE_EQ(*TryStrToFloatLocale("1,5"), 1.5);
  // With a comma as the separator, a point is no longer accepted as a second spelling.
  EXPECT_FALSE(TryStrToFloatLocale("1.5"));
}

TEST(InterfaceData, DateTime) {
  TIntf<IStringData> v = new TStringData(u"2000-01-01 12:00:00");
  // The whole part counts days from 30 December 1899, which makes 1 January 2000 day 36526; noon
  // adds half a day.
  EXPECT_DOUBLE_EQ(v->AsDateTime(), 36526.5);
  v->SetText(u"06:00");
  // A time without a date gives just the fraction: 6 of 24 hours is 0.25.
  EXPECT_DOUBLE_EQ(v->AsDateTime(), 0.25);
  v->SetText(u"not a date");
  EXPECT_THROW(v->AsDateTime(), EConvertError);
}

TEST(InterfaceData, KindsAndIdentity) {
  TIntf<IStringData> s = new TStringData(u"x");
  EXPECT_EQ(s->DataKind(), 1);
  EXPECT_EQ(s->VarType(), 258);
  EXPECT_EQ(s->AsStringData().get(), s.get());  // itself, not a copy
  EXPECT_EQ(s->AsInterface().get(), static_cast<IInterface*>(s.get()));

  TIntf<IBinaryData> b = new TBinaryData("\x01\x02");
  EXPECT_EQ(b->DataKind(), 3);
  EXPECT_EQ(b->VarType(), 8209);
  EXPECT_EQ(b->AsBinaryData().get(), b.get());
  EXPECT_TRUE(b.Query<IVariantData>());
  EXPECT_TRUE(b.Query<IBinaryData>());
  // Query finds interfaces the object itself has. Bytes can be converted with AsStringData, but
  // that gives another object and does not make this one an IStringData.
  EXPECT_FALSE(b.Query<IStringData>());
  EXPECT_FALSE(s.Query<IBinaryData>());
}

TEST(InterfaceData, BinaryDataRefusesNumberConversions) {
  // The bytes spell a valid number, so the refusals below depend on the kind of value and not on
  // its content.
  TIntf<IBinaryData> b = new TBinaryData("12");
  try {
    b->AsInteger();
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    // The message is compared up to the unit name; whatever follows it is left open.
    EXPECT_NE(std::string(e.what()).find("Assertion fehlgeschlagen (_InterfaceData"),
              std::string::npos);
  }
  EXPECT_THROW(b->AsBoolean(), EAssertionFailed);
  EXPECT_THROW(b->AsFloat(), EAssertionFailed);
  EXPECT_THROW(b->AsDateTime(), EAssertionFailed);
  EXPECT_THROW(b->AsInt64(), EAssertionFailed);
}

TEST(InterfaceData, AnsiConversionsUseWindows1252) {
  TIntf<IStringData> s = new TStringData(u"\u20AC\u00E4\u4E2D");  // euro, a-umlaut, outside
  TIntf<IAnsiStringData> a = s->AsAnsiStringData();
  // The euro sign becomes 0x80 and a-umlaut 0xE4. The third character has no place in the code
  // page and turns into a question mark instead of raising.
  EXPECT_EQ(std::string(a->Data(), a->Length()), "\x80\xE4?");
  TIntf<IBinaryData> bytes = s->AsBinaryData();
  EXPECT_EQ(bytes->Size(), 3);
  // The first star reaches the shared array pointer, the second the vector itself.
  EXPECT_EQ((**bytes->Data())[0], 0x80);

  // Every byte survives the way through text and back.
  std::string all;
  // The 256 values include bytes such as 0x81 to which Windows-1252 assigns no character; these
  // must come back unchanged too.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  TIntf<IBinaryData> b = new TBinaryData(all);
  TIntf<IAnsiStringData> back = b->AsAnsiStringData();
  EXPECT_EQ(std::string(back->Data(), back->Length()), all);
  EXPECT_EQ(b->AsStringData()->Data()[0x80], u'\u20AC');
}

TEST(InterfaceData, BinarySetBytesSharesAndSetBufferCopiesExactly) {
  TIntf<IBinaryData> b = new TBinaryData();
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  // The value keeps this very array, so the write through shared below is visible in Data.
  b->SetBytes(shared);
  (*shared)[0] = 9;
  EXPECT_EQ((**b->Data())[0], 9);

  const std::uint8_t buffer[] = {4, 5, 6, 7};
  // Takes two of the four bytes into an array of its own.
  b->SetBuffer(buffer, 2);
  EXPECT_EQ(b->Size(), 2);
  EXPECT_EQ(**b->Data(), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ((*shared)[0], 9);  // the former array is not written
  EXPECT_THROW(b->SetBuffer(buffer, -1), platform::Exception);
  // A size beyond 32 bits is not cut to its low bits: it fails to allocate instead of
  // copying more than was allocated. AddressSanitizer ends the program on an allocation that
  // large instead of throwing, so there the call must end the program.
  const std::int64_t huge = (std::int64_t{1} << 62) + 2;
#if TESSARO_ADDRESS_SANITIZER
  // The low 32 bits of huge are just 2, so a cut size would look valid. A death test runs the call
  // in a child process, and this test goes on afterwards.
  EXPECT_DEATH(b->SetBuffer(buffer, huge), "allocation-size-too-big|exceeds maximum supported size");
#else
  EXPECT_ANY_THROW(b->SetBuffer(buffer, huge));
#endif
  // Neither refused size may disturb the two bytes stored before.
  EXPECT_EQ(b->Size(), 2);
}

TEST(InterfaceData, AnsiStringData) {
  TIntf<IAnsiStringData> a = new TAnsiStringData("ab");
  a->SetData("x\0y", 3);
  EXPECT_EQ(a->Length(), 3);
  a->SetText("hello");
  EXPECT_EQ(std::string(a->Data()), "hello");
  // Going through the base interface and back must lead to the same object, not to a wrapper.
  TIntf<IAnsiStringData> same = TIntf<IInterface>(a.get()).Query<IAnsiStringData>();
  EXPECT_EQ(same.get(), a.get());
}

TEST(InterfaceData, StringDataToIntUsesLow32BitsOfDefault) {
  EXPECT_EQ(StringDataToInt(new TStringData(u"17"), true, 0), 17);
  // The default is 2^32 + 5, whose low 32 bits are 5.
  EXPECT_EQ(StringDataToInt(new TStringData(u"x"), true, (std::int64_t{1} << 32) + 5), 5);
  // A null value gives the default; 0xFFFFFFFF read as a signed 32-bit number is -1.
  EXPECT_EQ(StringDataToInt(nullptr, true, 0xFFFFFFFFLL), -1);
}

// ---- string list value

TEST(StringListData, FirstAndLastOfEmptyListAreEmptyGetRaises) {
  // The true hands the new list over to the value, which then deletes it.
  TIntf<IStringListData> l = new TStringListData(new platform::TStringList, true);
  EXPECT_EQ(StringDataToStr(l->First().get(), false), u"");
  EXPECT_EQ(StringDataToStr(l->Last().get(), false), u"");
  EXPECT_THROW(l->Get(0), platform::EStringListError);
}

TEST(StringListData, OwnershipDecidesWhetherTheListSurvives) {
  struct Watched : platform::TStringList {
    bool* gone;
    explicit Watched(bool* g) : gone(g) {}
    ~Watched() override { *gone = true; }
  };
  bool gone = false;
  { TIntf<IStringListData> l = new TStringListData(new Watched(&gone), true); }
  EXPECT_TRUE(gone);
  gone = false;
  // This list lives on the stack, so a value that deleted it would corrupt memory; false keeps it
  // out of the value's hands.
  Watched kept(&gone);
  { TIntf<IStringListData> l = new TStringListData(&kept, false); }
  EXPECT_FALSE(gone);
}

TEST(StringListData, TextAndItems) {
  platform::TStringList list;
  // The list is declared before the value that refers to it and so outlives it.
  TIntf<IStringListData> l = new TStringListData(&list, false);
  l->AddObject(u"abc", nullptr);
  // Three characters plus the CR LF that ends the item.
  EXPECT_EQ(l->TextLength(), 5);
  l->SetText(new TStringData(u"a\r\nb"));
  EXPECT_EQ(l->Count(), 2);
  // A line break at the end closes the last item and does not start an empty third one.
  l->SetText(new TStringData(u"a\r\nb\r\n"));
  EXPECT_EQ(l->Count(), 2);
  EXPECT_EQ(StringDataToStr(l->Last().get(), false), u"b");
  EXPECT_EQ(VariantDataToStr(l.get(), false), u"a\r\nb\r\n");
  EXPECT_EQ(l->Compare(new TStringData(u"a\r\nb\r\n")), 0);

  int marker = 0;
  // Returns the index of the new item, 2, since "a" and "b" come before it.
  EXPECT_EQ(l->AddObject(u"Name=Value", &marker), 2);
  // Names are compared without regard to case, as IndexOf below compares whole items.
  EXPECT_EQ(l->IndexOfName(u"NAME"), 2);
  EXPECT_EQ(StringDataToStr(l->Values(u"name").get(), false), u"Value");
  EXPECT_EQ(StringDataToStr(l->Names(2).get(), false), u"Name");
  EXPECT_EQ(StringDataToStr(l->ValueFromIndex(2).get(), false), u"Value");
  EXPECT_EQ(StringDataToStr(l->Values(u"missing").get(), false), u"");
  EXPECT_EQ(l->IndexOfObject(&marker), 2);
  EXPECT_EQ(l->Objects(2), &marker);
  EXPECT_EQ(l->IndexOf(u"A"), 0);
  l->Put(0, new TStringData(u"z"));
  l->Delete(1);
  // Put turned "a" into "z" and Delete(1) took out "b", so two items are left.
  EXPECT_EQ(StringDataToStr(l->CommaText().get(), false), u"z,Name=Value");
  // The quotes hold the blank inside one item.
  l->SetCommaText(new TStringData(u"\"a b\",c"));
  EXPECT_EQ(StringDataToStr(l->Get(0).get(), false), u"a b");
  EXPECT_THROW(l->Put(5, new TStringData(u"x")), platform::EStringListError);
}

TEST(StringListData, SortOnlyForStringList) {
  struct PlainStrings : platform::TStrings {};
  PlainStrings plain;
  plain.Add(u"b");
  plain.Add(u"a");
  // Sort is accepted on a list that is not a TStringList but leaves its order as it was, without
  // raising.
  TIntf<IStringListData>(new TStringListData(&plain, false))->Sort();
  EXPECT_EQ(plain.Get(0), u"b");

  platform::TStringList list;
  list.Add(u"b");
  list.Add(u"A");
  TIntf<IStringListData>(new TStringListData(&list, false))->Sort();
  EXPECT_EQ(list.Get(0), u"A");
}

TEST(StringListData, VariantViewConvertsTheWholeText) {
  platform::TStringList list;
  list.Add(u"5");
  TIntf<IStringListData> l = new TStringListData(&list, false);
  TIntf<IVariantData> v = l.Query<IVariantData>();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->DataKind(), 1);
  EXPECT_EQ(v->VarType(), 258);
  EXPECT_THROW(v->AsInteger(), EConvertError);  // "5\r\n": the line break counts
  EXPECT_EQ(StringDataToStr(v->AsStringData().get(), false), u"5\r\n");
  // Several casts are needed to name the IInterface reached through IStringListData: asked on the
  // variant view, AsInterface must answer with that one.
  EXPECT_EQ(v->AsInterface().get(), static_cast<IInterface*>(static_cast<IStringListData*>(
                                        dynamic_cast<TStringListData*>(l.get()))));
}

}  // namespace

namespace {

// Query tells interfaces apart by these identifiers, so a changed or repeated one would make it
// miss or hand out the wrong interface.
TEST(InterfaceData, InterfaceIdentifiers) {
  EXPECT_EQ(platform::GUIDToString(IVariantData::IID), "{971DE96A-B487-4665-B987-760C232B204C}");
  EXPECT_EQ(platform::GUIDToString(IStringData::IID), "{15220DCE-3380-429E-A07F-82A9FE1FB7AD}");
  EXPECT_EQ(platform::GUIDToString(IAnsiStringData::IID), "{AD4F8381-CCF1-4D11-92F0-84B32D969E6A}");
  EXPECT_EQ(platform::GUIDToString(IStringListData::IID), "{FE676408-BCEC-48BD-8597-480601FC4FF9}");
  for (const TGUID& other : {IInterface::IID, IVariantData::IID, IStringData::IID,
                             IAnsiStringData::IID, IStringListData::IID})
    EXPECT_FALSE(IBinaryData::IID == other);
}

}  // namespace
