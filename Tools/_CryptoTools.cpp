/*
 * Turns bytes into Base64 and back, and enciphers byte strings with Blowfish from Crypto++ under
 * the RIPEMD-256 digest of a pass phrase. TPassPhraseCipher hashes the phrase, keys a
 * TBlowfishCipher with the digest when it differs from the last one, and sends the data through
 * CodeBuffer, which serves both directions. Encryption applies Base64 last and decryption undoes
 * it first. A TBlowfishCipher has to be keyed by Init before it codes anything; after that, coding
 * leaves its state unchanged, so messages do not depend on each other.
 */
#include "Tools/_CryptoTools.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/ripemd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet, so the two must change together. "=" counts as 0 to keep its place in
// a group, and -1 marks a character to skip.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view Data) {
  std::string out;
  out.reserve((Data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < Data.size(); i += 3) {
    size_t n = std::min<size_t>(3, Data.size() - i);
    std::uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(Data[i + k]) : 0);
    // A group of n bytes gives n + 1 characters, then padding: the single byte 0x41 makes v =
    // 0x410000, whose first two 6-bit parts are both 16, hence "QQ==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::string Base64Decode(std::string_view Data) {
  std::string chars;
  for (char c : Data) {
    // Skipped characters go before the grouping, so a group of four may run across a line break.
    if (Base64Value(c) >= 0) chars += c;
  }
  chars.resize(chars.size() / 4 * 4);  // a last, incomplete group is ignored
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (size_t i = 0; i < chars.size(); i += 4) {
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 6 | static_cast<std::uint32_t>(Base64Value(chars[i + k]));
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
  }
  if (!chars.empty()) {
    // Padding was decoded as zero bytes, which are cut off here: "QQ==" gives 41 00 00 and keeps
    // 41. After the resize a non-empty chars has at least four characters, so looking at the last
    // two is in range.
    size_t drop = chars.compare(chars.size() - 2, 2, "==") == 0 ? 2 : chars.back() == '=' ? 1 : 0;
    out.resize(out.size() - drop);
  }
  return out;
}

std::string RipeMD256(std::string_view Data) {
  std::string digest(CryptoPP::RIPEMD256::DIGESTSIZE, '\0');
  CryptoPP::RIPEMD256().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                        reinterpret_cast<const CryptoPP::byte*>(Data.data()), Data.size());
  return digest;
}

// Crypto++ has a separate class for each direction, and each holds a key schedule of its own, so
// Init must key both.
struct TBlowfishCipher::Impl {
  CryptoPP::BlowfishEncryption encryption;
  CryptoPP::BlowfishDecryption decryption;
  std::uint8_t vector[8];
};

TBlowfishCipher::TBlowfishCipher() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can delete an Impl only where the type is complete.
TBlowfishCipher::~TBlowfishCipher() = default;

void TBlowfishCipher::Init(std::string_view Key) {
  auto key = reinterpret_cast<const CryptoPP::byte*>(Key.data());
  impl_->encryption.SetKey(key, Key.size());
  impl_->decryption.SetKey(key, Key.size());
  std::memset(impl_->vector, 0xFF, 8);
  // The vector depends on the key, so this must come after SetKey; the block is encrypted in
  // place.
  EncodeBlock(impl_->vector, impl_->vector);
}

void TBlowfishCipher::EncodeBlock(const std::uint8_t In[8], std::uint8_t Out[8]) const {
  impl_->encryption.ProcessBlock(In, Out);
}

void TBlowfishCipher::DecodeBlock(const std::uint8_t In[8], std::uint8_t Out[8]) const {
  impl_->decryption.ProcessBlock(In, Out);
}

// Both directions walk the whole 8-byte blocks of a copy of the data with a feedback that starts
// as the vector; the last 1 to 7 bytes are XORed with E(feedback) either way.
std::string TBlowfishCipher::CodeBuffer(std::string_view Data, bool encode) const {
  std::string out(Data);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  std::uint8_t feedback[8];
  std::memcpy(feedback, impl_->vector, 8);
  size_t i = 0;
  // i never passes the size, so the subtraction cannot wrap. With 20 bytes two blocks are coded
  // and 4 bytes are left; with 5 the loop is skipped and the vector itself is the feedback for the
  // tail.
  for (; out.size() - i >= 8; i += 8) {
    if (encode) {
      for (int k = 0; k < 8; ++k) p[i + k] ^= feedback[k];
      EncodeBlock(p + i, p + i);
      for (int k = 0; k < 8; ++k) feedback[k] ^= p[i + k];
    } else {
      for (int k = 0; k < 8; ++k) feedback[k] ^= p[i + k];  // the next feedback takes the ciphertext
      DecodeBlock(p + i, p + i);
      // p now holds D(C); the feedback before this block is the new one XOR C.
      for (int k = 0; k < 8; ++k) p[i + k] ^= feedback[k] ^ static_cast<std::uint8_t>(Data[i + k]);
    }
  }
  if (i < out.size()) {
    std::uint8_t stream[8];
    // The tail is XORed with an encrypted block in both directions, so decoding needs EncodeBlock
    // here too.
    EncodeBlock(feedback, stream);
    for (size_t k = 0; i + k < out.size(); ++k) p[i + k] ^= stream[k];
  }
  return out;
}

std::string TBlowfishCipher::EncodeBuffer(std::string_view Data) const { return CodeBuffer(Data, true); }

std::string TBlowfishCipher::DecodeBuffer(std::string_view Data) const { return CodeBuffer(Data, false); }

void InitBlowfishKey(std::string_view PassPhrase, TBlowfishCipher& Cipher) { Cipher.Init(RipeMD256(PassPhrase)); }

const TBlowfishCipher& TPassPhraseCipher::KeyedWith(std::string_view PassPhrase) {
  if (phrase_ && *phrase_ == PassPhrase) return cipher_;
  std::string digest = RipeMD256(PassPhrase);
  // digest_ starts empty and a digest has 32 bytes, so the first call always keys the cipher. Both
  // members are set only after Init has returned; if it throws, the new phrase is not taken as
  // already keyed.
  if (digest != digest_) {
    cipher_.Init(digest);
    digest_ = std::move(digest);
  }
  phrase_ = std::string(PassPhrase);
  return cipher_;
}

std::string TPassPhraseCipher::Encrypt(std::string_view Data, std::string_view PassPhrase, bool Base64) {
  std::string encrypted = KeyedWith(PassPhrase).EncodeBuffer(Data);
  return Base64 && !encrypted.empty() ? Base64Encode(encrypted) : encrypted;
}

std::string TPassPhraseCipher::Decrypt(std::string_view Data, std::string_view PassPhrase, bool Base64) {
  return KeyedWith(PassPhrase).DecodeBuffer(Base64 ? Base64Decode(Data) : std::string(Data));
}

std::string BlowfishEncryptStr(std::string_view Data, std::string_view PassPhrase, bool Base64) {
  return TPassPhraseCipher().Encrypt(Data, PassPhrase, Base64);
}

std::string BlowfishDecryptStr(std::string_view Data, std::string_view PassPhrase, bool Base64) {
  return TPassPhraseCipher().Decrypt(Data, PassPhrase, Base64);
}

std::string FileToBase64(const std::string& FileName) { return Base64Encode(platform::ReadWholeFile(FileName)); }

void Base64ToFile(const std::string& FileName, std::string_view Data) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as no regular file and the mode 0600 is
  // passed, as for a new file.
  bool exists = lstat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  platform::WriteFileAtomic(FileName, Base64Decode(Data), exists ? std::nullopt : std::optional<mode_t>(0600));
}
