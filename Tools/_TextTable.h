#pragma once
// The German and English texts of a window and their switching at run time. Every window keeps
// a TTextTable; the main window's TLanguageDispatcher holds the active language of the whole
// program, and every table attached to it follows a change at once. An English text left
// empty shows the German one.
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

class TLanguageDispatcher {
 public:
  static constexpr int German = 1;
  static constexpr int English = 2;
  using Listener = std::function<void()>;

  int ActiveLanguage() const { return active_; }
  // Numbers other than German and English are ignored. Listeners run after a real change.
  void SetActiveLanguage(int language);
  // Returns an id for RemoveListener.
  int AddListener(Listener listener);
  void RemoveListener(int id);

 private:
  int active_ = German;
  int nextId_ = 1;
  std::map<int, Listener> listeners_;
};

struct TTextItem {
  std::string key;
  std::string german;
  std::string english;
};

class TTextTable {
 public:
  TTextTable(std::initializer_list<TTextItem> items = {});
  void Add(TTextItem item);

  // A table attached to a dispatcher shows the dispatcher's language; a table without one
  // keeps a language of its own (German until set).
  void SetDispatcher(TLanguageDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  TLanguageDispatcher* Dispatcher() const { return dispatcher_; }
  int Language() const { return dispatcher_ ? dispatcher_->ActiveLanguage() : language_; }
  void SetLanguage(int language);

  bool Contains(std::string_view key) const { return items_.count(key) != 0; }
  // The text in the active language; an unknown key gives the key itself, so it shows.
  std::string GetText(std::string_view key) const;
  std::string GetText(std::string_view key, int language) const;

 private:
  std::map<std::string, TTextItem, std::less<>> items_;
  TLanguageDispatcher* dispatcher_ = nullptr;
  int language_ = TLanguageDispatcher::German;
};

// A language handed around by name ("german", "English", ...): English for "english" in any
// letter case, German for every other name.
int LanguageFromName(std::string_view name);

// The texts' placeholders: each "%s" takes the next argument, "%%" is a percent sign.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

// A name or path as a message box quotes it: one of more than `limit` characters keeps its start
// and its end with "…" between, so that a long one cannot push the reason out of the box.
std::string ShortForBox(std::string_view text, size_t limit = 100);
