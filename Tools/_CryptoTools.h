#pragma once
// Stored secrets and embedded files: Base64, and Blowfish under a key derived from a pass phrase,
// in the form existing settings files hold (tunnel passwords, the proxy password):
// key = RIPEMD-256 of the pass phrase (all 32 bytes), vector = eight bytes 0xFF encrypted once,
// complete blocks chained C = E(P xor F), F = F xor C, and a last part of 1 to 7 bytes XORed with
// E(F). The ciphertext is as long as the plaintext. Nothing is random and nothing authenticated.
//
// Everything works on byte strings: text is converted to the ANSI code page first
// (platform/AnsiCodePage.h) and back after decryption.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view Data);
// Groups of four characters; a last group of fewer is ignored; "=" at the end of the last group
// drops one or two bytes. Characters outside the alphabet (line breaks, blanks) are skipped, and
// an "=" inside the text counts as zero bits: nothing is rejected.
std::string Base64Decode(std::string_view Data);

std::string RipeMD256(std::string_view Data);  // the 32-byte digest

// A Blowfish cipher with the vector and chaining above.
class TBlowfishCipher {
 public:
  TBlowfishCipher();
  ~TBlowfishCipher();
  // Keys the cipher with raw key bytes (4 to 56) and sets the vector.
  void Init(std::string_view Key);
  void EncodeBlock(const std::uint8_t In[8], std::uint8_t Out[8]) const;
  void DecodeBlock(const std::uint8_t In[8], std::uint8_t Out[8]) const;
  // A whole message; every call starts from the vector.
  std::string EncodeBuffer(std::string_view Data) const;
  std::string DecodeBuffer(std::string_view Data) const;

 private:
  std::string CodeBuffer(std::string_view Data, bool encode) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Keys Cipher with the RIPEMD-256 digest of PassPhrase.
void InitBlowfishKey(std::string_view PassPhrase, TBlowfishCipher& Cipher);

// The ciphertext of Data, as Base64 text when Base64 is set (the empty text stays empty).
std::string BlowfishEncryptStr(std::string_view Data, std::string_view PassPhrase, bool Base64);
// Undoes BlowfishEncryptStr; a wrong pass phrase gives bytes of the same length, no error.
std::string BlowfishDecryptStr(std::string_view Data, std::string_view PassPhrase, bool Base64);

// BlowfishEncryptStr and BlowfishDecryptStr for many texts: the key schedule is built again only
// when the pass phrase changes (it costs far more than a password's few blocks). It keeps the
// digest of the last pass phrase, not the pass phrase. Not for use from two threads at once.
class TPassPhraseCipher {
 public:
  std::string Encrypt(std::string_view Data, std::string_view PassPhrase, bool Base64);
  std::string Decrypt(std::string_view Data, std::string_view PassPhrase, bool Base64);

 private:
  const TBlowfishCipher& KeyedWith(std::string_view PassPhrase);
  // The phrase keyed with, so that a run of passwords under one phrase is keyed once, without
  // hashing it again for each; unset until keyed.
  std::optional<std::string> phrase_;
  std::string digest_;
  TBlowfishCipher cipher_;
};

// A whole file as Base64 text (an empty file gives ""). Raises platform::Exception.
std::string FileToBase64(const std::string& FileName);
// Decodes Data into FileName, replacing it atomically; a new file is made with mode 0600 (it
// holds a key). Raises platform::Exception when it cannot be written.
void Base64ToFile(const std::string& FileName, std::string_view Data);
