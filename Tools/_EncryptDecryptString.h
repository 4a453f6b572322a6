#pragma once
// The cipher of the update server's enciphered requests and answers, a wire format both sides
// compute alike: AES-128 in 8-bit cipher feedback, Base64 text. Only the first four bytes of the
// 32-character key text reach the key (the rest of the 16 key bytes are zero), and the vector is
// sixteen bytes 0xFF encrypted once with that key. The server relies on exactly this, so none of
// it may be "improved". Nothing is authenticated: a wrong key decrypts to garbage.
#include <string>
#include <string_view>

class TEncryptDecryptString {
 public:
  // The key text is empty until SetKey or SetDefaultKey.
  TEncryptDecryptString() = default;

  // Key cut to 32 characters or padded with blanks to 32 (an empty Key gives 32 blanks).
  void SetKey(std::string_view Key);
  // SetKey with the default key text (SetDefaultKeyText), used when nothing set a key.
  void SetDefaultKey();

  // Text (UTF-8) in the ANSI code page, encrypted, as Base64 text. "" gives "".
  std::string Encrypt(std::string_view Text);
  // Base64 text decrypted: the ANSI bytes of the plaintext, which the caller converts back.
  std::string Decrypt(std::string_view Data);

  const std::string& Key() const { return key_; }

  // The default key text is a setting of the program; every installation has the same default.
  static void SetDefaultKeyText(std::string Text);
  static const std::string& DefaultKeyText();

 private:
  std::string Transform(std::string bytes, bool encrypt);
  std::string key_;
};
