/*
 * Looks up window texts by key in German or English, fills in their placeholders and shortens long
 * names for display. A table attached to a dispatcher asks it for the language at each lookup, so
 * a switch needs no call on the table itself. The dispatcher stores the new language before it
 * runs its listeners, which therefore already read the new texts.
 */
#include "Tools/_TextTable.h"

#include "platform/UnicodeText.h"

#include <cctype>
#include <vector>

void TLanguageDispatcher::SetActiveLanguage(int language) {
  if ((language != German && language != English) || language == active_) return;
  active_ = language;
  // A listener may add or remove listeners; run the ones present now.
  std::vector<int> ids;
  // The ids are collected first and looked up again one by one, so a listener removed by an
  // earlier one is skipped and one added meanwhile waits for the next change.
  for (const auto& [id, l] : listeners_) ids.push_back(id);
  for (int id : ids)
    if (auto it = listeners_.find(id); it != listeners_.end()) {
      // A copy is called, because a listener that removes itself would otherwise destroy the
      // function while it is running.
      Listener l = it->second;
      l();
    }
}

int TLanguageDispatcher::AddListener(Listener listener) {
  listeners_[nextId_] = std::move(listener);
  return nextId_++;
}

void TLanguageDispatcher::RemoveListener(int id) { listeners_.erase(id); }

TTextTable::TTextTable(std::initializer_list<TTextItem> items) {
  for (const auto& i : items) Add(i);
}

void TTextTable::Add(TTextItem item) {
  std::string key = item.key;
  // A key added again replaces both texts of the earlier item.
  items_[key] = std::move(item);
}

void TTextTable::SetLanguage(int language) {
  if (language == TLanguageDispatcher::German || language == TLanguageDispatcher::English) language_ = language;
}

std::string TTextTable::GetText(std::string_view key) const { return GetText(key, Language()); }

std::string TTextTable::GetText(std::string_view key, int language) const {
  auto it = items_.find(key);
  if (it == items_.end()) return std::string(key);
  if (language == TLanguageDispatcher::English && !it->second.english.empty()) return it->second.english;
  return it->second.german;
}

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" before another character or at the very end is copied as it stands. With the single
    // argument "a", "%s/%s 5%%" gives "a/ 5%": a "%s" with no argument left vanishes, and surplus
    // arguments are ignored.
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == '%')) {
      if (format[++i] == '%') {
        out += '%';
      } else if (next != args.end()) {
        out += *next++;
      }
      continue;
    }
    out += format[i];
  }
  return out;
}

std::string ShortForBox(std::string_view text, size_t limit) {
  // Counted in UTF-8 characters, so that a cut never splits one.
  const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  size_t chars = 0;
  for (char c : text) chars += starts(c);
  if (chars <= limit || limit < 3) return std::string(text);
  // A limit of 10 keeps 4 characters at the start and 5 at the end, which with the "…" makes 10.
  const size_t headChars = (limit - 1) / 2;  // one place for the "…"
  const size_t tailChars = limit - 1 - headChars;
  size_t head = 0;
  for (size_t n = 0; head < text.size(); ++head)
    if (starts(text[head]) && n++ == headChars) break;
  size_t tail = text.size();
  // Stops on the first byte of a character. The text has more than limit characters here, so tail
  // cannot run past its start.
  for (size_t n = 0; n < tailChars;)
    if (starts(text[--tail])) ++n;
  return std::string(text.substr(0, head)) + "…" + std::string(text.substr(tail));
}

int LanguageFromName(std::string_view name) {
  return platform::AsciiLower(name) == "english" ? TLanguageDispatcher::English : TLanguageDispatcher::German;
}
