/*
 * Implements MD5 as free functions over a TMD5Context, and SHA-256, SHA-384 and SHA-512 as
 * TDCP_hash subclasses, plus one-shot helpers. Both families gather input into a fixed block (64
 * bytes for MD5 and SHA-256, 128 for SHA-384 and SHA-512) and compress each full block into the
 * running state. To finish, they append 0x80, zeros and the bit length before the last
 * compression. A SHA object needs Start before AddData or Finish, which otherwise throw EDCP_hash;
 * Finish wipes the object, so it needs Start again before reuse. InChunks splits large buffers for
 * the update routines, which take 32-bit counts, and SecureZero clears working arrays and contexts
 * once they are spent.
 */
#include "CorvanPDFLibraryDigest.h"

#include <cstring>

#include "Classes.h"

namespace {

// The rotations need 0 < n < width, since n of 0 would shift by the full width, which is
// undefined; every call below passes a constant in that range.
inline uint32_t Rol32(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Ror32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t Ror64(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// MD5 reads and writes words little-endian and SHA-2 big-endian; working byte by byte makes the
// result independent of the host's byte order.
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
// A 64-bit big-endian word is read as two 32-bit halves, with the high half at the lower address.
inline uint64_t LoadBE64(const uint8_t* p) { return uint64_t(LoadBE32(p)) << 32 | LoadBE32(p + 4); }
inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, uint32_t(v >> 32));
  StoreBE32(p + 4, uint32_t(v));
}


// Feeds a buffer of any length to a routine that takes 32-bit counts.
template <typename F>
void InChunks(const uint8_t* data, size_t size, F&& feed) {
  // Chunks of 2^30 bytes fit a uint32_t count. For example, a 2.5 GiB buffer is fed as two chunks
  // of 2^30 bytes and one of 2^29.
  constexpr size_t kChunk = size_t(1) << 30;
  while (size > 0) {
    size_t n = size < kChunk ? size : kChunk;
    feed(data, static_cast<uint32_t>(n));
    data += n;
    size -= n;
  }
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

// Writing through a volatile pointer makes each store observable, so the compiler cannot drop the
// zeroing of a buffer that is about to go out of use.
void SecureZero(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

// ---------------------------------------------------------------------------
// MD5

void MD5Init(TMD5Context& Context) {
  // These are the standard MD5 starting words. Count and Buffer start at zero, so the first update
  // begins at block offset 0.
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  Context.Count[0] = 0;
  Context.Count[1] = 0;
  std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// MD5_STEP expands to two statements with no enclosing braces, so it must only be used as a whole
// statement, as below, and never as the body of an unbraced if.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
  (a) += f((b), (c), (d)) + (x) + uint32_t(ac); \
  (a) = Rol32((a), (s)) + (b);

// Each step adds one message word and constant, rotates, and adds the next variable. The four
// rounds each pick message words in their own order, and the result is added into State rather
// than stored, which chains the blocks.
void MD5Transform(const uint8_t* Block, uint32_t State[4]) {
  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(Block + 4 * i);

  MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478)
  MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756)
  MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db)
  MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee)
  MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf)
  MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a)
  MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613)
  MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501)
  MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8)
  MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af)
  MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1)
  MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be)
  MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122)
  MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193)
  MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e)
  MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821)

  MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562)
  MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340)
  MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51)
  MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa)
  MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d)
  MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453)
  MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681)
  MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8)
  MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6)
  MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6)
  MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87)
  MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed)
  MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905)
  MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8)
  MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9)
  MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a)

  MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942)
  MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681)
  MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122)
  MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c)
  MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44)
  MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9)
  MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60)
  MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70)
  MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6)
  MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa)
  MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085)
  MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05)
  MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039)
  MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5)
  MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8)
  MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665)

  MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244)
  MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97)
  MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7)
  MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039)
  MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3)
  MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92)
  MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d)
  MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1)
  MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f)
  MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0)
  MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314)
  MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1)
  MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82)
  MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235)
  MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb)
  MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391)

  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
  // x holds the block's message words, so it is cleared before returning.
  SecureZero(x, sizeof x);
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void MD5Update(TMD5Context& Context, const void* Data, uint32_t Count) {
  const uint8_t* input = static_cast<const uint8_t*>(Data);
  // index is the byte offset in the current block, taken from the old count. For example, after 70
  // bytes Count[0] is 560, 560 >> 3 = 70, and 70 & 63 = 6 bytes are waiting in Buffer.
  uint32_t index = (Context.Count[0] >> 3) & 0x3F;
  // Count << 3 keeps only the low 32 bits of the byte count times eight. A wrap of the low word
  // carries one into Count[1], and Count >> 29 adds the bits that were shifted out, so the pair
  // holds the full 64-bit length.
  uint32_t low = Context.Count[0] + (Count << 3);
  if (low < Context.Count[0]) ++Context.Count[1];
  Context.Count[0] = low;
  Context.Count[1] += Count >> 29;

  uint32_t partLen = 64 - index;
  uint32_t i = 0;
  // Buffer is compressed only when the input completes the partial block. Later whole blocks are
  // hashed from the input in place, and the tail of under 64 bytes is copied to the start of
  // Buffer.
  if (Count >= partLen) {
    std::memcpy(Context.Buffer + index, input, partLen);
    MD5Transform(Context.Buffer, Context.State);
    // Whole blocks straight from the caller's buffer.
    for (i = partLen; Count - i >= 64; i += 64) MD5Transform(input + i, Context.State);
    index = 0;
  }
  // When Count is below partLen, this appends all of the input after the bytes already waiting.
  if (Count > i) std::memcpy(Context.Buffer + index, input + i, Count - i);
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
  // The length is captured before padding, because the padding updates below change Count.
  uint8_t bits[8];
  StoreLE32(bits, Context.Count[0]);
  StoreLE32(bits + 4, Context.Count[1]);
  static const uint8_t padding[64] = {0x80};
  uint32_t index = (Context.Count[0] >> 3) & 0x3F;
  // Padding brings the length to 56 mod 64 so that the 8 length bytes end a block. For example,
  // index 60 needs 120 - 60 = 60 bytes, and index 56 needs a full 64.
  uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5Update(Context, padding, padLen);
  MD5Update(Context, bits, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(Digest.data() + 4 * i, Context.State[i]);
  // The context is zeroed here, so it must go through MD5Init again before reuse.
  SecureZero(&Context, sizeof Context);
}

// InChunks keeps each update count within 32 bits, even for strings over 4 GiB.
void MD5OfBytes(const std::string& S, TMD5Digest& Digest) {
  TMD5Context context;
  MD5Init(context);
  InChunks(reinterpret_cast<const uint8_t*>(S.data()), S.size(),
           [&](const uint8_t* p, uint32_t n) { MD5Update(context, p, n); });
  MD5Final(context, Digest);
}

void MD5OfMemoryStream(TMemoryStream& Stream, std::string& DigestText) {
  // The stream is rewound first, so its current position does not affect the digest.
  Stream.SetPosition(0);
  std::string bytes = Stream.ReadRest();
  if (bytes.empty()) return;
  TMD5Digest digest;
  MD5OfBytes(bytes, digest);
  DigestText = MD5DigestToString(digest);
}

void MD5OfString(const std::string& S, TMD5Digest& Digest) {
  // An empty string is answered from a stored constant. The stream path returns early on empty
  // input and would leave text empty, while the memcpy below needs 16 bytes in text.
  if (S.empty()) {
    static const TMD5Digest kEmpty = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                      0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    Digest = kEmpty;
    return;
  }
  TMemoryStream stream;
  stream.WriteString(S);
  std::string text;
  MD5OfMemoryStream(stream, text);
  // text holds the 16 raw digest bytes from MD5DigestToString, so the copy fills Digest exactly.
  std::memcpy(Digest.data(), text.data(), Digest.size());
}

// Each byte gives two digits, high nibble first; for example, 0x0a gives "0a".
std::string MD5DigestToHex(const TMD5Digest& Digest) {
  std::string out;
  out.reserve(32);
  for (uint8_t b : Digest) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
  }
  return out;
}

std::string MD5DigestToString(const TMD5Digest& Digest) {
  return std::string(reinterpret_cast<const char*>(Digest.data()), Digest.size());
}

// ---------------------------------------------------------------------------
// SHA-256

namespace {

// SHA-256 uses one 32-bit constant per round, 64 in all. SHA-384 and SHA-512 share the 80 64-bit
// constants below.
const uint32_t kSHA256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint64_t kSHA512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

}  // namespace

// One round with the working variables named in rotated order, so that eight
// consecutive rounds need no moves between variables.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                        \
  {                                                                                   \
    uint32_t t1 = h + (Ror32(e, 6) ^ Ror32(e, 11) ^ Ror32(e, 25)) + ((e & f) ^ (~e & g)) + \
                  kSHA256K[i] + w[i];                                                 \
    uint32_t t2 = (Ror32(a, 2) ^ Ror32(a, 13) ^ Ror32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c)); \
    d += t1;                                                                          \
    h = t1 + t2;                                                                      \
  }
// Eight rounds of ROUND, each naming the variables one place further on.
#define SHA2_EIGHT(ROUND, i)           \
  ROUND(a, b, c, d, e, f, g, h, i + 0) \
  ROUND(h, a, b, c, d, e, f, g, i + 1) \
  ROUND(g, h, a, b, c, d, e, f, i + 2) \
  ROUND(f, g, h, a, b, c, d, e, i + 3) \
  ROUND(e, f, g, h, a, b, c, d, i + 4) \
  ROUND(d, e, f, g, h, a, b, c, i + 5) \
  ROUND(c, d, e, f, g, h, a, b, i + 6) \
  ROUND(b, c, d, e, f, g, h, a, i + 7)
#define SHA256_EIGHT(i) SHA2_EIGHT(SHA256_ROUND, i)

// This runs on a full Block. It expands 16 big-endian words into the 64-word schedule, runs 64
// rounds in eight groups of eight, adds the result into HashState, and empties Block.
void TDCP_sha256::Compress() {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(Block + 4 * i);
  // Each later schedule word mixes four earlier ones, so w must be filled in index order.
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Ror32(w[i - 15], 7) ^ Ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Ror32(w[i - 2], 17) ^ Ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = HashState[0], b = HashState[1], c = HashState[2], d = HashState[3];
  uint32_t e = HashState[4], f = HashState[5], g = HashState[6], h = HashState[7];
  SHA256_EIGHT(0)
  SHA256_EIGHT(8)
  SHA256_EIGHT(16)
  SHA256_EIGHT(24)
  SHA256_EIGHT(32)
  SHA256_EIGHT(40)
  SHA256_EIGHT(48)
  SHA256_EIGHT(56)
  HashState[0] += a;
  HashState[1] += b;
  HashState[2] += c;
  HashState[3] += d;
  HashState[4] += e;
  HashState[5] += f;
  HashState[6] += g;
  HashState[7] += h;
  SecureZero(w, sizeof w);
  // Clearing Block and resetting BlockFill here means AddData and Finish can continue at offset 0
  // after any compression.
  SecureZero(Block, sizeof Block);
  BlockFill = 0;
}

#undef SHA256_ROUND
#undef SHA256_EIGHT

// After this, AddData and Finish throw until Start runs again.
void TDCP_sha256::Wipe() {
  SecureZero(BitCount, sizeof BitCount);
  BlockFill = 0;
  SecureZero(Block, sizeof Block);
  SecureZero(HashState, sizeof HashState);
  Started = false;
}

void TDCP_sha256::Start() {
  // Wiping first means a Start in the middle of a message drops the earlier data.
  Wipe();
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(HashState, kInit, sizeof HashState);
  Started = true;
}

void TDCP_sha256::AddData(const void* Data, uint32_t Count) {
  if (!Started) throw EDCP_hash("Hash not initialized");
  // The bit length is kept as 64 bits split into two words, high word first. For example, adding
  // 2^30 bytes to an empty hash adds 2^33 bits, leaving 2 in BitCount[0] and 0 in BitCount[1].
  uint64_t bits = (uint64_t(BitCount[0]) << 32 | BitCount[1]) + uint64_t(Count) * 8;
  BitCount[0] = uint32_t(bits >> 32);
  BitCount[1] = uint32_t(bits);
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  // Each pass copies up to the room left in Block and compresses when the block fills; Compress
  // resets BlockFill, so the next pass starts at offset 0.
  while (Count > 0) {
    uint32_t n = 64 - BlockFill;
    if (n > Count) n = Count;
    std::memcpy(Block + BlockFill, p, n);
    BlockFill += n;
    p += n;
    Count -= n;
    if (BlockFill == 64) Compress();
  }
}

void TDCP_sha256::Finish(void* Digest) {
  if (!Started) throw EDCP_hash("Hash not initialized");
  // BlockFill is below 64 here, because a full block is compressed at once, so the 0x80 marker
  // always fits.
  Block[BlockFill++] = 0x80;
  // With more than 56 bytes in use, the 8 length bytes no longer fit. This block is then
  // zero-padded and compressed, and the length goes into a fresh block; for example, 60 message
  // bytes plus the marker make 61.
  if (BlockFill > 56) {
    std::memset(Block + BlockFill, 0, 64 - BlockFill);
    Compress();
  }
  // After an extra compression BlockFill is 0, so this zeroes the whole block up to the length
  // field.
  std::memset(Block + BlockFill, 0, 64 - BlockFill);
  StoreBE32(Block + 56, BitCount[0]);
  StoreBE32(Block + 60, BitCount[1]);
  Compress();
  uint8_t* out = static_cast<uint8_t*>(Digest);
  // Digest must have room for 32 bytes, written as eight big-endian words.
  for (int i = 0; i < 8; ++i) StoreBE32(out + 4 * i, HashState[i]);
  // Because Wipe clears Started, a second Finish without a new Start throws.
  Wipe();
}

// ---------------------------------------------------------------------------
// SHA-384 and SHA-512

#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                            \
  {                                                                                       \
    uint64_t t1 = h + (Ror64(e, 14) ^ Ror64(e, 18) ^ Ror64(e, 41)) + ((e & f) ^ (~e & g)) +  \
                  kSHA512K[i] + w[i];                                                     \
    uint64_t t2 = (Ror64(a, 28) ^ Ror64(a, 34) ^ Ror64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c)); \
    d += t1;                                                                              \
    h = t1 + t2;                                                                          \
  }
#define SHA512_EIGHT(i) SHA2_EIGHT(SHA512_ROUND, i)

// This has the same structure as the SHA-256 compression, with 64-bit words, 128-byte blocks, 80
// rounds and its own rotation amounts.
void TDCP_sha512base::Compress() {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE64(Block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    uint64_t s0 = Ror64(w[i - 15], 1) ^ Ror64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    uint64_t s1 = Ror64(w[i - 2], 19) ^ Ror64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = HashState[0], b = HashState[1], c = HashState[2], d = HashState[3];
  uint64_t e = HashState[4], f = HashState[5], g = HashState[6], h = HashState[7];
  SHA512_EIGHT(0)
  SHA512_EIGHT(8)
  SHA512_EIGHT(16)
  SHA512_EIGHT(24)
  SHA512_EIGHT(32)
  SHA512_EIGHT(40)
  SHA512_EIGHT(48)
  SHA512_EIGHT(56)
  SHA512_EIGHT(64)
  SHA512_EIGHT(72)
  HashState[0] += a;
  HashState[1] += b;
  HashState[2] += c;
  HashState[3] += d;
  HashState[4] += e;
  HashState[5] += f;
  HashState[6] += g;
  HashState[7] += h;
  SecureZero(w, sizeof w);
  SecureZero(Block, sizeof Block);
  BlockFill = 0;
}

#undef SHA512_ROUND
#undef SHA512_EIGHT
#undef SHA2_EIGHT

void TDCP_sha512base::Wipe() {
  SecureZero(BitCount, sizeof BitCount);
  BlockFill = 0;
  SecureZero(Block, sizeof Block);
  SecureZero(HashState, sizeof HashState);
  Started = false;
}

void TDCP_sha512base::AddData(const void* Data, uint32_t Count) {
  if (!Started) throw EDCP_hash("Hash not initialized");
  // BitCount is a 128-bit bit length. Only the low word can wrap, and a wrap carries one into the
  // high word.
  uint64_t add = uint64_t(Count) * 8;
  uint64_t low = BitCount[1] + add;
  if (low < BitCount[1]) ++BitCount[0];
  BitCount[1] = low;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  while (Count > 0) {
    uint32_t n = 128 - BlockFill;
    if (n > Count) n = Count;
    std::memcpy(Block + BlockFill, p, n);
    BlockFill += n;
    p += n;
    Count -= n;
    if (BlockFill == 128) Compress();
  }
}

void TDCP_sha512base::FinishWith(void* Digest, unsigned DigestLength) {
  if (!Started) throw EDCP_hash("Hash not initialized");
  Block[BlockFill++] = 0x80;
  // Padding works as in SHA-256, but the length field takes 16 bytes, so an extra block is needed
  // once more than 112 bytes are in use.
  if (BlockFill > 112) {
    std::memset(Block + BlockFill, 0, 128 - BlockFill);
    Compress();
  }
  std::memset(Block + BlockFill, 0, 128 - BlockFill);
  StoreBE64(Block + 112, BitCount[0]);
  StoreBE64(Block + 120, BitCount[1]);
  Compress();
  // All eight state words are formed and the first DigestLength bytes copied: six words (48 bytes)
  // for SHA-384, all 64 for SHA-512. DigestLength must therefore be at most 64.
  uint8_t full[64];
  for (int i = 0; i < 8; ++i) StoreBE64(full + 8 * i, HashState[i]);
  std::memcpy(Digest, full, DigestLength);
  // The words a shorter digest leaves out are cleared too.
  SecureZero(full, sizeof full);
  Wipe();
}

// SHA-384 differs from SHA-512 only in these starting words and its shorter output.
void TDCP_sha384::Start() {
  Wipe();
  static const uint64_t kInit[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                    0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                    0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  std::memcpy(HashState, kInit, sizeof HashState);
  Started = true;
}

void TDCP_sha384::Finish(void* Digest) { FinishWith(Digest, 48); }

void TDCP_sha512::Start() {
  Wipe();
  static const uint64_t kInit[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                    0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                    0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(HashState, kInit, sizeof HashState);
  Started = true;
}

void TDCP_sha512::Finish(void* Digest) { FinishWith(Digest, 64); }

// ---------------------------------------------------------------------------
// One-shot routines

namespace {

// Each call uses a fresh local object, so no state carries over between calls. An empty input
// skips AddData and yields the digest of the empty message.
template <typename Hash, typename DigestArray>
void HashOfBytes(const uint8_t* Data, size_t Size, DigestArray& Digest) {
  Hash hash;  // wiped by its destructor, also when an exception passes
  hash.Start();
  if (Size != 0) InChunks(Data, Size, [&](const uint8_t* p, uint32_t n) { hash.AddData(p, n); });
  hash.Finish(Digest.data());
}

}  // namespace

// Each overload pairs a digest array with the class whose Finish writes exactly that array's size.
void SHA256OfBytes(const std::vector<uint8_t>& Data, TSHA256Digest& Digest) {
  HashOfBytes<TDCP_sha256>(Data.data(), Data.size(), Digest);
}
void SHA256OfBytes(std::string_view Data, TSHA256Digest& Digest) {
  HashOfBytes<TDCP_sha256>(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), Digest);
}
void SHA384OfBytes(const std::vector<uint8_t>& Data, TSHA384Digest& Digest) {
  HashOfBytes<TDCP_sha384>(Data.data(), Data.size(), Digest);
}
void SHA512OfBytes(const std::vector<uint8_t>& Data, TSHA512Digest& Digest) {
  HashOfBytes<TDCP_sha512>(Data.data(), Data.size(), Digest);
}
