/*
 * Checks the AES-CBC routines against published vectors and the openssl command line tool. It also
 * checks their status codes for bad key, vector and data lengths. The padded string form prepends
 * a random vector and reports damaged input as EAESError. RC4 is checked against published key
 * streams, round trips and openssl. Small helpers turn hex text into bytes and back, and draw
 * seeded random strings so every run sees the same data.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "TestSupport.h"

namespace {

// Turns hex text into bytes two digits at a time and skips spaces, so "6b c1" gives the bytes 0x6b
// and 0xc1; a lone trailing digit stays pending and is dropped.
std::string Unhex(const std::string& hex) {
  std::string out;
  int nibble = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    // Or-ing 0x20 maps 'A' to 'F' onto 'a' to 'f', so 'B' gives 11.
    int v = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

// Writes two lower-case digits per byte, high nibble first, so byte 0x4f becomes "4f".
std::string ToHex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each byte is the low eight bits of one generator draw, so a fixed seed gives the same strings on
// every run.
std::string RandomString(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace

// FIPS-197 appendix C: one block with a zero vector is the bare cipher.
TEST(AES, Fips197AppendixC) {
  const std::string plain = Unhex("00112233445566778899aabbccddeeff");
  const std::string iv(16, '\0');
  struct Case { std::string key, cipher; };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    std::string out, back;
    ASSERT_EQ(AESEncryptCBC(Unhex(c.key), iv, plain, out), 0);
    EXPECT_EQ(ToHex(out), c.cipher);
    ASSERT_EQ(AESDecryptCBC(Unhex(c.key), iv, out, back), 0);
    EXPECT_EQ(back, plain);
  }
}

// NIST SP 800-38A F.2.1, F.2.3 and F.2.5.
TEST(AES, Sp80038aCbcVectors) {
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Unhex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  struct Case { std::string key, cipher; };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const Case& c : cases) {
    std::string out, back;
    ASSERT_EQ(AESEncryptCBC(Unhex(c.key), iv, plain, out), 0);
    EXPECT_EQ(ToHex(out), c.cipher);
    // For whole-block input the block form must give the same bytes as AESEncryptCBC.
    ASSERT_EQ(AESEncryptCBCBlocks(Unhex(c.key), iv, plain, back), 0);
    EXPECT_EQ(back, out);
    ASSERT_EQ(AESDecryptCBC(Unhex(c.key), iv, out, back), 0);
    EXPECT_EQ(back, plain);
  }
  // The buffer form decrypts in place and leaves the vector alone.
  std::string buffer = Unhex(cases[0].cipher);
  std::string ivCopy = iv;
  const std::string key = Unhex(cases[0].key);
  // Input and output point at the same buffer: 64 bytes from the four blocks, with a 16-byte key.
  ASSERT_EQ(AESDecryptCBCBuffer(reinterpret_cast<const uint8_t*>(buffer.data()), 64,
                                reinterpret_cast<const uint8_t*>(key.data()), 16,
                                reinterpret_cast<const uint8_t*>(ivCopy.data()),
                                reinterpret_cast<uint8_t*>(buffer.data())),
            0);
  EXPECT_EQ(buffer, plain);
  EXPECT_EQ(ivCopy, iv);
}

TEST(AES, BadLengthsGiveStatusOne) {
  const std::string key(16, 'k'), iv(16, 'v');
  std::string out = "old";
  EXPECT_EQ(AESEncryptCBC(key, iv, std::string(15, 'x'), out), 1);
  EXPECT_EQ(out, std::string(15, '\0'));  // sized like the data, no plaintext in it
  EXPECT_EQ(AESDecryptCBC(key, iv, std::string(17, 'x'), out), 1);
  // Keys of 15 and 20 bytes are neither 16, 24 nor 32 bytes long, so both give status 1.
  EXPECT_EQ(AESEncryptCBC(std::string(15, 'k'), iv, std::string(16, 'x'), out), 1);
  EXPECT_EQ(AESEncryptCBC(std::string(20, 'k'), iv, std::string(16, 'x'), out), 1);
  EXPECT_EQ(AESEncryptCBC(key, std::string(8, 'v'), std::string(16, 'x'), out), 1);  // short vector
  // Empty data counts as zero whole blocks, so it succeeds and leaves out empty.
  EXPECT_EQ(AESEncryptCBC(key, iv, "", out), 0);
  EXPECT_EQ(out, "");
}

TEST(AES, EncryptedStringForm) {
  const std::string key = Unhex("000102030405060708090a0b0c0d0e0f");
  std::string empty = AESEncryptString(key, "");
  // The string form is a 16-byte vector followed by padded cipher text; even empty input gets a
  // full padding block, so 16 + 16 = 32.
  ASSERT_EQ(empty.size(), 32u);
  std::string plain;
  ASSERT_EQ(AESDecryptCBC(key, empty.substr(0, 16), empty.substr(16), plain), 0);
  // The padding block holds sixteen bytes of value 0x10, the count of bytes added.
  EXPECT_EQ(plain, std::string(16, '\x10'));
  EXPECT_EQ(AESDecryptString(key, empty), "");

  const std::string sixteen = "0123456789abcdef";
  std::string enc = AESEncryptString(key, sixteen);
  // Sixteen bytes fill a block exactly, so a whole padding block follows: 16 + 32 = 48.
  ASSERT_EQ(enc.size(), 48u);
  EXPECT_EQ(AESDecryptString(key, enc), sixteen);
  // Every call draws a fresh vector.
  EXPECT_NE(AESEncryptString(key, sixteen).substr(0, 16), enc.substr(0, 16));

  std::mt19937 rng(3);
  for (size_t n = 0; n < 70; ++n) {
    std::string data = RandomString(rng, n);
    std::string k = RandomString(rng, n % 2 ? 32 : 16);
    std::string e = AESEncryptString(k, data);
    // The size is the vector plus the padded length: n = 20 gives 16 + 2 * 16 = 48, and n = 15
    // gives 16 + 16 = 32.
    EXPECT_EQ(e.size(), 16 + (n / 16 + 1) * 16);
    EXPECT_EQ(AESDecryptString(k, e), data) << n;
  }
  // Nothing but a vector, or nothing at all: an empty string.
  EXPECT_EQ(AESDecryptString(key, std::string(16, 'v')), "");
  EXPECT_EQ(AESDecryptString(key, ""), "");
}

// Damaged data and wrong keys are reported, not turned into an empty string.
TEST(AES, StringFailuresAreReported) {
  const std::string key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string iv(16, '\0');
  // Encrypts one block without padding, so the decrypted last block is exactly the given ending,
  // which AESDecryptString then checks as padding.
  auto withPlainEnding = [&](const std::string& lastBlock) {
    std::string cipher;
    EXPECT_EQ(AESEncryptCBC(key, iv, lastBlock, cipher), 0);
    return iv + cipher;
  };
  const std::string badEndings[] = {
      std::string(15, 'a') + '\0',                     // pad byte 0
      std::string(15, 'a') + '\x11',                   // pad byte 17
      std::string(12, 'a') + "b\x04\x04\x04",          // 3 bytes of 4 after a different byte
  };
  for (const std::string& ending : badEndings)
    EXPECT_THROW(AESDecryptString(key, withPlainEnding(ending)), EAESError) << ToHex(ending);
  // A valid ending right at the limit still decrypts.
  EXPECT_EQ(AESDecryptString(key, withPlainEnding(std::string(12, 'a') + "\x04\x04\x04\x04")),
            std::string(12, 'a'));

  std::string good = AESEncryptString(key, "a secret stream of some length");
  EXPECT_THROW(AESDecryptString(key, good.substr(0, good.size() - 1)), EAESError);  // not whole blocks
  // Nine bytes are too short to hold the 16-byte vector.
  EXPECT_THROW(AESDecryptString(key, good.substr(0, 9)), EAESError);                // a cut vector
  EXPECT_THROW(AESDecryptString(std::string(15, 'k'), good), EAESError);           // key length
  EXPECT_THROW(AESEncryptString(std::string(15, 'k'), "data"), EAESError);
  EXPECT_THROW(AESEncryptString("", "data"), EAESError);
  // A wrong key almost never leaves valid padding; over many keys it must
  // mostly be reported (a chance ending of 01 passes as valid padding).
  std::mt19937 rng(5);
  int reported = 0;
  for (int i = 0; i < 200; ++i) {
    try {
      AESDecryptString(RandomString(rng, 16), good);
    } catch (const EAESError&) {
      ++reported;
    }
  }
  // Up to 10 of the 200 wrong keys may slip through as chance valid padding.
  EXPECT_GT(reported, 190);
}

// Random cases checked against the openssl command line tool.
TEST(AES, AgreesWithOpenssl) {
  REQUIRE_PROGRAM("openssl");
  std::mt19937 rng(2024);
  const char* names[] = {"-aes-128-cbc", "-aes-192-cbc", "-aes-256-cbc"};
  for (int i = 0; i < 150; ++i) {
    // The index 0, 1 or 2 picks a 16, 24 or 32 byte key and the matching cipher name.
    const int size = i % 3;
    const std::string key = RandomString(rng, 16 + 8 * size);
    const std::string iv = RandomString(rng, 16);
    // Lengths are multiples of 16 from 0 to 304, since -nopad takes only whole blocks.
    const std::string data = RandomString(rng, 16 * (rng() % 20));
    std::string ours;
    ASSERT_EQ(AESEncryptCBC(key, iv, data, ours), 0);
    // -nopad makes openssl encrypt exactly the given blocks, as AESEncryptCBC does; key and vector
    // go in as hex.
    auto r = testsupport::RunOracle({"openssl", "enc", names[size], "-nopad", "-K", ToHex(key), "-iv", ToHex(iv)},
                                    data, 30);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ToHex(ours), ToHex(r.out)) << i;
    // The string form with its padding is what openssl writes by default.
    std::string stringForm = AESEncryptString(key, data.substr(0, data.size() / 2 + 3));
    // The first 16 bytes of the string form are passed as the vector; openssl decrypts and unpads
    // the rest.
    r = testsupport::RunOracle({"openssl", "enc", "-d", names[size], "-K", ToHex(key), "-iv",
                                ToHex(stringForm.substr(0, 16))},
                               stringForm.substr(16), 30);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, data.substr(0, data.size() / 2 + 3)) << i;
  }
}

// RFC 6229: the key streams at offsets 0 and 16 (the XOR with zero bytes).
TEST(RC4, Rfc6229KeyStreams) {
  struct Case { std::string key, stream; };
  const Case cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708", "97ab8a1bf0afb96132f2f67258da15a88263efdb45c4a18684ef87e6b19e5b09"},
      {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
  };
  // XOR with 32 zero bytes leaves the key stream itself.
  for (const Case& c : cases) EXPECT_EQ(ToHex(RC4Crypt(Unhex(c.key), std::string(32, '\0'))), c.stream);
}

TEST(RC4, RoundTripAndEmptyKey) {
  std::mt19937 rng(9);
  for (size_t keyLength : {1u, 5u, 16u, 255u, 256u, 300u}) {
    std::string key = RandomString(rng, keyLength), data = RandomString(rng, 1000);
    std::string enc = RC4Crypt(key, data);
    EXPECT_EQ(enc.size(), data.size());
    EXPECT_NE(enc, data);
    EXPECT_EQ(RC4Crypt(key, enc), data);
  }
  // Bytes of the key after the 256th are not used.
  std::string longKey = RandomString(rng, 256);
  EXPECT_EQ(RC4Crypt(longKey + "tail", "data"), RC4Crypt(longKey, "data"));
  // An empty key throws EDivByZero even for empty data, while a one-byte key with empty data gives
  // an empty result.
  EXPECT_THROW(RC4Crypt("", "data"), EDivByZero);
  EXPECT_THROW(RC4Crypt("", ""), EDivByZero);
  EXPECT_EQ(RC4Crypt("k", ""), "");
}

TEST(RC4, AgreesWithOpenssl) {
  REQUIRE_PROGRAM("openssl");
  std::mt19937 rng(77);
  for (int i = 0; i < 100; ++i) {
    const std::string key = RandomString(rng, 16);  // openssl's rc4 takes 128-bit keys
    const std::string data = RandomString(rng, rng() % 3000);
    // The legacy provider is named because rc4 may only be found there; a nonzero exit skips the
    // test instead of failing it.
    auto r = testsupport::RunOracle({"openssl", "enc", "-rc4", "-provider", "legacy", "-provider", "default",
                                     "-K", ToHex(key)},
                                    data, 30);
    if (r.exitCode != 0) SKIP_WITHOUT_ORACLE("openssl's legacy provider (" + r.err + ")");
    EXPECT_EQ(ToHex(RC4Crypt(key, data)), ToHex(r.out)) << i;
  }
}
