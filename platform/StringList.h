#pragma once
// TStrings / TStringList: a list of wide texts, each with an object reference beside it, with the
// list's text, comma and delimited forms and name=value lookups. Lookups ignore letter case, as
// the names they look up (keys, sections, file names) are compared everywhere else.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace platform {

// An index outside the list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

class TStrings {
 public:
  virtual ~TStrings() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  const std::u16string& Get(int index) const;
  void Put(int index, std::u16string text);
  void* Objects(int index) const;
  void PutObject(int index, void* object);
  int Add(std::u16string text) { return AddObject(std::move(text), nullptr); }
  int AddObject(std::u16string text, void* object);
  void Insert(int index, std::u16string text);
  void Delete(int index);
  void Clear() { items_.clear(); }

  int IndexOf(std::u16string_view text) const;
  int IndexOfName(std::u16string_view name) const;
  int IndexOfObject(const void* object) const;
  // The parts of a "name=value" item; an item without "=" has an empty name and value.
  std::u16string Names(int index) const;
  std::u16string ValueFromIndex(int index) const;
  std::u16string Values(std::u16string_view name) const;

  // Every item followed by CR LF; setting splits at CR LF, LF or CR.
  std::u16string Text() const;
  void SetText(std::u16string_view text);
  // Comma form: "," between items, items with blanks, commas or quotes quoted.
  std::u16string CommaText() const;
  void SetCommaText(std::u16string_view text);

  char16_t Delimiter = u',';
  char16_t QuoteChar = u'"';
  bool StrictDelimiter = false;  // true: only the delimiter separates, blanks are kept
  std::u16string DelimitedText() const;
  void SetDelimitedText(std::u16string_view text);

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
  }
  int UpdateCount() const { return updateCount_; }

 protected:
  // How two items compare: case-blind unless a list says otherwise.
  virtual int CompareStrings(std::u16string_view a, std::u16string_view b) const;
  void CheckIndex(int index) const;

  struct Item {
    std::u16string text;
    void* object = nullptr;
  };
  std::vector<Item> items_;

 private:
  std::u16string Delimited(char16_t delimiter, bool strict) const;
  void SetDelimited(std::u16string_view text, char16_t delimiter, bool strict);
  int updateCount_ = 0;
};

class TStringList : public TStrings {
 public:
  bool CaseSensitive = false;
  void Sort();

 protected:
  int CompareStrings(std::u16string_view a, std::u16string_view b) const override;
};

}  // namespace platform
