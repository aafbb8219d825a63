/*
 * Checks MD5 and SHA-256, SHA-384 and SHA-512 against published test strings. They are also
 * compared with Python's hashlib at lengths around the padding boundaries. Feeding data whole or
 * in pieces must give the same digest. The file also covers MD5 over a memory stream and the rule
 * that a SHA-2 object must be started before data or a finish. Helpers turn each digest into
 * lower-case hex so cases compare as text.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryDigest.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Works for any digest array size, two digits per byte, so a 32-byte digest gives 64 characters.
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The SHA-2 functions take a byte vector, so the string's bytes are copied into one.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string Md5Hex(const std::string& s) {
  TMD5Digest d;
  MD5OfString(s, d);
  return MD5DigestToHex(d);
}
std::string Sha256Hex(const std::string& s) {
  TSHA256Digest d;
  SHA256OfBytes(Bytes(s), d);
  return Hex(d);
}
std::string Sha384Hex(const std::string& s) {
  TSHA384Digest d;
  SHA384OfBytes(Bytes(s), d);
  return Hex(d);
}
std::string Sha512Hex(const std::string& s) {
  TSHA512Digest d;
  SHA512OfBytes(Bytes(s), d);
  return Hex(d);
}

const std::string kMillionA(1000000, 'a');
// The names give the message length in bits: 56 bytes for the 64-byte block of SHA-256, and k896's
// 112 bytes for the 128-byte block of SHA-384 and SHA-512.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

}  // namespace

TEST(MD5, Rfc1321Suite) {
  struct Case { std::string in, hex; };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Md5Hex(c.in), c.hex) << c.in;
    TMD5Digest d;
    MD5OfBytes(c.in, d);
    EXPECT_EQ(MD5DigestToHex(d), c.hex) << c.in;
    // MD5DigestToString yields the 16 raw digest bytes in order, the first equal to d[0].
    EXPECT_EQ(MD5DigestToString(d).size(), 16u);
    EXPECT_EQ(static_cast<uint8_t>(MD5DigestToString(d)[0]), d[0]);
  }
}

TEST(MD5, MemoryStreamLeavesTextAloneWhenEmpty) {
  TMemoryStream empty;
  std::string text = "unchanged";
  // An empty stream leaves the output text as it was instead of writing the digest of no data.
  MD5OfMemoryStream(empty, text);
  EXPECT_EQ(text, "unchanged");

  TMemoryStream stream(std::string("abc"));
  stream.SetPosition(2);  // the whole stream counts, not the rest from the position
  MD5OfMemoryStream(stream, text);
  ASSERT_EQ(text.size(), 16u);
  TMD5Digest d;
  MD5OfBytes("abc", d);
  EXPECT_EQ(text, MD5DigestToString(d));
}

TEST(MD5, SplitFeedingGivesTheSameDigest) {
  std::mt19937 rng(7);
  std::string data(5000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  TMD5Digest whole;
  MD5OfBytes(data, whole);
  // Pieces of 63, 64 and 65 bytes end just before, on and just after the 64-byte MD5 block; 0
  // picks random sizes from 1 to 300.
  for (size_t piece : {1u, 63u, 64u, 65u, 0u}) {
    TMD5Context ctx;
    MD5Init(ctx);
    size_t pos = 0;
    while (pos < data.size()) {
      size_t n = piece ? piece : 1 + rng() % 300;  // 0: random splits
      n = std::min(n, data.size() - pos);
      MD5Update(ctx, data.data() + pos, static_cast<uint32_t>(n));
      pos += n;
    }
    TMD5Digest d;
    MD5Final(ctx, d);
    EXPECT_EQ(d, whole) << piece;
  }
}

TEST(SHA2, Fips180Examples) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(k448), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(kMillionA), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  EXPECT_EQ(Sha384Hex(""),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
  EXPECT_EQ(Sha384Hex("abc"),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(Sha384Hex(k896),
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
  EXPECT_EQ(Sha384Hex(kMillionA),
            "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985");

  EXPECT_EQ(Sha512Hex(""),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  EXPECT_EQ(Sha512Hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(Sha512Hex(k896),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
            "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
  EXPECT_EQ(Sha512Hex(kMillionA),
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
            "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// The lengths around the padding boundaries, checked against Python's hashlib.
TEST(SHA2, PaddingBoundariesAgreeWithPython) {
  REQUIRE_PROGRAM(kPython);
  // 55 and 56 straddle the point where a pad byte plus the 8-byte length no longer fit in a
  // 64-byte block; 111 and 112 do the same for 128-byte blocks with a 16-byte length.
  const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 1000};
  std::string script =
      "import hashlib,sys\n"
      "for n in [int(x) for x in sys.argv[1:]]:\n"
      "  m=bytes((i*7+3)&255 for i in range(n))\n"
      "  print(hashlib.md5(m).hexdigest(),hashlib.sha256(m).hexdigest(),"
      "hashlib.sha384(m).hexdigest(),hashlib.sha512(m).hexdigest())\n";
  std::vector<std::string> argv = {kPython, "-c", script};
  for (size_t n : lengths) argv.push_back(std::to_string(n));
  // Lengths go in as arguments, and Python prints one line of four hex digests per length in the
  // same order.
  auto r = testsupport::RunOracle(argv, {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  for (size_t n : lengths) {
    std::string md5, s256, s384, s512;
    lines >> md5 >> s256 >> s384 >> s512;
    std::string m(n, '\0');
    // Uses the same formula as the script, so both sides hash identical bytes; for example, byte 1
    // is 10.
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<char>((i * 7 + 3) & 255);
    EXPECT_EQ(Md5Hex(m), md5) << n;
    EXPECT_EQ(Sha256Hex(m), s256) << n;
    EXPECT_EQ(Sha384Hex(m), s384) << n;
    EXPECT_EQ(Sha512Hex(m), s512) << n;
  }
}

TEST(SHA2, PiecewiseFeedingGivesTheSameDigest) {
  std::mt19937 rng(11);
  std::string data(3001, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  TDCP_sha256 s256;
  TDCP_sha384 s384;
  TDCP_sha512 s512;
  // All three objects are driven through the common TDCP_hash interface, so one loop covers each
  // digest size.
  TDCP_hash* hashes[] = {&s256, &s384, &s512};
  const size_t digestLength[] = {32, 48, 64};
  for (int h = 0; h < 3; ++h) {
    // 64 bytes holds the largest digest; only the first digestLength bytes are compared.
    uint8_t whole[64] = {};
    hashes[h]->Start();
    hashes[h]->AddData(data.data(), static_cast<uint32_t>(data.size()));
    hashes[h]->Finish(whole);
    for (size_t piece : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 0u}) {
      hashes[h]->Start();
      size_t pos = 0;
      while (pos < data.size()) {
        // With piece 0 the sizes run from 0 to 199, so AddData is also called with zero bytes.
        size_t n = std::min(piece ? piece : rng() % 200, data.size() - pos);  // 0: random splits
        hashes[h]->AddData(data.data() + pos, static_cast<uint32_t>(n));
        pos += n;
      }
      uint8_t d[64] = {};
      hashes[h]->Finish(d);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(d), digestLength[h]),
                std::string(reinterpret_cast<char*>(whole), digestLength[h]))
          << h << " " << piece;
    }
  }
}

TEST(SHA2, UseWithoutStartRaises) {
  TDCP_sha256 s256;
  TDCP_sha512 s512;
  uint8_t d[64];
  for (TDCP_hash* h : std::initializer_list<TDCP_hash*>{&s256, &s512}) {
    try {
      h->AddData("x", 1);
      FAIL() << "AddData before Start";
    } catch (const EDCP_hash& e) {
      EXPECT_EQ(e.Message(), "Hash not initialized");
    }
    h->Start();
    EXPECT_TRUE(h->Started);
    h->AddData("abc", 3);
    h->Finish(d);
    // Finish clears Started, which is why the following Finish throws.
    EXPECT_FALSE(h->Started);
    EXPECT_THROW(h->Finish(d), EDCP_hash);  // a second Finish needs a new Start
    h->Start();
    h->Finish(d);  // a restarted object works again: the empty message
  }
  // d holds the digest from the loop's last pass, which uses the SHA-512 object on the empty
  // message.
  EXPECT_EQ(d[0], 0xcf);  // SHA-512 of the empty message starts cf83
}
