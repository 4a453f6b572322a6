/*
 * Pins the stored form of encrypted texts: the RIPEMD-256 digest of the pass phrase keys Blowfish,
 * whole 8-byte blocks are chained, and a shorter tail is XORed with an encrypted block, which
 * keeps the length unchanged before Base64. The tests climb from published vectors, over a result
 * rebuilt from single blocks, to fixed stored texts, then go on to round trips, lengths, Base64
 * and files. The helpers work on hex and single blocks, so the chaining can be rebuilt without the
 * functions that perform it.
 */
#include "Tools/_CryptoTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/fixtures/TempDir.h"
#include "Tools/_IniFile.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/AnsiCodePage.h"
#include "platform/Exception.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

std::string Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned because a byte from 0x80 up could otherwise be a negative index.
  // 0xAF gives 10 and 15, so "af".
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time and drops an odd last one; the test i + 1 < size also holds good
  // for empty text, where size - 1 would wrap round.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Encrypts in place on its own copy, so the caller's block is unchanged. The block must hold at
// least 8 bytes.
std::string EncodeBlock(const TBlowfishCipher& cipher, std::string block) {
  cipher.EncodeBlock(reinterpret_cast<const std::uint8_t*>(block.data()), reinterpret_cast<std::uint8_t*>(block.data()));
  return block;
}

// The result is as long as the first argument, and the second must not be shorter. This is how a
// 7-byte tail uses just the first 7 bytes of an encrypted block.
std::string Xor(std::string a, std::string_view b) {
  for (size_t k = 0; k < a.size(); ++k) a[k] ^= b[k];
  return a;
}

}  // namespace

TEST(CryptoTools, RipeMD256PublishedVectors) {
  EXPECT_EQ(Hex(RipeMD256("")), "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d");
  EXPECT_EQ(Hex(RipeMD256("abc")), "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
}

TEST(CryptoTools, BlowfishPublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},  // 24-byte key
  };
  // Each row runs both ways: encryption within one buffer, decryption from one buffer into
  // another.
  for (const auto& c : cases) {
    TBlowfishCipher cipher;
    cipher.Init(Unhex(c.key));
    std::string encrypted = EncodeBlock(cipher, Unhex(c.plain));
    EXPECT_EQ(Hex(encrypted), c.cipher);
    std::string back(8, '\0');
    cipher.DecodeBlock(reinterpret_cast<const std::uint8_t*>(encrypted.data()), reinterpret_cast<std::uint8_t*>(back.data()));
    EXPECT_EQ(Hex(back), c.plain);
  }
}

TEST(CryptoTools, KeyIsTheWholeDigestAndTheVectorIsTheEncryptedOnes) {
  // Built from the published digest of "abc" used as a raw 32-byte Blowfish key.
  TBlowfishCipher raw;
  raw.Init(Unhex("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"));
  // The start vector is eight 0xFF bytes encrypted with the key, so it depends on the pass phrase
  // alone and equal texts give equal results.
  const std::string vector = EncodeBlock(raw, std::string(8, '\xFF'));
  const std::string plain = "password=secret";  // one block and a tail of 7 bytes
  // A whole block is XORed with the feedback and then encrypted; the first feedback is the start
  // vector.
  const std::string c1 = EncodeBlock(raw, Xor(plain.substr(0, 8), vector));
  // The next feedback is the old one XORed with the block just written, not that block alone. The
  // tail is XORed with the encrypted feedback and is not itself encrypted as a block.
  const std::string tail = Xor(plain.substr(8), EncodeBlock(raw, Xor(vector, c1)));
  EXPECT_EQ(BlowfishEncryptStr(plain, "abc", false), c1 + tail);
  // A message shorter than a block is only the tail step, with the vector as feedback.
  EXPECT_EQ(BlowfishEncryptStr("abc", "abc", false), Xor("abc", EncodeBlock(raw, vector)));
}

TEST(CryptoTools, StoredTextsAsAnotherImplementationWritesThem) {
  // Computed with a separate implementation of RIPEMD-256, Blowfish, the chaining and Base64:
  // these are texts that settings files hold, so they must never change.
  struct Case {
    std::string plain, phrase, stored;
  } cases[] = {
      {"a", "abc", "1Q=="},
      {"password=secret", "abc", "Oh1gX8KaBgSGSh4wiiyv"},
      {"0123456789abcdefXYZ", "pp", "7NOKRQXIiNdmhqiJXe64CSZxEg=="},
      {"secret", std::string(100, 'x'), "Bc5sDsoK"},
      {"P\xE4ssw\xF6rd\x80", "Schl\xFCssel", "8snwdmJmXrfc"},  // Windows-1252 bytes
  };
  // Decrypting the fixed text, not the one just made, also catches a mistake that both directions
  // share.
  for (const auto& c : cases) {
    EXPECT_EQ(BlowfishEncryptStr(c.plain, c.phrase, true), c.stored) << c.plain;
    EXPECT_EQ(BlowfishDecryptStr(c.stored, c.phrase, true), c.plain) << c.plain;
  }
}

TEST(CryptoTools, LengthsAreKeptAndBase64LengthsFollow) {
  struct Case {
    size_t length;
    size_t base64;
  } cases[] = {{0, 0}, {1, 4}, {7, 12}, {8, 12}, {13, 20}, {16, 24}};
  // Base64 writes 4 characters for each 3 bytes begun: 13 bytes make 5 groups, so 20 characters.
  // The lengths cover empty text, a tail alone, whole blocks alone and a block with a tail.
  for (const auto& c : cases) {
    std::string plain(c.length, 'p');
    EXPECT_EQ(BlowfishEncryptStr(plain, "phrase", false).size(), c.length);
    std::string stored = BlowfishEncryptStr(plain, "phrase", true);
    EXPECT_EQ(stored.size(), c.base64);
    EXPECT_EQ(BlowfishDecryptStr(stored, "phrase", true), plain);
  }
  EXPECT_EQ(BlowfishDecryptStr("", "phrase", true), "");
  EXPECT_EQ(BlowfishDecryptStr("", "phrase", false), "");
}

TEST(CryptoTools, DecryptUndoesEncryptForEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The lengths lie on either side of a block's end, at the start and after many blocks.
  for (size_t length : {1, 7, 8, 9, 255, 256}) {
    // Takes the last bytes of the row, so length 1 is the byte 0xFF and length 256 starts with a
    // zero byte.
    std::string plain = all.substr(256 - length);
    EXPECT_EQ(BlowfishDecryptStr(BlowfishEncryptStr(plain, "k", true), "k", true), plain) << length;
  }
  // A single byte is all tail, so each byte value passes through that step; the pass phrase itself
  // contains a zero byte.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(BlowfishDecryptStr(BlowfishEncryptStr(one, all, false), all, false), one) << b;
  }
}

TEST(CryptoTools, ChangesSpreadForwardThroughBlocksButNotInTheTail) {
  const std::string plain = "0123456789abcdefXYZ";  // two blocks and a tail of 3
  const std::string base = BlowfishEncryptStr(plain, "pp", false);
  EXPECT_EQ(BlowfishEncryptStr(plain, "pp", false), base);  // nothing random

  std::string tailChanged = plain;
  tailChanged[17] ^= 0x01;
  std::string c = BlowfishEncryptStr(tailChanged, "pp", false);
  // The tail covers indexes 16 to 18. A bit flipped at 17 must change that byte and no other, as
  // the XORed block depends only on what came before.
  for (size_t k = 0; k < plain.size(); ++k) EXPECT_EQ(c[k] != base[k], k == 17) << k;

  std::string blockChanged = plain;
  // Index 9 lies in the second block: the first stays equal, the second changes, and the tail
  // changes with it through the feedback.
  blockChanged[9] ^= 0x01;
  c = BlowfishEncryptStr(blockChanged, "pp", false);
  EXPECT_EQ(c.substr(0, 8), base.substr(0, 8));
  EXPECT_NE(c.substr(8, 8), base.substr(8, 8));
  EXPECT_NE(c.substr(16), base.substr(16));
}

TEST(CryptoTools, PassPhrasesOfAnyLength) {
  const std::string long1(100, 'x');
  std::string long2 = long1;
  long2[99] = 'y';  // beyond Blowfish's 56 key bytes, still part of the digest
  EXPECT_NE(BlowfishEncryptStr("secret", long1, false), BlowfishEncryptStr("secret", long2, false));
  EXPECT_NE(BlowfishEncryptStr("secret", "a", false), BlowfishEncryptStr("secret", "b", false));
  // An empty pass phrase is a valid one.
  EXPECT_EQ(BlowfishDecryptStr(BlowfishEncryptStr("secret", "", true), "", true), "secret");
  // A wrong pass phrase is not reported; decryption simply returns other bytes.
  EXPECT_NE(BlowfishDecryptStr(BlowfishEncryptStr("secret", "right", true), "wrong", true), "secret");
}

// One cipher used for many texts is keyed again whenever the pass phrase changes, back and forth,
// and gives exactly what a freshly keyed one gives.
TEST(CryptoTools, ReusedCipherFollowsThePassPhrase) {
  TPassPhraseCipher cipher;
  // The order covers a repeated phrase, a change, a return to an earlier phrase, an empty one and
  // a long one.
  const std::string phrases[] = {"one", "one", "two", "one", "", std::string(100, 'x'), "two"};
  for (const std::string& phrase : phrases) {
    for (const std::string plain : {"a", "password", "a longer password of many blocks"}) {
      std::string stored = cipher.Encrypt(plain, phrase, true);
      EXPECT_EQ(stored, BlowfishEncryptStr(plain, phrase, true)) << phrase;
      EXPECT_EQ(cipher.Decrypt(stored, phrase, true), plain) << phrase;
      // Without Base64 any bytes can be decrypted, so plain text serves here as input for
      // comparing the two ciphers.
      EXPECT_EQ(cipher.Decrypt(plain, phrase, false), BlowfishDecryptStr(plain, phrase, false)) << phrase;
    }
  }
}

TEST(CryptoTools, AnsiTextSurvivesTheRoundTrip) {
  const std::string password = "Pässwörd€";
  // The pass phrase is converted too, since its UTF-8 bytes would give another digest and so
  // another key.
  std::string stored = BlowfishEncryptStr(platform::Utf8ToAnsi(password), platform::Utf8ToAnsi("Schlüssel"), true);
  EXPECT_EQ(platform::AnsiToUtf8(BlowfishDecryptStr(stored, platform::Utf8ToAnsi("Schlüssel"), true)), password);
  // The same password takes 13 bytes in UTF-8.
  EXPECT_EQ(Base64Decode(stored).size(), 9u);  // one byte a character
}

TEST(CryptoTools, Base64) {
  struct Case {
    std::string plain;
    const char* coded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
  // The plain lengths cover each remainder of a division by 3, with two, one or no "=" at the end.
  // The last row needs "/" from the standard alphabet.
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.coded);
    EXPECT_EQ(Base64Decode(c.coded), c.plain);
  }
  EXPECT_EQ(Base64Decode("Zm9vYmE"), "foo");        // the incomplete last group is ignored
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");  // line breaks are skipped
  EXPECT_EQ(Base64Decode("Zg=="), "f");
  // "Z" and "g" are 25 and 32, the bits 011001 100000: the first eight make "f", and the other 16
  // bits of the group are zero.
  EXPECT_EQ(Base64Decode("Zg=A"), std::string("f\0\0", 3));  // "=" inside a group: zero bits
}

TEST(CryptoTools, FilesThroughBase64) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  EXPECT_EQ(FileToBase64((dir / "empty").string()), "");
  std::string bytes;
  // All byte values are included, so a conversion of zero bytes or line ends would be noticed.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  WriteFile(dir / "key.ppk", bytes);
  std::string coded = FileToBase64((dir / "key.ppk").string());
  Base64ToFile((dir / "restored.ppk").string(), coded);
  EXPECT_EQ(ReadFile(dir / "restored.ppk"), bytes);
  struct stat st {};
  ASSERT_EQ(stat((dir / "restored.ppk").c_str(), &st), 0);
  // The restored file may be read and written by its owner only, as suits a private key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Empty text still creates the file.
  Base64ToFile((dir / "made-empty").string(), "");
  EXPECT_TRUE(std::filesystem::exists(dir / "made-empty"));
  EXPECT_EQ(std::filesystem::file_size(dir / "made-empty"), 0u);
  // A missing source raises, which tells it apart from an empty file and its empty result; a
  // missing target folder is not created.
  EXPECT_THROW(FileToBase64((dir / "missing").string()), platform::Exception);
  EXPECT_THROW(Base64ToFile((dir / "missing" / "x").string(), coded), platform::Exception);
}
