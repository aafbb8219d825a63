/*
 * Implements AES block encryption and decryption in CBC mode, using substitution and round tables
 * built at compile time from the cipher's field arithmetic. Each buffer call expands its key into
 * a KeySchedule on its own stack, runs the block functions over 16-byte blocks chained through the
 * previous ciphertext, and zeroes its work buffers before returning. The decryption side uses the
 * equivalent inverse schedule. The string functions reach the buffer functions through
 * OverStrings, while AESEncryptString and AESDecryptStringChecked add the leading random vector
 * and the trailing padding of n bytes of value n.
 */
#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryDigest.h"

#include <array>
#include <cstring>

#include "SysTime.h"

namespace {

// ---------------------------------------------------------------------------
// Tables, computed at compile time from the field arithmetic of the cipher.

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Multiplies in the cipher's field by shift and add: for each set bit of b the current a is xored
// in and a is doubled with XTime, so Mul(s, 3) is s ^ XTime(s).
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

struct Tables {
  uint8_t S[256]{};
  uint8_t Si[256]{};
  uint32_t Te[4][256]{};
  uint32_t Td[4][256]{};
};

// The n == 0 case is split off because shifting a 32-bit value by 32 is undefined, and MakeTables
// calls this with n = 0 for Te[0] and Td[0].
constexpr uint32_t Ror32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

constexpr Tables MakeTables() {
  Tables t;
  // The S-box: the multiplicative inverse followed by the affine map. p walks
  // the powers of 3 and q the powers of its inverse, so q = 1/p.
  uint8_t p = 1, q = 1;
  // Multiplying by 3 reaches every nonzero field element, so the loop visits each of the 255 once
  // and stops when p comes back to 1. Zero is never reached, which is why S[0] is set after the
  // loop.
  do {
    p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
    q = static_cast<uint8_t>(q ^ (q << 1));
    q = static_cast<uint8_t>(q ^ (q << 2));
    q = static_cast<uint8_t>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    uint8_t x = static_cast<uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4));
    t.S[p] = static_cast<uint8_t>(x ^ 0x63);
  } while (p != 1);
  t.S[0] = 0x63;
  for (int i = 0; i < 256; ++i) t.Si[t.S[i]] = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; ++i) {
    uint8_t s = t.S[i];
    // Te holds the MixColumns column 2s, s, s, 3s of the substituted byte, top byte first, and Td
    // does the same with 14, 9, 13, 11 on the inverse S-box. Each table k is that word rotated
    // right by 8k bits, so one lookup gives a byte's share of the column for row k.
    uint32_t e = uint32_t(Mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | Mul(s, 3);
    uint8_t si = t.Si[i];
    uint32_t d = uint32_t(Mul(si, 14)) << 24 | uint32_t(Mul(si, 9)) << 16 | uint32_t(Mul(si, 13)) << 8 |
                 Mul(si, 11);
    for (int k = 0; k < 4; ++k) {
      t.Te[k][i] = Ror32(e, 8 * k);
      t.Td[k][i] = Ror32(d, 8 * k);
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.S[0x53] == 0xED && kTables.Si[0xED] == 0x53);

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}


// ---------------------------------------------------------------------------
// Key schedules, built on the stack of each call and wiped afterwards.

struct KeySchedule {
  // Sixty words is 4 × (14 + 1), the schedule of a 32-byte key; 16- and 24-byte keys fill 44 and
  // 52.
  uint32_t rk[60];
  int rounds;
  ~KeySchedule() { SecureZero(rk, sizeof rk); }
};

inline uint32_t SubWord(uint32_t w) {
  const uint8_t* S = kTables.S;
  return uint32_t(S[w >> 24]) << 24 | uint32_t(S[(w >> 16) & 0xFF]) << 16 |
         uint32_t(S[(w >> 8) & 0xFF]) << 8 | S[w & 0xFF];
}

// nk is the key length in words and rounds is nk + 6, so a 16-byte key gives nk = 4, 10 rounds and
// 44 words. Every nk-th word is rotated (Ror32 by 24), substituted and xored with the round
// constant, which XTime doubles each time; 32-byte keys also substitute the word at i % nk == 4.
bool ExpandEncryptKey(const uint8_t* key, uint32_t keyLength, KeySchedule& ks) {
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return false;
  const int nk = static_cast<int>(keyLength / 4);
  ks.rounds = nk + 6;
  const int total = 4 * (ks.rounds + 1);
  for (int i = 0; i < nk; ++i) ks.rk[i] = LoadBE32(key + 4 * i);
  uint32_t rcon = 0x01;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = ks.rk[i - 1];
    if (i % nk == 0) {
      temp = SubWord(Ror32(temp, 24)) ^ (rcon << 24);
      rcon = XTime(static_cast<uint8_t>(rcon));
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    ks.rk[i] = ks.rk[i - nk] ^ temp;
  }
  return true;
}

// The schedule of the equivalent inverse cipher: round keys in reverse order,
// the inner ones passed through InvMixColumns.
bool ExpandDecryptKey(const uint8_t* key, uint32_t keyLength, KeySchedule& ks) {
  KeySchedule enc;
  if (!ExpandEncryptKey(key, keyLength, enc)) return false;
  ks.rounds = enc.rounds;
  const int n = enc.rounds;
  for (int r = 0; r <= n; ++r)
    for (int c = 0; c < 4; ++c) {
      // Round r takes the forward keys of round n - r. For inner rounds, Td[k][S[b]] is built on
      // Si[S[b]] = b, so the four lookups apply InvMixColumns to the key word itself. The first
      // and last keys stay plain, as DecryptBlock's bare xor rounds need.
      uint32_t w = enc.rk[4 * (n - r) + c];
      if (r > 0 && r < n) {
        const uint8_t* S = kTables.S;
        w = kTables.Td[0][S[w >> 24]] ^ kTables.Td[1][S[(w >> 16) & 0xFF]] ^
            kTables.Td[2][S[(w >> 8) & 0xFF]] ^ kTables.Td[3][S[w & 0xFF]];
      }
      ks.rk[4 * r + c] = w;
    }
  return true;
}

// Each loop pass is one full round: the Te lookups do SubBytes and MixColumns together, and taking
// row k from word s(i + k) performs ShiftRows. The last round has no MixColumns, so last uses the
// S-box alone with the same byte choice.
void EncryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* rk = ks.rk;
  const auto& Te = kTables.Te;
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
  for (int r = 1; r < ks.rounds; ++r) {
    rk += 4;
    uint32_t t0 = Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xFF] ^ Te[2][(s2 >> 8) & 0xFF] ^ Te[3][s3 & 0xFF] ^ rk[0];
    uint32_t t1 = Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xFF] ^ Te[2][(s3 >> 8) & 0xFF] ^ Te[3][s0 & 0xFF] ^ rk[1];
    uint32_t t2 = Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xFF] ^ Te[2][(s0 >> 8) & 0xFF] ^ Te[3][s1 & 0xFF] ^ rk[2];
    uint32_t t3 = Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xFF] ^ Te[2][(s1 >> 8) & 0xFF] ^ Te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  const uint8_t* S = kTables.S;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t(S[a >> 24]) << 24 | uint32_t(S[(b >> 16) & 0xFF]) << 16 |
            uint32_t(S[(c >> 8) & 0xFF]) << 8 | S[d & 0xFF]) ^ k;
  };
  StoreBE32(out, last(s0, s1, s2, s3, rk[0]));
  StoreBE32(out + 4, last(s1, s2, s3, s0, rk[1]));
  StoreBE32(out + 8, last(s2, s3, s0, s1, rk[2]));
  StoreBE32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

// Needs the schedule from ExpandDecryptKey. Rows come from s(i - k), which undoes the shift, and
// the inverse S-box alone serves the final round.
void DecryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* rk = ks.rk;
  const auto& Td = kTables.Td;
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
  for (int r = 1; r < ks.rounds; ++r) {
    rk += 4;
    uint32_t t0 = Td[0][s0 >> 24] ^ Td[1][(s3 >> 16) & 0xFF] ^ Td[2][(s2 >> 8) & 0xFF] ^ Td[3][s1 & 0xFF] ^ rk[0];
    uint32_t t1 = Td[0][s1 >> 24] ^ Td[1][(s0 >> 16) & 0xFF] ^ Td[2][(s3 >> 8) & 0xFF] ^ Td[3][s2 & 0xFF] ^ rk[1];
    uint32_t t2 = Td[0][s2 >> 24] ^ Td[1][(s1 >> 16) & 0xFF] ^ Td[2][(s0 >> 8) & 0xFF] ^ Td[3][s3 & 0xFF] ^ rk[2];
    uint32_t t3 = Td[0][s3 >> 24] ^ Td[1][(s2 >> 16) & 0xFF] ^ Td[2][(s1 >> 8) & 0xFF] ^ Td[3][s0 & 0xFF] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  const uint8_t* Si = kTables.Si;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t(Si[a >> 24]) << 24 | uint32_t(Si[(b >> 16) & 0xFF]) << 16 |
            uint32_t(Si[(c >> 8) & 0xFF]) << 8 | Si[d & 0xFF]) ^ k;
  };
  StoreBE32(out, last(s0, s3, s2, s1, rk[0]));
  StoreBE32(out + 4, last(s1, s0, s3, s2, rk[1]));
  StoreBE32(out + 8, last(s2, s1, s0, s3, rk[2]));
  StoreBE32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Runs a buffer-level operation over whole strings. A vector shorter than
// 16 bytes cannot be used; a longer one is used by its first 16 bytes.
template <typename Op>
int32_t OverStrings(Op op, const std::string& Key, const std::string& IV, const std::string& Data,
                    std::string& Result) {
  Result.assign(Data.size(), '\0');
  // Empty data returns 0 before the key or vector is looked at, so even a key of the wrong length
  // succeeds here with an empty Result.
  if (Data.empty()) return 0;
  // The buffer functions take uint32_t lengths, so longer strings are refused rather than cut.
  if (IV.size() < 16 || Data.size() > UINT32_MAX || Key.size() > UINT32_MAX) return 1;
  int32_t status = op(Bytes(Data), static_cast<uint32_t>(Data.size()), Bytes(Key),
                      static_cast<uint32_t>(Key.size()), Bytes(IV),
                      reinterpret_cast<uint8_t*>(Result.data()));
  if (status != 0) std::fill(Result.begin(), Result.end(), '\0');
  return status;
}

void CheckKeyLength(const std::string& Key) {
  if (Key.size() != 16 && Key.size() != 24 && Key.size() != 32)
    throw EAESError("Invalid AES key length");
}

}  // namespace

int32_t AESEncryptCBCBuffer(const uint8_t* Input, uint32_t InputLength, const uint8_t* Key,
                            uint32_t KeyLength, const uint8_t* IV, uint8_t* Output) {
  if (InputLength % 16 != 0) return 1;
  KeySchedule ks;
  if (!ExpandEncryptKey(Key, KeyLength, ks)) return 1;
  // chain starts as IV and then holds the previous ciphertext block. Each block is xored with it
  // and encrypted back into chain, which feeds the next block.
  uint8_t chain[16], block[16];
  std::memcpy(chain, IV, 16);
  for (uint32_t pos = 0; pos < InputLength; pos += 16) {
    for (int i = 0; i < 16; ++i) block[i] = Input[pos + i] ^ chain[i];
    EncryptBlock(ks, block, chain);
    std::memcpy(Output + pos, chain, 16);
  }
  SecureZero(block, sizeof block);
  return 0;
}

int32_t AESDecryptCBCBuffer(const uint8_t* Input, uint32_t InputLength, const uint8_t* Key,
                            uint32_t KeyLength, const uint8_t* IV, uint8_t* Output) {
  if (InputLength % 16 != 0) return 1;
  KeySchedule ks;
  if (!ExpandDecryptKey(Key, KeyLength, ks)) return 1;
  uint8_t chain[16], cipher[16], plain[16];
  std::memcpy(chain, IV, 16);
  for (uint32_t pos = 0; pos < InputLength; pos += 16) {
    // Input and Output may be the same buffer: keep the ciphertext first.
    std::memcpy(cipher, Input + pos, 16);
    DecryptBlock(ks, cipher, plain);
    for (int i = 0; i < 16; ++i) Output[pos + i] = plain[i] ^ chain[i];
    std::memcpy(chain, cipher, 16);
  }
  SecureZero(plain, sizeof plain);
  return 0;
}

int32_t AESEncryptCBC(const std::string& Key, const std::string& IV, const std::string& Data,
                      std::string& Result) {
  return OverStrings(AESEncryptCBCBuffer, Key, IV, Data, Result);
}

int32_t AESDecryptCBC(const std::string& Key, const std::string& IV, const std::string& Data,
                      std::string& Result) {
  return OverStrings(AESDecryptCBCBuffer, Key, IV, Data, Result);
}

int32_t AESEncryptCBCBlocks(const std::string& Key, const std::string& IV, const std::string& Data,
                            std::string& Result) {
  return AESEncryptCBC(Key, IV, Data, Result);
}

std::string AESEncryptString(const std::string& Key, const std::string& Data) {
  CheckKeyLength(Key);
  std::string iv(16, '\0');
  RandomBytes(iv.data(), iv.size());
  // n is 1 to 16, never 0. Five bytes of data give n = 11 and one block, while 16 bytes give n =
  // 16 and a whole extra block, so the last byte can always be read as the count.
  const size_t n = 16 - Data.size() % 16;
  std::string padded = Data;
  padded.append(n, static_cast<char>(n));
  std::string cipher;
  if (AESEncryptCBC(Key, iv, padded, cipher) != 0) throw EAESError("AES encryption failed");
  SecureZero(padded.data(), padded.size());
  return iv + cipher;
}

bool AESDecryptStringChecked(const std::string& Key, const std::string& Data, std::string& Plain) {
  Plain.clear();
  if (Key.size() != 16 && Key.size() != 24 && Key.size() != 32) return false;
  // A bare vector or an empty string is valid with an empty Plain. Lengths of 1 to 15 or 17 to 31
  // cannot hold a vector and one block.
  if (Data.empty() || Data.size() == 16) return true;
  if (Data.size() < 32) return false;
  // whole rounds the ciphertext down to full blocks. For example, 40 bytes of Data give 16 bytes,
  // and the 8 cut bytes make valid false below while Plain keeps the decrypted block.
  const size_t whole = (Data.size() - 16) / 16 * 16;
  if (AESDecryptCBC(Key, Data.substr(0, 16), Data.substr(16, whole), Plain) != 0) {
    Plain.clear();
    return false;
  }
  // The last byte is the padding count, so a block ending in three bytes of value 3 loses those
  // three. A count of 0, above 16 or above Plain's size, or any of the last n bytes differing,
  // returns false with the padding kept.
  const size_t n = static_cast<uint8_t>(Plain.back());
  bool valid = whole == Data.size() - 16 && n >= 1 && n <= 16 && n <= Plain.size();
  for (size_t i = 0; valid && i < n; ++i)
    if (static_cast<uint8_t>(Plain[Plain.size() - 1 - i]) != n) valid = false;
  if (valid) Plain.resize(Plain.size() - n);
  return valid;
}

std::string AESDecryptString(const std::string& Key, const std::string& Data) {
  CheckKeyLength(Key);
  // Lengths that are not a vector plus whole blocks throw here, so a false from the checked form
  // below can only mean bad padding.
  if (!Data.empty() && (Data.size() < 16 || (Data.size() - 16) % 16 != 0))
    throw EAESError("AES data is not a whole number of blocks");
  std::string plain;
  if (!AESDecryptStringChecked(Key, Data, plain)) {
    // The checked form leaves decrypted bytes in plain on failure, so they are wiped before the
    // throw.
    SecureZero(plain.data(), plain.size());
    throw EAESError("Invalid AES padding (wrong key or damaged data)");
  }
  return plain;
}
