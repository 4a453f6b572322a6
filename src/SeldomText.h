/*
 * Holds a string behind a pointer that is null exactly while the text is empty. Constructors and
 * assignments that take text pass it through Assign, which keeps that rule; moves only hand the
 * pointer on. Readers go through str(), which falls back to one shared empty string, so they need
 * no null check.
 */
#pragma once
// A text that most tunnels leave empty (their scripts, a session's name): a pointer's size while
// empty, where a std::string takes four times that in every tunnel loaded. Reads as the
// std::string it holds.
#include <memory>
#include <ostream>
#include <string>

class TSeldomText {
 public:
  TSeldomText() = default;
  TSeldomText(const char* text) { Assign(text); }
  TSeldomText(std::string text) { Assign(std::move(text)); }
  TSeldomText(const TSeldomText& other) { Assign(other.str()); }
  // The pointer moves and the source is left null, so a moved-from text reads as empty.
  TSeldomText(TSeldomText&&) noexcept = default;
  TSeldomText& operator=(const TSeldomText& other) {
    if (this != &other) Assign(other.str());
    return *this;
  }
  TSeldomText& operator=(TSeldomText&&) noexcept = default;
  TSeldomText& operator=(std::string text) {
    Assign(std::move(text));
    return *this;
  }
  TSeldomText& operator=(const char* text) { return *this = std::string(text); }

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  // The pointer test is enough because Assign never stores an empty string.
  bool empty() const { return !text_; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  void clear() { text_.reset(); }

  friend bool operator==(const TSeldomText& a, const TSeldomText& b) { return a.str() == b.str(); }
  friend bool operator==(const TSeldomText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TSeldomText& a, const char* b) { return a.str() == b; }
  friend std::string operator+(const TSeldomText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const TSeldomText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TSeldomText& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const TSeldomText& t) { return out << t.str(); }

 private:
  // Built once and shared, so str() can return a reference even when nothing is held.
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  // Takes its text by value, so a text can be assigned from its own str(): the copy is made before
  // the held string is changed or freed.
  void Assign(std::string text) {
    if (text.empty())
      text_.reset();
    else if (text_)
      *text_ = std::move(text);
    else
      text_ = std::make_unique<std::string>(std::move(text));
  }
  std::unique_ptr<std::string> text_;  // none while empty
};
