/*
 * Trims or adds a trailing character, searches text and cleans up file names, counting characters
 * and not UTF-8 bytes. Searching and cleaning decode the text to UTF-32 first, so that one index
 * step is one character. The trailing-character functions stay on the bytes and only look for
 * where the last character starts.
 */
#include "Tools/_Tools.h"

#include "platform/UnicodeText.h"

namespace {

// The start of the last character of S (UTF-8).
size_t LastCharacterStart(const std::string& S) {
  // S must not be empty, or the subtraction wraps around; ExcludeTrailing checks that first. The
  // loop steps back over at most three continuation bytes.
  size_t at = S.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(S[at]) & 0xC0) == 0x80 && S.size() - at < 4) --at;
  return at;
}

std::u32string Characters(const std::string& S, bool lower) {
  std::u32string out;
  for (size_t i = 0; i < S.size();) {
    // The loop has no step of its own and relies on NextCodePoint to move i on.
    char32_t c = platform::NextCodePoint(S, i).value_or(0xFFFD);
    out += lower ? platform::FoldCase(c) : c;
  }
  return out;
}

}  // namespace

std::string ExcludeTrailing(const std::string& S, const std::string& Suffix) {
  if (S.empty()) return S;
  size_t last = LastCharacterStart(S);
  return S.compare(last, std::string::npos, Suffix) == 0 ? S.substr(0, last) : S;
}

std::string IncludeTrailing(const std::string& S, const std::string& Suffix) {
  return ExcludeTrailing(S, Suffix) + Suffix;
}

int PosWithCase(const std::string& SubStr, const std::string& S, bool CaseSensitive) {
  std::u32string text = Characters(S, !CaseSensitive), part = Characters(SubStr, !CaseSensitive);
  // Without this an empty SubStr would be found at the start and give 1.
  if (part.empty()) return 0;
  size_t at = text.find(part);
  return at == std::u32string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string ValidFileName(const std::string& S, bool ReplacePathChars, int MaxLen) {
  std::u32string text = Characters(S, false);
  for (char32_t& c : text) {
    if (c == U':') c = U'.';
    else if (c == U'?' || c == U'*' || c == U'"' || c == U'<' || c == U'>' || c == U'|') c = U' ';
    else if (ReplacePathChars && (c == U'/' || c == U'\\')) c = U'_';
  }
  if (MaxLen > 0 && text.size() > static_cast<size_t>(MaxLen)) {
    // With MaxLen 5, "abcdefg" becomes "abfg": an odd MaxLen gives one character less than
    // allowed.
    const size_t half = static_cast<size_t>(MaxLen) / 2;
    text = text.substr(0, half) + text.substr(text.size() - half);
  }
  std::string out;
  for (char32_t c : text) platform::AppendUtf8(out, c);
  return out;
}
