// ASCII85 decoding and encoding.
#include "CorvanPDFLibraryAscii85.h"

#include <cstdint>

#include "Classes.h"

namespace {

// The value of five base-85 digits, or 0 when it does not fit 32 bits.
uint32_t GroupValue(const char* c, uint64_t above) {
  // The sum is taken in 64 bits because five digits can reach 85^5 - 1, beyond 32 bits. A value
  // over above gives zero instead.
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = v * 85 + static_cast<uint64_t>(static_cast<uint8_t>(c[i]) - 33);
  return v > above ? 0 : static_cast<uint32_t>(v);
}

void PutBytes(std::string& out, uint32_t v, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(v >> (24 - 8 * i)));
}

}  // namespace

std::string DecodeASCII85(const std::string& S) {
  // Keep the digits, expand "z", and note where the last "~>" ends.
  std::string clean;
  clean.reserve(S.size());
  size_t endMark = 0;
  bool haveEnd = false;
  for (size_t i = 0; i < S.size(); ++i) {
    const char ch = S[i];
    if (ch >= '!' && ch <= 'u') {
      clean.push_back(ch);
    } else if (ch == 'z') {
      clean.append(5, '!');
    } else if (ch == '~') {
      clean.push_back(ch);
      // endMark also counts the '>' that the next pass pushes, since '>' lies in the digit range.
      // The resize below therefore drops everything after the last "~>".
      if (i + 1 < S.size() && S[i + 1] == '>') {
        endMark = clean.size() + 1;
        haveEnd = true;
      }
    }
  }
  if (haveEnd) clean.resize(endMark);
  if (clean.size() < 2 || clean.compare(clean.size() - 2, 2, "~>") != 0) return {};
  clean.resize(clean.size() - 2);

  std::string out;
  out.reserve(clean.size() / 5 * 4 + 4);
  const size_t whole = clean.size() / 5;
  for (size_t g = 0; g < whole; ++g) PutBytes(out, GroupValue(clean.data() + 5 * g, 0xFFFFFFFFu), 4);
  const size_t rest = clean.size() - whole * 5;
  if (rest > 0) {
    // A partial group of r digits is filled out with 'u', the highest digit, and gives r - 1
    // bytes. For example, 3 leftover digits give 2 bytes and a single digit gives none.
    char last[5] = {'u', 'u', 'u', 'u', 'u'};
    clean.copy(last, rest, whole * 5);
    PutBytes(out, GroupValue(last, 0xFFFFFFFEu), static_cast<int>(rest) - 1);
  }
  return out;
}

void EncodeASCII85Stream(TStream& Source, TStream& Dest) {
  Source.SetPosition(0);
  std::string line;
  for (;;) {
    uint8_t chunk[4] = {0, 0, 0, 0};
    int64_t n = 0;
    // Fill the chunk as far as the source goes.
    while (n < 4) {
      const int64_t got = Source.Read(chunk + n, 4 - n);
      if (got <= 0) break;
      n += got;
    }
    if (n == 0) break;
    const uint32_t v = (uint32_t{chunk[0]} << 24) | (uint32_t{chunk[1]} << 16) | (uint32_t{chunk[2]} << 8) | chunk[3];
    // Only a full chunk of four zero bytes becomes 'z'; a short tail of zeros is written as
    // digits.
    if (n == 4 && v == 0) {
      line.push_back('z');
    } else {
      char digits[5];
      uint32_t x = v;
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>(x % 85 + 33);
        x /= 85;
      }
      // The chunk is zero-filled past n, so n bytes need only the first n + 1 digits; 2 trailing
      // bytes write 3 digits.
      line.append(digits, static_cast<size_t>(n + 1));
    }
    if (line.size() > 70) {
      line += "\r\n";
      Dest.WriteString(line);
      line.clear();
    }
    // A short read means the source is used up, so this partial group is the last.
    if (n < 4) break;
  }
  line += "~>";
  Dest.WriteString(line);
}

std::string EncodeASCII85(const std::string& S) {
  TMemoryStream source(S);
  TMemoryStream dest;
  EncodeASCII85Stream(source, dest);
  return dest.DataString();
}
