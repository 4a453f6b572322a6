/*
 * Converts text to the ANSI code page, encrypts it with AES from Crypto++ and writes it as Base64;
 * Decrypt goes the other way but leaves its result in ANSI. Both directions share Transform, which
 * builds key and vector anew for each message, so messages can be handled in any order.
 */
#include "Tools/_EncryptDecryptString.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include "Tools/_CryptoTools.h"
#include "platform/AnsiCodePage.h"

namespace {

constexpr size_t kKeyTextLength = 32;
// The key length the cipher is initialised with is the key text's length taken as bits, so only
// this many bytes of the text enter the 16-byte key.
constexpr size_t kKeyBytesUsed = kKeyTextLength / 8;

std::string& DefaultKey() {
  static std::string key = "Tessaro update exchange key 2026";
  return key;
}

}  // namespace

void TEncryptDecryptString::SetDefaultKeyText(std::string Text) { DefaultKey() = std::move(Text); }
const std::string& TEncryptDecryptString::DefaultKeyText() { return DefaultKey(); }

void TEncryptDecryptString::SetKey(std::string_view Key) {
  key_ = std::string(Key.substr(0, kKeyTextLength));
  key_.resize(kKeyTextLength, ' ');
}

void TEncryptDecryptString::SetDefaultKey() { SetKey(platform::Utf8ToAnsi(DefaultKey())); }

std::string TEncryptDecryptString::Transform(std::string bytes, bool encrypt) {
  // SetKey always leaves 32 characters, so an empty key_ means that none was set. The default is
  // then copied into this object, and a later SetDefaultKeyText no longer affects it.
  if (key_.empty()) SetDefaultKey();
  CryptoPP::byte key[CryptoPP::AES::DEFAULT_KEYLENGTH] = {};
  std::copy_n(key_.begin(), kKeyBytesUsed, key);
  CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE];
  std::fill(std::begin(iv), std::end(iv), 0xFF);
  CryptoPP::AES::Encryption aes(key, sizeof key);
  aes.ProcessBlock(iv);
  auto* data = reinterpret_cast<CryptoPP::byte*>(bytes.data());
  if (encrypt) {
    // The last argument is the feedback size in bytes: 1 selects 8-bit feedback, which needs no
    // padding and keeps the length.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cfb(key, sizeof key, iv, 1);
    cfb.ProcessData(data, data, bytes.size());
  } else {
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cfb(key, sizeof key, iv, 1);
    cfb.ProcessData(data, data, bytes.size());
  }
  return bytes;
}

std::string TEncryptDecryptString::Encrypt(std::string_view Text) {
  return Base64Encode(Transform(platform::Utf8ToAnsi(Text), true));
}

std::string TEncryptDecryptString::Decrypt(std::string_view Data) { return Transform(Base64Decode(Data), false); }
