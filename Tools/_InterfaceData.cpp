/*
 * Implements the value objects that carry a text, bytes or a string list across interfaces, and
 * the parsing behind their conversions. A text value hands its VariantText to the parsers, which
 * either give a result or raise EConvertError; a byte array converts only to texts and bytes and
 * fails an assertion on the rest. 8-bit forms pass through the ANSI code page. Objects start with
 * no reference, so results gain their first one in the returned TIntf, while value arguments are
 * copied out and then passed through ReleaseData. The list object forwards its work to the
 * TStrings it wraps.
 */
#include "Tools/_InterfaceData.h"

#include <clocale>
#include <cstring>
#include <ctime>
#include <charconv>
#include <limits>
#include <type_traits>

#include "platform/AnsiCodePage.h"
#include "platform/Convert.h"
#include "platform/UnicodeText.h"

namespace {

const char kUnit[] = "_InterfaceData.cpp";

// Being noreturn lets the byte array's conversions consist of this call alone, without a return
// value.
[[noreturn]] void AssertionFailed(int line) {
  throw EAssertionFailed(std::string("Assertion fehlgeschlagen (") + kUnit + ", line " +
                         std::to_string(line) + ")");
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

std::u16string AnsiToUtf16(std::string_view bytes) {
  return platform::Utf8ToUtf16(platform::AnsiToUtf8(bytes));
}

std::string Utf16ToAnsi(std::u16string_view text) {
  return platform::Utf8ToAnsi(platform::Utf16ToUtf8(text));
}

// Only narrows the view, so the result is valid no longer than the characters passed in.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// 99 lies above both bases in use, so the one test against the base rejects foreign characters as
// well as hexadecimal letters in a decimal number.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Decimal within the signed range; hexadecimal over the whole unsigned range (so $FFFFFFFF is
// -1 as a 32-bit integer), as the Pascal conversions do. No blanks after the number.
template <class T>
std::optional<T> ParseInteger(std::string_view s) {
  using U = std::make_unsigned_t<T>;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  // The sign comes before the base prefix and applies to hexadecimal too: "-$10" is -16.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16, ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  // An empty text, a lone sign or a bare prefix such as "$" or "0x" has no digits and is no
  // number.
  if (i == s.size()) return std::nullopt;
  // A negative decimal may be one larger in magnitude, because the signed range reaches one
  // further below zero than above it.
  const std::uint64_t limit =
      base == 16 ? static_cast<std::uint64_t>(static_cast<U>(-1))
                 : static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i]);
    if (d >= base) return std::nullopt;
    // Checked before multiplying, so v cannot wrap. For 64 bits, 922337203685477580 followed by 8
    // fails without a sign, as (limit - 8) / 10 ends in 579, but passes after a minus, where it
    // ends in 580.
    if (v > (limit - d) / base) return std::nullopt;
    v = v * base + d;
  }
  // Negating in the unsigned type avoids signed overflow for the lowest value: 0 - 2^63 is 2^63
  // again, which as a signed number is the minimum.
  const U u = static_cast<U>(v);
  return static_cast<T>(negative ? static_cast<U>(0) - u : u);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  // Division truncates towards zero; the shift by 399 makes it round down for negative years,
  // which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year with 1 March as 0; five months from March have 153 days. 30 December gives
  // (153 * 9 + 2) / 5 + 30 - 1 = 304.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the distance from 1 March of year 0 to 1970-01-01.
  // 1899-12-30 comes out as 4 * 146097 + 109511 - 719468 = -25569.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Date and time in the locale's formats, or the ISO form; a time alone has the date part 0.
std::optional<TDateTime> ParseDateTime(std::string_view text) {
  // strptime needs a terminated string, which a view does not promise.
  const std::string s(TrimBlanks(text));
  if (s.empty()) return std::nullopt;
  struct Form {
    const char* format;
    bool hasDate;
  };
  // The first form that fits the whole text wins, so the locale's reading goes before the ISO one.
  static const Form forms[] = {{"%x %X", true},          {"%x", true},
                               {"%X", false},            {"%Y-%m-%d %H:%M:%S", true},
                               {"%Y-%m-%dT%H:%M:%S", true}, {"%Y-%m-%d %H:%M", true},
                               {"%Y-%m-%d", true},       {"%H:%M:%S", false},
                               {"%H:%M", false}};
  for (const Form& f : forms) {
    // Cleared for each try, since a form that fails halfway may already have filled some fields.
    std::tm tm{};
    const char* end = strptime(s.c_str(), f.format, &tm);
    // Leftover characters reject the form; otherwise "%x" would accept a date and silently drop
    // the time behind it.
    if (!end || *end != '\0') continue;
    double days = 0;
    if (f.hasDate)
      days = static_cast<double>(DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) -
                                 DaysFromCivil(1899, 12, 30));
    // 1900-01-01 12:00 is day 2 and gives 2.5; 1899-12-29 06:00 is day -1 and gives -1.25.
    const double time = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) / 86400.0;
    // Before the epoch day the fraction counts away from zero, as in the Pascal date form.
    return days < 0 ? days - time : days + time;
  }
  return std::nullopt;
}

// The conversions every text value offers.
bool TextToBoolean(const std::u16string& text) {
  // A number is tried first, anything but 0 being true; only then are the words compared, without
  // regard to blanks around them or letter case.
  const std::string s = Utf8(text);
  if (auto f = TryStrToFloatLocale(s)) return *f != 0;
  const std::string t = platform::AsciiLower(TrimBlanks(s));
  if (t == "true") return true;
  if (t == "false") return false;
  throw EConvertError("'" + s + "' is not a valid boolean value");
}

double TextToFloat(const std::u16string& text) {
  const std::string s = Utf8(text);
  if (auto f = TryStrToFloatLocale(s)) return *f;
  throw EConvertError("'" + s + "' is not a valid floating point value");
}

std::int32_t TextToInteger(const std::u16string& text) {
  const std::string s = Utf8(text);
  if (auto v = platform::TryStrToInt(s)) return *v;
  throw EConvertError("'" + s + "' is not a valid integer value");
}

std::int64_t TextToInt64(const std::u16string& text) {
  const std::string s = Utf8(text);
  if (auto v = TryStrToInt64(s)) return *v;
  throw EConvertError("'" + s + "' is not a valid integer value");
}

TDateTime TextToDateTime(const std::u16string& text) {
  const std::string s = Utf8(text);
  if (auto v = ParseDateTime(s)) return *v;
  throw EConvertError("'" + s + "' is not a valid date and time");
}

// Orders by UTF-16 code unit, not by language rules, and reduces the result to -1, 0 or 1.
std::int32_t CompareOrdinal(std::u16string_view a, std::u16string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A null pointer counts as an empty text; the string constructor itself must not be given one.
std::u16string FromZeroTerminated(const char16_t* p) {
  return p ? std::u16string(p) : std::u16string();
}

}  // namespace

std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
  return ParseInteger<std::int64_t>(text);
}

std::optional<double> TryStrToFloatLocale(std::string_view text) {
  const char* point = std::localeconv()->decimal_point;
  const std::string_view separator = point && *point ? point : ".";
  if (separator == ".") return platform::TryStrToFloat(text);
  // The locale's separator stands where the platform's form has "."; a "." is no number here.
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  // The separator may be longer than one byte, hence the replacement by its size. Only its first
  // occurrence changes: with a decimal comma "1,5" is passed on as "1.5".
  std::string normal(text);
  if (const size_t at = normal.find(separator); at != std::string::npos)
    normal.replace(at, separator.size(), ".");
  return platform::TryStrToFloat(normal);
}

// ---- routines

void ReleaseData(IInterface* value) {
  if (!value) return;
  // The order matters: an unheld object goes from 0 to 1 and back to 0, which destroys it, while
  // one held once goes 1, 2, 1 and stays. A release alone would take the count to -1 or use up the
  // holder's reference.
  value->_AddRef();
  value->_Release();
}

std::u16string StringDataToStr(IStringData* value, bool release) {
  if (!value) return {};
  // Copied before the release, which may destroy the object that owns the characters. Taking the
  // length instead of looking for the terminator keeps embedded zeros.
  std::u16string text(value->Data(), static_cast<size_t>(value->Length()));
  if (release) ReleaseData(value);
  return text;
}

std::int64_t StringDataToInt(IStringData* value, bool release, std::int64_t def) {
  const std::u16string text = StringDataToStr(value, release);
  if (auto v = platform::TryStrToInt(Utf8(text))) return *v;
  // The low half is sign-extended again: a def of 4294967295 comes back as -1, and 4294967296 as
  // 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(def));
}

std::u16string VariantDataToStr(IStringListData* value, bool release) {
  if (!value) return {};
  // No release is asked for here, because the temporary TIntf drops its own reference at the end
  // of the statement, after the copy is made.
  std::u16string text = StringDataToStr(value->Text().get(), false);
  if (release) ReleaseData(value);
  return text;
}

// ---- text values

template <class Base>
bool TTextVariant<Base>::AsBoolean() { return TextToBoolean(VariantText()); }
template <class Base>
double TTextVariant<Base>::AsFloat() { return TextToFloat(VariantText()); }
template <class Base>
std::int32_t TTextVariant<Base>::AsInteger() { return TextToInteger(VariantText()); }
template <class Base>
TDateTime TTextVariant<Base>::AsDateTime() { return TextToDateTime(VariantText()); }
template <class Base>
std::int64_t TTextVariant<Base>::AsInt64() { return TextToInt64(VariantText()); }
template <class Base>
TIntf<IAnsiStringData> TTextVariant<Base>::AsAnsiStringData() {
  return new TAnsiStringData(Utf16ToAnsi(VariantText()));
}
// The bytes are those of the ANSI text, one per Windows-1252 character, not the UTF-16 units.
template <class Base>
TIntf<IBinaryData> TTextVariant<Base>::AsBinaryData() {
  return new TBinaryData(Utf16ToAnsi(VariantText()));
}

// The member templates are defined only in this source file and the header declares these
// instances extern, so a further Base needs its own line here to link.
template class TTextVariant<IStringData>;
template class TTextVariant<IVariantData>;

// ---- TStringData

HRESULT TStringData::QueryInterface(const TGUID& iid, void** obj) {
  // One pointer serves the three IDs because these interfaces form a single inheritance chain.
  if (iid == IInterface::IID || iid == IVariantData::IID || iid == IStringData::IID) {
    *obj = static_cast<IStringData*>(this);
    // This reference belongs to the caller; TIntf::Query adopts it without adding another.
    _AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}


void TStringData::SetText(const char16_t* p) { text_ = FromZeroTerminated(p); }

void TStringData::SetData(const char16_t* p, std::int32_t len) {
  if (!p || len <= 0) {
    text_.clear();
    return;
  }
  text_.assign(p, static_cast<size_t>(len));
}

// The argument's text is copied and the argument released before the comparison runs.
std::int32_t TStringData::Compare(IStringData* other) {
  return CompareOrdinal(text_, StringDataToStr(other, true));
}

std::int32_t TStringData::CompareChars(const char16_t* p) {
  return CompareOrdinal(text_, FromZeroTerminated(p));
}

// ---- TAnsiStringData

HRESULT TAnsiStringData::QueryInterface(const TGUID& iid, void** obj) {
  // IVariantData is not offered: an 8-bit text has no typed conversions of its own.
  if (iid == IInterface::IID || iid == IAnsiStringData::IID) {
    *obj = static_cast<IAnsiStringData*>(this);
    _AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

void TAnsiStringData::SetData(const char* p, std::int32_t len) {
  if (!p || len <= 0) {
    text_.clear();
    return;
  }
  text_.assign(p, static_cast<size_t>(len));
}

// ---- TBinaryData

TBinaryData::TBinaryData(const std::string& bytes)
    : bytes_(std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end())) {}

HRESULT TBinaryData::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::IID || iid == IVariantData::IID || iid == IBinaryData::IID) {
    *obj = static_cast<IBinaryData*>(this);
    _AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

// Bytes have no reading as a Boolean, number or date. The line number in the message tells which
// of these five conversions was called.
bool TBinaryData::AsBoolean() { AssertionFailed(__LINE__); }
double TBinaryData::AsFloat() { AssertionFailed(__LINE__); }
std::int32_t TBinaryData::AsInteger() { AssertionFailed(__LINE__); }
TDateTime TBinaryData::AsDateTime() { AssertionFailed(__LINE__); }
std::int64_t TBinaryData::AsInt64() { AssertionFailed(__LINE__); }

TIntf<IStringData> TBinaryData::AsStringData() {
  return new TStringData(
      AnsiToUtf16(std::string(bytes_->begin(), bytes_->end())));
}

TIntf<IAnsiStringData> TBinaryData::AsAnsiStringData() {
  // Decoded and encoded again: the table maps every byte both ways, so the bytes stay.
  const std::string bytes(bytes_->begin(), bytes_->end());
  return new TAnsiStringData(Utf16ToAnsi(AnsiToUtf16(bytes)));
}

void TBinaryData::SetBytes(const TBytes& bytes) {
  // Null is replaced by an empty array because Size and the text conversions dereference bytes_
  // unchecked. A given array is shared, so changes to its bytes show through both holders.
  bytes_ = bytes ? bytes : std::make_shared<std::vector<std::uint8_t>>();
}

void TBinaryData::SetBuffer(const void* buffer, std::int64_t size) {
  // The array is allocated for exactly the bytes copied into it.
  if (size < 0) throw platform::Exception("TBinaryData.SetBuffer: negative size");
  // A null buffer is accepted with size 0 and gives an empty array.
  if (size > 0 && !buffer) throw platform::Exception("TBinaryData.SetBuffer: no buffer");
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  // A new array replaces the old one instead of overwriting it, so others who share the old array
  // keep their bytes.
  bytes_ = std::make_shared<std::vector<std::uint8_t>>(p, p + size);
}

// ---- TStringListData

TStringListData::TStringListData(platform::TStrings* strings, bool ownsStrings)
    : strings_(strings), ownsStrings_(ownsStrings) {}

// A list that is not owned must outlive this object, which keeps only the pointer.
TStringListData::~TStringListData() {
  if (ownsStrings_) {
    ownsStrings_ = false;
    delete strings_;
  }
}

// The class has two separate interface bases, so the pointer differs with the ID asked for.
// IInterface is answered through IStringListData, the same base that AsInterface uses.
HRESULT TStringListData::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::IID || iid == IStringListData::IID) {
    *obj = static_cast<IStringListData*>(this);
  } else if (iid == IVariantData::IID) {
    *obj = static_cast<IVariantData*>(this);
  } else {
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  // Both bases share the one counter, so it does not matter through which of them the reference is
  // later dropped.
  _AddRef();
  return S_OK;
}

std::int32_t TStringListData::TextLength() {
  return static_cast<std::int32_t>(strings_->Text().size());
}

void TStringListData::SetText(IStringData* value) { strings_->SetText(StringDataToStr(value, true)); }

TIntf<IStringData> TStringListData::Text() { return new TStringData(strings_->Text()); }

std::int32_t TStringListData::Compare(IStringData* value) {
  return CompareOrdinal(strings_->Text(), StringDataToStr(value, true));
}

std::int32_t TStringListData::CompareChars(const char16_t* p) {
  return CompareOrdinal(strings_->Text(), FromZeroTerminated(p));
}

// The result holds a copy: changing it leaves the list as it was, and Put is needed to store a new
// text.
TIntf<IStringData> TStringListData::Get(std::int32_t index) {
  return new TStringData(strings_->Get(index));
}

void TStringListData::Put(std::int32_t index, IStringData* value) {
  // The value is released while the argument is built, so an unheld one is freed even if Put then
  // raises for a bad index.
  strings_->Put(index, StringDataToStr(value, true));
}

std::int32_t TStringListData::AddObject(const char16_t* p, void* obj) {
  return strings_->AddObject(FromZeroTerminated(p), obj);
}

std::int32_t TStringListData::IndexOf(const char16_t* p) {
  return strings_->IndexOf(FromZeroTerminated(p));
}

TIntf<IStringData> TStringListData::CommaText() { return new TStringData(strings_->CommaText()); }

void TStringListData::SetCommaText(IStringData* value) {
  strings_->SetCommaText(StringDataToStr(value, true));
}

void TStringListData::Sort() {
  // Only a platform::TStringList is sorted here; another kind of TStrings keeps its order, without
  // an error.
  if (auto* list = dynamic_cast<platform::TStringList*>(strings_)) list->Sort();
}

TIntf<IStringData> TStringListData::Values(const char16_t* name) {
  return new TStringData(strings_->Values(FromZeroTerminated(name)));
}

TIntf<IStringData> TStringListData::ValueFromIndex(std::int32_t index) {
  return new TStringData(strings_->ValueFromIndex(index));
}

TIntf<IStringData> TStringListData::Names(std::int32_t index) {
  return new TStringData(strings_->Names(index));
}

std::int32_t TStringListData::IndexOfName(const char16_t* name) {
  return strings_->IndexOfName(FromZeroTerminated(name));
}

// An empty list gives an empty text here and in First, where Get would raise for the index.
TIntf<IStringData> TStringListData::Last() {
  const int n = strings_->Count();
  return new TStringData(n == 0 ? std::u16string() : strings_->Get(n - 1));
}

TIntf<IStringData> TStringListData::First() {
  return new TStringData(strings_->Count() == 0 ? std::u16string() : strings_->Get(0));
}

