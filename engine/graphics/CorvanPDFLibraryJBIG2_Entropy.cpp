// JBIG2 entropy decoders: the reader, the arithmetic decoder with its integer
// and symbol-ID procedures, Huffman tables and the MMR code reader.
#include <algorithm>
#include <array>

#include "CorvanPDFLibraryJBIG2.h"
#include "CorvanPDFLibraryRaster_Kept.h"

// ---------------------------------------------------------------------------
// Shared helpers

int64_t JBIG2Int2Bytes(const TJBIG2SmallintArray& b, size_t at) {
  // Reads a big-endian 16-bit value from two elements starting at index at. The 0xFF masks keep
  // only the low 8 bits of each element, so elements holding negative values still give byte
  // values 0..255.
  return (int64_t(b.at(at) & 0xFF) << 8) | int64_t(b.at(at + 1) & 0xFF);
}

// Reads a big-endian 32-bit value from four elements starting at at. The result is built in
// int64_t, so a leading byte of 0x80 or more stays positive. For example, FF 00 00 01 gives
// 4278190081.
int64_t JBIG2Int4Bytes(const TJBIG2SmallintArray& b, size_t at) {
  return (int64_t(b.at(at) & 0xFF) << 24) | (int64_t(b.at(at + 1) & 0xFF) << 16) |
         (int64_t(b.at(at + 2) & 0xFF) << 8) | int64_t(b.at(at + 3) & 0xFF);
}

// Left shift that accepts any count. A negative n shifts right instead. A count of 64 or more
// gives 0 rather than undefined behaviour, and the shift is done on uint64_t so bits pushed past
// the sign are not signed overflow.
int64_t JBIG2Shl(int64_t v, int n) {
  if (n <= 0) return n == 0 ? v : JBIG2Shr(v, -n);
  if (n >= 64) return 0;
  return int64_t(uint64_t(v) << n);
}

// Arithmetic right shift that accepts any count. A negative n shifts left. A count of 64 or more
// gives the sign fill: -1 for negative v, 0 otherwise.
int64_t JBIG2Shr(int64_t v, int n) {
  if (n <= 0) return n == 0 ? v : JBIG2Shl(v, -n);
  if (n >= 64) return v < 0 ? -1 : 0;
  return v >> n;
}

// ---------------------------------------------------------------------------
// TStreamReader

TStreamReader::TStreamReader(const TJBIG2ByteArray& data) : Data(&data) {}

// Reads the whole byte at ByteIndex and ignores BitIndex, so a call in the middle of a byte
// returns that byte again from its start. Outside the data it sets Overrun and returns 0 without
// moving.
uint8_t TStreamReader::ReadByte() {
  if (ByteIndex < 0 || ByteIndex >= Size()) {
    Overrun = true;
    return 0;
  }
  return (*Data)[size_t(ByteIndex++)];
}

// Bits come most significant first: BitIndex runs 7 down to 0, then the read moves to the next
// byte. Past the end every call returns 0 and sets Overrun.
int TStreamReader::ReadBit() {
  if (ByteIndex < 0 || ByteIndex >= Size()) {
    Overrun = true;
    return 0;
  }
  const int bit = ((*Data)[size_t(ByteIndex)] >> BitIndex) & 1;
  if (--BitIndex < 0) {
    BitIndex = 7;
    ++ByteIndex;
  }
  return bit;
}

// Builds the value most significant bit first, so n must not exceed 32. For example, three bits
// 1,0,1 give 5.
uint32_t TStreamReader::ReadBits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | uint32_t(ReadBit());
  return v;
}

// Fills the whole buffer from the current byte position. Elements lying past the data keep their
// old contents and set Overrun. The index still advances for them and is then pulled back to
// Size(). BitIndex is left unchanged.
void TStreamReader::ReadBytes(TJBIG2SmallintArray& buffer) {
  for (int16_t& e : buffer) {
    if (ByteIndex >= 0 && ByteIndex < Size())
      e = (*Data)[size_t(ByteIndex)];
    else
      Overrun = true;
    ++ByteIndex;
  }
  if (ByteIndex > Size()) ByteIndex = Size();
}

// Positions stay within the data: a move past the end stops at the end and
// counts as an overrun, a move before the start stops at the start.
void TStreamReader::MovePointer(int64_t n) { SetPosition(ByteIndex + n); }

// Resets BitIndex to 7, so the next ReadBit starts at the top bit of the new byte.
void TStreamReader::SetPosition(int64_t pos) {
  if (pos < 0) pos = 0;
  if (pos > Size()) {
    pos = Size();
    Overrun = true;
  }
  ByteIndex = pos;
  BitIndex = 7;
}

// Moves to the next byte boundary only when a bit read has stopped partway through a byte. Already
// at a boundary, nothing moves.
void TStreamReader::ConsumeRemainingBits() {
  if (BitIndex != 7) {
    BitIndex = 7;
    if (ByteIndex < Size()) ++ByteIndex;
  }
}

// ---------------------------------------------------------------------------
// Statistics

namespace {

// The table of the last large statistics done with on this thread (those of
// a page's generic region), kept for the next: memory used again costs no
// fresh pages of the system.
struct TSpareTable {
  // The capacity range a table must fall in for Keepable(): from 8192 to 65536 entries.
  static constexpr size_t kMinEntries = size_t(1) << 13, kMaxEntries = size_t(1) << 16;
  TJBIG2IntegerArray table;
  bool Keepable() const { return table.capacity() >= kMinEntries && table.capacity() <= kMaxEntries; }
  void Empty() {}
};

// A table of size entries of 0.
TJBIG2IntegerArray ZeroTable(size_t size) {
  // Tables below 8192 entries are always newly allocated. Larger ones start from whatever table
  // raster::Kept hands out, and assign then resizes it and sets every entry to 0.
  if (size < TSpareTable::kMinEntries) return TJBIG2IntegerArray(size, 0);
  TJBIG2IntegerArray table = raster::Kept<TSpareTable>::Take().table;
  table.assign(size, 0);
  return table;
}

}  // namespace

// A negative contextSize gives an empty table, because it is clamped to 0 before ZeroTable.
TArithmeticDecoderStats::TArithmeticDecoderStats(int32_t contextSize)
    : ContextSize(contextSize), Table(ZeroTable(size_t(std::max(contextSize, 0)))) {}

// Hands the table back to raster::Kept<TSpareTable> so that a later large ZeroTable call can take
// it.
TArithmeticDecoderStats::~TArithmeticDecoderStats() { raster::Kept<TSpareTable>::GiveBack({std::move(Table)}); }

void TArithmeticDecoderStats::Reset() { std::fill(Table.begin(), Table.end(), 0); }

// Copies only as many entries as both tables hold. Any entries of this table past other's size
// keep their values.
void TArithmeticDecoderStats::Overwrite(const TArithmeticDecoderStats& other) {
  const size_t n = std::min(Table.size(), other.Table.size());
  std::copy_n(other.Table.begin(), n, Table.begin());
}

// The new stats are first built zeroed at the same ContextSize, then replaced by a copy of this
// table.
std::unique_ptr<TArithmeticDecoderStats> TArithmeticDecoderStats::Copy() const {
  auto c = std::make_unique<TArithmeticDecoderStats>(ContextSize);
  c->Table = Table;
  return c;
}

// ---------------------------------------------------------------------------
// Arithmetic decoder

const TJBIG2QeRow kJBIG2QeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

namespace {

std::unique_ptr<TArithmeticDecoderStats> NewStats(int32_t n) {
  return std::make_unique<TArithmeticDecoderStats>(n);
}

}  // namespace

TArithmeticDecoder::TArithmeticDecoder(TStreamReader* reader)
    : Reader(reader),
      GenericRegionStats(NewStats(2)),
      RefinementRegionStats(NewStats(2)),
      IADHStats(NewStats(512)),
      IADWStats(NewStats(512)),
      IAEXStats(NewStats(512)),
      IAAIStats(NewStats(512)),
      IADTStats(NewStats(512)),
      IAITStats(NewStats(512)),
      IAFSStats(NewStats(512)),
      IADSStats(NewStats(512)),
      IARDXStats(NewStats(512)),
      IARDYStats(NewStats(512)),
      IARDWStats(NewStats(512)),
      IARDHStats(NewStats(512)),
      IARIStats(NewStats(512)),
      IAIDStats(NewStats(2)) {}

// Counts each byte asked for at or past the end of the data. ReadByte then returns 0 for it.
int64_t TArithmeticDecoder::NextByte() {
  if (Reader->ByteIndex >= Reader->Size()) ++SyntheticBytes;
  return Reader->ReadByte();
}

// Loads the first two bytes into B and B1. C holds the inverted first byte shifted up 16 bits.
// After one ByteIn, C is shifted 7 more bits and CT is reduced by 7 to match. A starts at
// 0x80000000, the top of the interval.
void TArithmeticDecoder::Start() {
  SyntheticBytes = 0;
  B = NextByte();
  B1 = NextByte();
  C = (B ^ 0xFF) << 16;
  ByteIn();
  C = (C << 7) & 0xFFFFFFFF;
  CT -= 7;
  A = 0x80000000;
}

// Feeds the next byte into C. A 0xFF followed by a byte above 0x8F is treated as a marker: no byte
// is taken, only CT is refilled, and SyntheticBytes counts the step. After a 0xFF that is not a
// marker, the next byte carries 7 bits (shift 9, CT 7) instead of 8.
void TArithmeticDecoder::ByteIn() {
  if (B == 0xFF) {
    if (B1 > 0x8F) {
      CT = 8;
      ++SyntheticBytes;
    } else {
      B = B1;
      B1 = NextByte();
      C = (C + 0xFE00 - (B << 9)) & 0xFFFFFFFF;
      CT = 7;
    }
  } else {
    B = B1;
    B1 = NextByte();
    C = (C + 0xFF00 - (B << 8)) & 0xFFFFFFFF;
    CT = 8;
  }
}

// entry packs the state index in bits 1..7 and the MPS value in bit 0. The updated state is
// written back into entry, so each call adapts the context passed in.
int TArithmeticDecoder::DecodeDecision(int32_t& entry) {
  // The table has rows 0..46, so a larger index read from a corrupt entry is capped at 46.
  int i = std::min((entry & 0xFF) >> 1, 46);
  int mps = entry & 1;
  const TJBIG2QeRow& row = kJBIG2QeTable[i];
  const int64_t qe = int64_t(row.Qe) << 16;
  int d;
  A -= qe;
  // In the MPS half with A still at or above 0x80000000, the MPS is returned at once. There is no
  // state change and no renormalization.
  if (C < A) {
    if (A & 0x80000000) return mps;
    // MPS exchange
    if (A < qe) {
      d = 1 - mps;
      if (row.Switch) mps = 1 - mps;
      i = row.NLPS;
    } else {
      d = mps;
      i = row.NMPS;
    }
  } else {
    C -= A;
    // LPS exchange
    if (A < qe) {
      d = mps;
      i = row.NMPS;
    } else {
      d = 1 - mps;
      if (row.Switch) mps = 1 - mps;
      i = row.NLPS;
    }
    A = qe;
  }
  // Stores the new state index and the possibly switched MPS back into the context entry before
  // renormalizing.
  entry = JBIG2StatsEntry((i << 1) | mps);
  // RENORMD
  do {
    // Shifts A and C left one bit at a time until A's top bit is set again. A new byte is fed in
    // whenever the CT bit count runs out.
    if (CT == 0) ByteIn();
    A <<= 1;
    C = (C << 1) & 0xFFFFFFFF;
    --CT;
  } while ((A & 0x80000000) == 0);
  return d;
}

// Reads a sign bit, then a unary prefix of up to five 1-bits choosing one of six ranges. The
// offsets are 0, 4, 20, 84, 340 and 4436, each adding the span of the range before it. For
// example, s=0 and prefix 1,1,0 read 6 more bits giving 20..83. A negative zero (s=1, v=0) returns
// BooleanResult false.
void TArithmeticDecoder::DecodeInt(TArithmeticDecoderStats& stats, TDecodeIntResult& result) {
  PREV = 1;
  auto bit = [&]() {
    const int d = DecodeBit(stats, PREV);
    // PREV grows one bit per decision until it passes 255. After that it keeps only its low 8 bits
    // under a fixed 0x100, so it stays in 256..511. For example, 421 followed by a 1-bit becomes
    // 331.
    if (PREV < 256)
      PREV = (PREV << 1) | d;
    else
      PREV = (((PREV << 1) | d) & 0x1FF) | 0x100;
    return d;
  };
  auto bits = [&](int n) {
    int64_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 1) | bit();
    return v;
  };
  const int s = bit();
  int64_t v;
  if (!bit())
    v = bits(2);
  else if (!bit())
    v = bits(4) + 4;
  else if (!bit())
    v = bits(6) + 20;
  else if (!bit())
    v = bits(8) + 84;
  else if (!bit())
    v = bits(12) + 340;
  else
    v = bits(32) + 4436;
  if (s == 1 && v == 0) {
    result.IntResult = 0;
    result.BooleanResult = false;
    return;
  }
  result.IntResult = s ? -v : v;
  result.BooleanResult = true;
}

// PREV starts at 1 and gains codeLength bits, so the leading 1 marks the length. Subtracting
// 2^codeLength removes it. For example, with codeLength 3, bits 1,0,1 give PREV 13 and the result
// 5.
int64_t TArithmeticDecoder::DecodeIAID(int32_t codeLength, TArithmeticDecoderStats& stats) {
  PREV = 1;
  for (int32_t k = 0; k < codeLength; ++k) PREV = (PREV << 1) | DecodeBit(stats, PREV);
  return PREV - (int64_t(1) << codeLength);
}

namespace {

// Sets the stats to size entries. If previous has that size, its values are copied: in place when
// stats already has the size, otherwise by replacing stats with a copy. Otherwise stats is zeroed
// in place or newly allocated. A previous of another size is ignored.
void ResetStats(std::unique_ptr<TArithmeticDecoderStats>& stats, int32_t size,
                const TArithmeticDecoderStats* previous) {
  if (previous && previous->ContextSize == size) {
    if (stats->ContextSize == size)
      stats->Overwrite(*previous);
    else
      stats = previous->Copy();
  } else if (stats->ContextSize == size) {
    stats->Reset();
  } else {
    stats = NewStats(size);
  }
}

}  // namespace

// Template 0 uses 65536 contexts, template 1 uses 8192, and templates 2 and 3 use 1024. The & 3
// keeps any templ value inside the array.
void TArithmeticDecoder::ResetGenericStats(int32_t templ, const TArithmeticDecoderStats* previous) {
  static constexpr int32_t kSizes[4] = {1 << 16, 1 << 13, 1 << 10, 1 << 10};
  ResetStats(GenericRegionStats, kSizes[templ & 3], previous);
}

// Odd templates use 1024 contexts and even ones 8192.
void TArithmeticDecoder::ResetRefinementStats(int32_t templ, const TArithmeticDecoderStats* previous) {
  ResetStats(RefinementRegionStats, (templ & 1) ? 1 << 10 : 1 << 13, previous);
}

void TArithmeticDecoder::ResetIntStats(int32_t symbolCodeLength) {
  for (auto* s : {&IADHStats, &IADWStats, &IAEXStats, &IAAIStats, &IADTStats, &IAITStats, &IAFSStats, &IADSStats,
                  &IARDXStats, &IARDYStats, &IARDWStats, &IARDHStats, &IARIStats})
    (*s)->Reset();
  // The check runs after the integer stats are reset. It keeps the shift below 31 bits so the
  // int32_t size cannot overflow.
  if (symbolCodeLength < 0 || symbolCodeLength > 30) throw EJBIG2Error("JBIG2 symbol code length out of range");
  // The 2^(L+1) entries cover every PREV value that DecodeIAID passes as a context for a code
  // length of L.
  const int32_t size = int32_t(1) << (symbolCodeLength + 1);
  if (IAIDStats->ContextSize == size)
    IAIDStats->Reset();
  else
    IAIDStats = NewStats(size);
}

// ---------------------------------------------------------------------------
// Huffman decoding

int THuffmanDecoder::ReadBit() { return Reader->ReadBit(); }
uint32_t THuffmanDecoder::ReadBits(int n) { return Reader->ReadBits(n); }
void THuffmanDecoder::ConsumeRemainingBits() { Reader->ConsumeRemainingBits(); }

// Accumulates code bits one at a time as it walks the lines. The table must be sorted by prefix
// length, as BuildTable leaves it, because bits already read are never put back. A matched OOB
// line, or reaching the end line with no match, gives BooleanResult false.
void THuffmanDecoder::DecodeInt(const THuffmanTableArray& table, TDecodeIntResult& result) {
  uint32_t code = 0;
  int32_t length = 0;
  for (const THuffmanLine& line : table) {
    if (line.RangeLength == kHuffmanEnd) break;
    if (line.PrefixLength <= 0) continue;
    // Reads only the extra bits a longer prefix needs. The 32 cap keeps the shift inside uint32_t.
    while (length < line.PrefixLength && length < 32) {
      code = (code << 1) | uint32_t(Reader->ReadBit());
      ++length;
    }
    if (length != line.PrefixLength || code != uint32_t(line.Code)) continue;
    if (line.RangeLength == kHuffmanOOB) break;
    // A lower-range line counts down from RangeLow by a 32-bit value. Other lines count up by
    // RangeLength bits. For example, in table 1 the prefix 10 followed by 00000101 gives 16 + 5 =
    // 21.
    if (line.RangeLength == kHuffmanLower) {
      result.IntResult = int64_t(line.RangeLow) - int64_t(Reader->ReadBits(32));
    } else if (line.RangeLength > 0) {
      result.IntResult = int64_t(line.RangeLow) + int64_t(Reader->ReadBits(std::min(line.RangeLength, 32)));
    } else {
      result.IntResult = line.RangeLow;
    }
    result.BooleanResult = true;
    return;
  }
  result.IntResult = 0;
  result.BooleanResult = false;
}

// Lines past count, lines with no prefix and anything after an end line are dropped. Prefixes
// longer than 32 bits throw. The rest are sorted by prefix length and given canonical codes. For
// table 1, the lengths 1, 2, 3, 3 get codes 0, 10, 110 and 111.
THuffmanTableArray THuffmanDecoder::BuildTable(const THuffmanTableArray& lines, int32_t count) {
  THuffmanTableArray out;
  const size_t n = std::min(lines.size(), size_t(std::max(count, 0)));
  for (size_t i = 0; i < n; ++i) {
    if (lines[i].RangeLength == kHuffmanEnd) break;
    if (lines[i].PrefixLength <= 0) continue;
    if (lines[i].PrefixLength > 32) throw EJBIG2Error("JBIG2 Huffman prefix too long");
    out.push_back(lines[i]);
  }
  // stable_sort keeps lines of equal prefix length in their input order, which fixes which of them
  // gets the smaller code.
  std::stable_sort(out.begin(), out.end(),
                   [](const THuffmanLine& a, const THuffmanLine& b) { return a.PrefixLength < b.PrefixLength; });
  uint64_t code = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Each code is the previous one plus 1, shifted left by the growth in prefix length.
    if (i > 0) code = (code + 1) << (out[i].PrefixLength - out[i - 1].PrefixLength);
    out[i].Code = int32_t(uint32_t(code));
  }
  // The end line stops both DecodeInt and any later BuildTable at this point.
  out.push_back({0, 0, kHuffmanEnd, 0});
  return out;
}

namespace {

// The range length of upper-range lines, so DecodeInt reads a 32-bit offset added to RangeLow.
constexpr int32_t kUpper = 32;

// Turns (range low, prefix length, range length) triples into lines with code 0 and lets
// BuildTable assign the codes.
THuffmanTableArray Standard(std::initializer_list<std::array<int32_t, 3>> rows) {
  THuffmanTableArray lines;
  for (const auto& r : rows) lines.push_back({r[0], r[1], r[2], 0});
  return THuffmanDecoder::BuildTable(lines, int32_t(lines.size()));
}

}  // namespace

// The tables of T.88 Annex B, each line as (range low, prefix length, range
// length), in the order the standard lists them.
const THuffmanTableArray& JBIG2StandardTable(int number) {
  // Built once on first use. Entry 0 stays empty and only tables 1 to 15 are filled.
  static const std::vector<THuffmanTableArray> tables = [] {
    const int32_t L = kHuffmanLower, O = kHuffmanOOB, U = kUpper;
    std::vector<THuffmanTableArray> t(16);
    t[1] = Standard({{0, 1, 4}, {16, 2, 8}, {272, 3, 16}, {65808, 3, U}});
    t[2] = Standard({{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {75, 6, U}, {0, 6, O}});
    t[3] = Standard({{-256, 8, 8}, {0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {-257, 8, L},
                     {75, 7, U}, {0, 6, O}});
    t[4] = Standard({{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {76, 5, U}});
    t[5] = Standard({{-255, 7, 8}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {-256, 7, L},
                     {76, 6, U}});
    t[6] = Standard({{-2048, 5, 10}, {-1024, 4, 9}, {-512, 4, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5},
                     {-32, 4, 5}, {0, 2, 7}, {128, 3, 7}, {256, 3, 8}, {512, 4, 9}, {1024, 4, 10},
                     {-2049, 6, L}, {2048, 6, U}});
    t[7] = Standard({{-1024, 4, 9}, {-512, 3, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5},
                     {0, 4, 5}, {32, 5, 5}, {64, 5, 6}, {128, 4, 7}, {256, 3, 8}, {512, 3, 9}, {1024, 3, 10},
                     {-1025, 5, L}, {2048, 5, U}});
    t[8] = Standard({{-15, 8, 3}, {-7, 9, 1}, {-5, 8, 1}, {-3, 9, 0}, {-2, 7, 0}, {-1, 4, 0}, {0, 2, 1},
                     {2, 5, 0}, {3, 6, 0}, {4, 3, 4}, {20, 6, 1}, {22, 4, 4}, {38, 4, 5}, {70, 5, 6},
                     {134, 5, 7}, {262, 6, 7}, {390, 7, 8}, {646, 6, 10}, {-16, 9, L}, {1670, 9, U},
                     {0, 2, O}});
    t[9] = Standard({{-31, 8, 4}, {-15, 9, 2}, {-11, 8, 2}, {-7, 9, 1}, {-5, 7, 1}, {-3, 4, 1}, {-1, 3, 1},
                     {1, 3, 1}, {3, 5, 1}, {5, 6, 1}, {7, 3, 5}, {39, 6, 2}, {43, 4, 5}, {75, 4, 6},
                     {139, 5, 7}, {267, 5, 8}, {523, 6, 8}, {779, 7, 9}, {1291, 6, 11}, {-32, 9, L},
                     {3339, 9, U}, {0, 2, O}});
    t[10] = Standard({{-21, 7, 4}, {-5, 8, 0}, {-4, 7, 0}, {-3, 5, 0}, {-2, 2, 2}, {2, 5, 0}, {3, 6, 0},
                      {4, 7, 0}, {5, 8, 0}, {6, 2, 6}, {70, 5, 5}, {102, 6, 5}, {134, 6, 6}, {198, 6, 7},
                      {326, 6, 8}, {582, 6, 9}, {1094, 6, 10}, {2118, 7, 11}, {-22, 8, L}, {4166, 8, U},
                      {0, 2, O}});
    t[11] = Standard({{1, 1, 0}, {2, 2, 1}, {4, 4, 0}, {5, 4, 1}, {7, 5, 1}, {9, 5, 2}, {13, 6, 2}, {17, 7, 2},
                      {21, 7, 3}, {29, 7, 4}, {45, 7, 5}, {77, 7, 6}, {141, 7, U}});
    t[12] = Standard({{1, 1, 0}, {2, 2, 0}, {3, 3, 1}, {5, 5, 0}, {6, 5, 1}, {8, 6, 1}, {10, 7, 0}, {11, 7, 1},
                      {13, 7, 2}, {17, 7, 3}, {25, 7, 4}, {41, 8, 5}, {73, 8, U}});
    t[13] = Standard({{1, 1, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 4, 1}, {7, 3, 3}, {15, 6, 1}, {17, 6, 2},
                      {21, 6, 3}, {29, 6, 4}, {45, 6, 5}, {77, 7, 6}, {141, 7, U}});
    t[14] = Standard({{-2, 3, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0}, {2, 3, 0}});
    t[15] = Standard({{-24, 7, 4}, {-8, 6, 2}, {-4, 5, 1}, {-2, 4, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0},
                      {2, 4, 0}, {3, 5, 1}, {5, 6, 2}, {9, 7, 4}, {-25, 7, L}, {25, 7, U}});
    return t;
  }();
  if (number < 1 || number > 15) throw EJBIG2Error("JBIG2 standard Huffman table out of range");
  return tables[size_t(number)];
}

// ---------------------------------------------------------------------------
// MMR code reader

namespace {

// One lookup entry: how many bits the matched code uses and the value it stands for.
struct MMRCode {
  int Length;  // 0: no code
  int Value;
};

// A code spelled out in its bits, held in the row so that the tables hold no
// pointers.
struct CodeDef {
  char Bits[14];  // the longest code, 13 bits, and its zero
  int Value;
};

// T.4 mode codes: 0 pass, 1 horizontal, 2 V0, 3 VR1, 4 VL1, 5 VR2, 6 VL2, 7 VR3, 8 VL3.
constexpr CodeDef kModeCodes[] = {{"0001", 0},   {"001", 1},     {"1", 2},        {"011", 3},     {"010", 4},
                                  {"000011", 5}, {"000010", 6}, {"0000011", 7}, {"0000010", 8}};

constexpr CodeDef kExtendedMakeUp[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560}};

constexpr CodeDef kWhiteCodes[] = {
    {"00110101", 0},    {"000111", 1},      {"0111", 2},        {"1000", 3},        {"1011", 4},
    {"1100", 5},        {"1110", 6},        {"1111", 7},        {"10011", 8},       {"10100", 9},
    {"00111", 10},      {"01000", 11},      {"001000", 12},     {"000011", 13},     {"110100", 14},
    {"110101", 15},     {"101010", 16},     {"101011", 17},     {"0100111", 18},    {"0001100", 19},
    {"0001000", 20},    {"0010111", 21},    {"0000011", 22},    {"0000100", 23},    {"0101000", 24},
    {"0101011", 25},    {"0010011", 26},    {"0100100", 27},    {"0011000", 28},    {"00000010", 29},
    {"00000011", 30},   {"00011010", 31},   {"00011011", 32},   {"00010010", 33},   {"00010011", 34},
    {"00010100", 35},   {"00010101", 36},   {"00010110", 37},   {"00010111", 38},   {"00101000", 39},
    {"00101001", 40},   {"00101010", 41},   {"00101011", 42},   {"00101100", 43},   {"00101101", 44},
    {"00000100", 45},   {"00000101", 46},   {"00001010", 47},   {"00001011", 48},   {"01010010", 49},
    {"01010011", 50},   {"01010100", 51},   {"01010101", 52},   {"00100100", 53},   {"00100101", 54},
    {"01011000", 55},   {"01011001", 56},   {"01011010", 57},   {"01011011", 58},   {"01001010", 59},
    {"01001011", 60},   {"00110010", 61},   {"00110011", 62},   {"00110100", 63},   {"11011", 64},
    {"10010", 128},     {"010111", 192},    {"0110111", 256},   {"00110110", 320},  {"00110111", 384},
    {"01100100", 448},  {"01100101", 512},  {"01101000", 576},  {"01100111", 640},  {"011001100", 704},
    {"011001101", 768}, {"011010010", 832}, {"011010011", 896}, {"011010100", 960}, {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728}};

constexpr CodeDef kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728}};

// A lookup table indexed by the next `bits` bits of the data.
struct MMRTable {
  int Bits;
  std::vector<MMRCode> Entries;
};

// Writes every table entry whose leading bits spell the code, so looking up the next t.Bits bits
// finds the code whatever bits follow. Each code must be no longer than t.Bits. A later Fill
// overwrites any entries it shares with an earlier one.
template <size_t N>
void Fill(MMRTable& t, const CodeDef (&codes)[N]) {
  for (const CodeDef& c : codes) {
    int len = 0;
    uint32_t v = 0;
    for (const char* p = c.Bits; *p; ++p, ++len) v = (v << 1) | uint32_t(*p - '0');
    const int free = t.Bits - len;
    // For example, the mode code "001" in the 7-bit table has v=1 and free=4, so it fills entries
    // 16..31 with {3, 1}.
    for (uint32_t k = 0; k < (1u << free); ++k) t.Entries[(v << free) | k] = {len, c.Value};
  }
}

const MMRTable& ModeTable() {
  static const MMRTable t = [] {
    // 7 bits is the longest mode code. Entries left at Length 0 mark bit patterns that match no
    // code.
    MMRTable r{7, std::vector<MMRCode>(1 << 7)};
    Fill(r, kModeCodes);
    return r;
  }();
  return t;
}

const MMRTable& WhiteTable() {
  static const MMRTable t = [] {
    // 12 bits is the longest white or extended make-up code.
    MMRTable r{12, std::vector<MMRCode>(1 << 12)};
    Fill(r, kWhiteCodes);
    Fill(r, kExtendedMakeUp);
    return r;
  }();
  return t;
}

const MMRTable& BlackTable() {
  static const MMRTable t = [] {
    // 13 bits is the longest black code.
    MMRTable r{13, std::vector<MMRCode>(1 << 13)};
    Fill(r, kBlackCodes);
    Fill(r, kExtendedMakeUp);
    return r;
  }();
  return t;
}

}  // namespace

void TMMRDecoder::Reset() {
  Buffer = 0;
  BufferLength = 0;
  BytesRead = 0;
}

// Refills the buffer a whole byte at a time until it holds at least bits bits, then returns the
// next bits most significant first without consuming them. Buffer keeps only its low 40 bits.
uint32_t TMMRDecoder::Peek(int bits) {
  while (BufferLength < bits) {
    // BytesRead counts every byte pulled into the buffer since Reset, which is what SkipTo
    // measures against.
    Buffer = ((Buffer << 8) | Reader->ReadByte()) & 0xFFFFFFFFFFLL;
    BufferLength += 8;
    ++BytesRead;
  }
  return uint32_t((Buffer >> (BufferLength - bits)) & ((int64_t(1) << bits) - 1));
}

// Removing more bits than are buffered just empties the buffer.
void TMMRDecoder::Consume(int bits) { BufferLength -= std::min<int64_t>(bits, BufferLength); }

// Looks up the next 7 bits in the mode table. On no match it returns 0 and consumes nothing.
int TMMRDecoder::Get2DCode() {
  const MMRTable& t = ModeTable();
  const MMRCode& c = t.Entries[Peek(t.Bits)];
  if (c.Length == 0) return 0;
  Consume(c.Length);
  return c.Value;
}

int TMMRDecoder::GetWhiteCode() {
  const MMRTable& t = WhiteTable();
  const MMRCode& c = t.Entries[Peek(t.Bits)];
  // When no code matches, one bit is skipped and 1 is returned, so each call moves the reader
  // forward by at least one bit.
  if (c.Length == 0) {
    Consume(1);
    return 1;
  }
  Consume(c.Length);
  return c.Value;
}

int TMMRDecoder::GetBlackCode() {
  const MMRTable& t = BlackTable();
  const MMRCode& c = t.Entries[Peek(t.Bits)];
  if (c.Length == 0) {
    Consume(1);
    return 1;
  }
  Consume(c.Length);
  return c.Value;
}

// Looks at the next 24 bits without consuming them.
uint32_t TMMRDecoder::Get24Bits() { return Peek(24); }

// Reads and discards bytes until length bytes have been read since Reset, counting those already
// buffered by Peek. It stops early once the reader overruns.
void TMMRDecoder::SkipTo(int64_t length) {
  while (BytesRead < length) {
    Reader->ReadByte();
    ++BytesRead;
    if (Reader->Overrun) break;
  }
}
