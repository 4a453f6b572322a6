#include "Tools/_EncryptDecryptString.h"

#include <gtest/gtest.h>

#include "platform/AnsiCodePage.h"

namespace {

std::string Encrypt(std::string_view key, std::string_view text) {
  TEncryptDecryptString cipher;
  cipher.SetKey(key);
  return cipher.Encrypt(text);
}

std::string Decrypt(std::string_view key, std::string_view data) {
  TEncryptDecryptString cipher;
  cipher.SetKey(key);
  return cipher.Decrypt(data);
}

constexpr char kKey[] = "abcdefghijklmnopqrstuvwxyz012345";

}  // namespace

// Made with OpenSSL from the key bytes "abcd" followed by twelve zero bytes:
//   IV=$(printf '\xff%.0s' $(seq 16) | openssl enc -aes-128-ecb -K 61626364000000000000000000000000 -nopad | xxd -p)
//   printf 'Modul-Status: \xe4\xf6\xfc "ok"' | openssl enc -aes-128-cfb8 -K 6162636400...00 -iv $IV | base64
// (the vector is adde3ff141756f7530133df1062fb155). The server computes the same.
TEST(EncryptDecryptString, AgreesWithOpenSslCfb8) {
  EXPECT_EQ(Encrypt(kKey, "Modul-Status: \xc3\xa4\xc3\xb6\xc3\xbc \"ok\""), "GqmQAd4UxBkeu/WETUVXxhEol43mjw==");
  EXPECT_EQ(Encrypt(kKey, "A"), "Fg==");
  EXPECT_EQ(Decrypt(kKey, "GqmQAd4UxBkeu/WETUVXxhEol43mjw=="), "Modul-Status: \xe4\xf6\xfc \"ok\"");
}

TEST(EncryptDecryptString, OnlyTheFirstFourKeyCharactersCount) {
  const std::string text = "the same text under two keys";
  EXPECT_EQ(Encrypt("abcd", text), Encrypt(kKey, text));  // "abcd" + 28 blanks
  EXPECT_EQ(Encrypt("abcdXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", text), Encrypt(kKey, text));
  EXPECT_NE(Encrypt("abce", text), Encrypt(kKey, text));
  // Three characters are padded with a blank, which is then the fourth key byte.
  EXPECT_EQ(Encrypt("abc", text), Encrypt("abc Z", text));
  EXPECT_NE(Encrypt("abc", text), Encrypt("abcZ", text));
}

TEST(EncryptDecryptString, KeyTextIsCutOrPaddedTo32) {
  TEncryptDecryptString cipher;
  EXPECT_EQ(cipher.Key(), "");
  cipher.SetKey("0123456789012345678901234567890123456789");
  EXPECT_EQ(cipher.Key(), "01234567890123456789012345678901");
  cipher.SetKey("abc");
  EXPECT_EQ(cipher.Key(), "abc" + std::string(29, ' '));
  cipher.SetKey("");
  EXPECT_EQ(cipher.Key(), std::string(32, ' '));  // blanks, not the default key
}

TEST(EncryptDecryptString, LengthsAndEmptyText) {
  EXPECT_EQ(Encrypt(kKey, ""), "");
  EXPECT_EQ(Decrypt(kKey, ""), "");
  std::string one = Encrypt(kKey, "x");
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one.substr(2), "==");
  EXPECT_EQ(Decrypt(kKey, one), "x");
  // No padding: n bytes give n cipher bytes.
  EXPECT_EQ(Encrypt(kKey, std::string(17, 'a')).size(), 24u);
}

TEST(EncryptDecryptString, DecryptUndoesEncrypt) {
  for (const std::string& text : std::initializer_list<std::string>{"a", "0123456789abcdef", "0123456789abcdef!", "Zeile 1\r\nZeile 2 \xe2\x82\xac",
                                 std::string(1000, '\0')}) {
    std::string stored = Encrypt(kKey, text);
    EXPECT_EQ(stored, Encrypt(kKey, text)) << "the same text encrypts alike";
    EXPECT_EQ(Decrypt(kKey, stored), platform::Utf8ToAnsi(text));
  }
}

TEST(EncryptDecryptString, DefaultKeyOnlyWhenNoKeyWasSet) {
  TEncryptDecryptString unset;
  std::string a = unset.Encrypt("text");
  EXPECT_EQ(unset.Key().size(), 32u);
  TEncryptDecryptString byDefault;
  byDefault.SetDefaultKey();
  EXPECT_EQ(byDefault.Encrypt("text"), a);
  EXPECT_EQ(unset.Decrypt(a), "text");
}
