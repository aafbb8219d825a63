// JBIG2 (ITU-T T.88) decoding for the JBIG2Decode filter: the segment
// stream, the region and dictionary procedures and the entropy decoders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.h"
#include "Rtl.h"

CORVAN_DECLARE_EXCEPTION(EJBIG2Error, Exception)

using TJBIG2ByteArray = std::vector<uint8_t>;
using TJBIG2SmallintArray = std::vector<int16_t>;
using TJBIG2IntegerArray = std::vector<int32_t>;

class TJBIG2Bitmap;
class TJBIG2BitmapFactory;
class TPDFDecodeBudget;
class TJBIG2StreamDecoder;
class TSegment;

using TJBIG2BitmapArray = std::vector<TJBIG2Bitmap*>;

// Limits on what a stream may ask for. One pixel is one byte (on the page
// one bit). All the bitmaps of one decoding together hold no more pixels
// than the largest bitmap the engine makes of a picture.
constexpr int64_t kJBIG2MaxBitmapPixels = int64_t(1) << 28;        // one bitmap
constexpr int64_t kJBIG2MaxTotalPixels = TBitmap::kMaxPixels;      // all bitmaps of one decoding (default)
constexpr int64_t kJBIG2MaxSymbols = int64_t(1) << 20;       // symbols of one dictionary or region
constexpr int64_t kJBIG2MaxSegments = int64_t(1) << 20;      // segments of one decoding

// ---------------------------------------------------------------------------
// Bit and byte reader over the data being decoded.

class TStreamReader {
public:
  explicit TStreamReader(const TJBIG2ByteArray& data);

  uint8_t ReadByte();
  int ReadBit();
  uint32_t ReadBits(int n);
  void ReadBytes(TJBIG2SmallintArray& buffer);
  void MovePointer(int64_t n);
  void ConsumeRemainingBits();
  bool IsFinished() const { return ByteIndex == Size(); }

  int64_t Size() const { return int64_t(Data->size()); }
  int64_t Position() const { return ByteIndex; }
  void SetPosition(int64_t pos);
  // Bytes at and after the byte position, for scanning.
  const TJBIG2ByteArray& Bytes() const { return *Data; }

  const TJBIG2ByteArray* Data;
  int32_t BitIndex = 7;
  int64_t ByteIndex = 0;
  bool Overrun = false;
};

// ---------------------------------------------------------------------------
// Arithmetic decoder (T.88 Annex E) with the integer and IAID procedures.

// T.88 table E.1: a state's Qe and the states that follow a more and a less
// probable symbol; Switch: a less probable symbol swaps the two.
struct TJBIG2QeRow {
  uint16_t Qe;
  uint8_t NMPS, NLPS, Switch;
};
extern const TJBIG2QeRow kJBIG2QeTable[47];

// A context's entry holds its state and more probable symbol, (state << 1)
// | symbol, in the low byte and, above it, the state's Qe exclusive-ored
// with that of state 0: a decision reads its Qe with the entry, no second
// look-up, and an entry of 0 is state 0 with symbol 0, as a reset leaves
// it.
constexpr uint32_t kJBIG2FirstQe = 0x5601;
inline int32_t JBIG2StatsEntry(int32_t stateAndSymbol) {
  const int32_t state = std::min((stateAndSymbol & 0xFF) >> 1, 46);
  return (int32_t(kJBIG2QeTable[state].Qe ^ kJBIG2FirstQe) << 8) | (state << 1) | (stateAndSymbol & 1);
}
// The Qe of an entry, shifted to the decoder's register A.
inline int64_t JBIG2EntryQe(int32_t entry) { return int64_t((uint32_t(entry) >> 8) ^ kJBIG2FirstQe) << 16; }

class TArithmeticDecoderStats {
public:
  explicit TArithmeticDecoderStats(int32_t contextSize);
  TArithmeticDecoderStats(const TArithmeticDecoderStats&) = delete;
  TArithmeticDecoderStats& operator=(const TArithmeticDecoderStats&) = delete;
  // Hands a large table on to the next statistics made on this thread.
  ~TArithmeticDecoderStats();
  void Reset();
  void Overwrite(const TArithmeticDecoderStats& other);
  std::unique_ptr<TArithmeticDecoderStats> Copy() const;
  // A context's state and more probable symbol, (state << 1) | symbol.
  int32_t GetEntry(int32_t i) const { return Table[size_t(i)] & 0xFF; }
  void SetEntry(int32_t i, int32_t v) { Table[size_t(i)] = JBIG2StatsEntry(v); }

  int32_t ContextSize;
  TJBIG2IntegerArray Table;  // entries made by JBIG2StatsEntry
};

struct TDecodeIntResult {
  int64_t IntResult = 0;
  bool BooleanResult = false;  // false: out-of-band
};

class TArithmeticDecoder {
public:
  explicit TArithmeticDecoder(TStreamReader* reader);

  void Start();
  // One decision. The commonest one, the more probable symbol with the
  // interval still wide enough that no renormalisation follows, is taken
  // here, inline in the loops over pixels; the rest by DecodeDecision.
  int DecodeBit(TArithmeticDecoderStats& stats, int64_t context) {
    if (context < 0 || context >= int64_t(stats.Table.size())) throw EJBIG2Error("JBIG2 context out of range");
    return DecodeBit(stats.Table[size_t(context)], A, C);
  }
  // The same for a loop over pixels that keeps the registers A and C in
  // variables of its own, a and c, and hands them over for the rarer
  // decisions only.
  int DecodeBit(int32_t& entry, int64_t& a, int64_t& c) {
    const int64_t rest = a - JBIG2EntryQe(entry);
    if ((rest & 0x80000000) && c < rest) {
      a = rest;
      return entry & 1;
    }
    A = a;
    C = c;
    const int d = DecodeDecision(entry);
    a = A;
    c = C;
    return d;
  }
  void DecodeInt(TArithmeticDecoderStats& stats, TDecodeIntResult& result);
  int64_t DecodeIAID(int32_t codeLength, TArithmeticDecoderStats& stats);
  void ResetGenericStats(int32_t templ, const TArithmeticDecoderStats* previous);
  void ResetRefinementStats(int32_t templ, const TArithmeticDecoderStats* previous);
  void ResetIntStats(int32_t symbolCodeLength);
  // The data is used up: the decoder has been fed far more bytes past the
  // end of the data or past a marker than any coded data needs.
  bool Exhausted() const { return SyntheticBytes > FillLimit; }
  // How many fill bytes count as the data used up: a region whose height
  // is not known ends as soon as its data does.
  void SetFillLimit(int64_t bytes) { FillLimit = bytes; }
  void ResetFillLimit() { FillLimit = kMaxSyntheticBytes; }

  TStreamReader* Reader;
  int64_t B = 0, B1 = 0, C = 0, A = 0, PREV = 0;
  int32_t CT = 0;
  std::unique_ptr<TArithmeticDecoderStats> GenericRegionStats, RefinementRegionStats;
  std::unique_ptr<TArithmeticDecoderStats> IADHStats, IADWStats, IAEXStats, IAAIStats, IADTStats, IAITStats,
      IAFSStats, IADSStats, IARDXStats, IARDYStats, IARDWStats, IARDHStats, IARIStats;
  std::unique_ptr<TArithmeticDecoderStats> IAIDStats;

private:
  static constexpr int64_t kMaxSyntheticBytes = 1024;
  int DecodeDecision(int32_t& entry);
  void ByteIn();
  int64_t NextByte();
  int64_t SyntheticBytes = 0;
  int64_t FillLimit = kMaxSyntheticBytes;
};

// ---------------------------------------------------------------------------
// Huffman decoding with the standard tables of T.88 Annex B.

struct THuffmanLine {
  int32_t RangeLow = 0;
  int32_t PrefixLength = 0;
  int32_t RangeLength = 0;  // -1 end, -2 out-of-band, -3 lower range, 32 upper range
  int32_t Code = 0;
};
using THuffmanTableArray = std::vector<THuffmanLine>;

constexpr int32_t kHuffmanEnd = -1;
constexpr int32_t kHuffmanOOB = -2;
constexpr int32_t kHuffmanLower = -3;

class THuffmanDecoder {
public:
  explicit THuffmanDecoder(TStreamReader* reader) : Reader(reader) {}
  void DecodeInt(const THuffmanTableArray& table, TDecodeIntResult& result);
  int ReadBit();
  uint32_t ReadBits(int n);
  void ConsumeRemainingBits();
  static THuffmanTableArray BuildTable(const THuffmanTableArray& lines, int32_t count);

  TStreamReader* Reader;
};

// The standard tables B.1 to B.15 (index 1 to 15).
const THuffmanTableArray& JBIG2StandardTable(int number);

// ---------------------------------------------------------------------------
// MMR (T.6) code reader.

class TMMRDecoder {
public:
  explicit TMMRDecoder(TStreamReader* reader) : Reader(reader) {}
  void Reset();
  int Get2DCode();
  int GetWhiteCode();
  int GetBlackCode();
  uint32_t Get24Bits();
  void SkipTo(int64_t length);

  int64_t Buffer = 0;
  int64_t BufferLength = 0;
  int64_t BytesRead = 0;
  TStreamReader* Reader;

private:
  uint32_t Peek(int bits);
  void Consume(int bits);
};

// ---------------------------------------------------------------------------
// Bitmaps: one byte per pixel, 1 = black; the page one bit per pixel, most
// significant first, each row whole bytes (a packed bitmap).

// Pixel memory that starts as zeros without being written: a large block
// comes from the system as pages of zeros that cost nothing until a region
// is drawn on them, so a page or region left at its default pixel 0 is
// neither cleared nor made resident.
template <class T>
struct TJBIG2ZeroedAllocator {
  using value_type = T;
  TJBIG2ZeroedAllocator() = default;
  template <class U>
  TJBIG2ZeroedAllocator(const TJBIG2ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // Value-initialisation leaves the zeros calloc gave.
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const TJBIG2ZeroedAllocator&, const TJBIG2ZeroedAllocator&) { return true; }
};
using TJBIG2PixelArray = std::vector<uint8_t, TJBIG2ZeroedAllocator<uint8_t>>;

// Bytes of pixel memory for a page (a packed bitmap), all 0: the memory of
// the last page this thread read once it is done with, when that is large
// enough, else new.
TJBIG2PixelArray JBIG2PagePixels(size_t bytes);

// The rows of a region of Rows rows decoded into a bitmap that keeps only
// the last ones: each row goes to Take (row number, Width pixels of one
// byte) as soon as it is decoded.
struct TJBIG2RowSink {
  int32_t Rows = 0;
  std::function<void(int32_t, const uint8_t*)> Take;
};

// Width pixels of a packed row (bits, most significant first) as bytes 0
// and 1, each complemented when invert is set.
void UnpackJBIG2Bits(const uint8_t* bits, int32_t width, bool invert, uint8_t* out);

// The rows above the row being decoded that generic decoding with this
// template and these adaptive pixels reads; -1 when it reads rows below.
int32_t GenericRowsBack(int32_t templ, const TJBIG2SmallintArray& aty);

class TJBIG2Bitmap {
public:
  TJBIG2Bitmap(int32_t width, int32_t height, TJBIG2BitmapFactory* factory, TArithmeticDecoder* arith,
               THuffmanDecoder* huffman, TMMRDecoder* mmr, bool packed = false);

  uint8_t GetPixel(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
    if (Packed) return (Pixels[size_t(y * RowBytes + (x >> 3))] >> (7 - (x & 7))) & 1;
    return Pixels[size_t(y * Width + x)];
  }
  void SetPixel(int64_t x, int64_t y, int value);
  // Row y of a bitmap of bytes, or of a packed one (RowBytes bytes).
  uint8_t* Row(int32_t y) { return Pixels.data() + size_t(y) * size_t(RowBytes); }
  const uint8_t* Row(int32_t y) const { return Pixels.data() + size_t(y) * size_t(RowBytes); }

  void Clear(int value);
  // Widens [SetTop, SetBottom) to cover rows top up to bottom.
  void MarkSet(int64_t top, int64_t bottom);
  void DuplicateRow(int32_t row, int32_t sourceRow);
  TJBIG2Bitmap* Extract(int32_t x, int32_t y, int32_t width, int32_t height);
  void Expand(int32_t newHeight, int defaultPixel);
  void GetRow(int32_t row, TJBIG2ByteArray& line) const;
  void Combine(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op);
  // Combines width pixels of one byte each (0 or 1), from column x of row
  // y on, as Combine does one row of a source.
  void CombineRow(const uint8_t* pixels, int64_t width, int64_t x, int64_t y, int op);

  // Region procedures.
  // With a sink, the bitmap keeps the last of the region's rows (at least
  // those GenericRowsBack reads, or all) and hands each row on.
  void ReadBitmap(bool useMMR, int32_t templ, int64_t mmrDataLength, const TJBIG2SmallintArray& aty,
                  const TJBIG2SmallintArray& atx, const TJBIG2Bitmap* skip, bool useSkip, bool tpgdon,
                  const TJBIG2RowSink* sink = nullptr);
  void ReadGenericRefinementRegion(int32_t templ, bool tpgron, const TJBIG2SmallintArray& aty,
                                   const TJBIG2SmallintArray& atx, int64_t referenceDY, int64_t referenceDX,
                                   const TJBIG2Bitmap& reference);

  struct TTextRegionParams {
    bool SBHUFF = false, SBREFINE = false;
    TJBIG2SmallintArray RefinementATY, RefinementATX;
    int32_t SBRTEMPLATE = 0;
    const THuffmanTableArray *RSIZE = nullptr, *RDY = nullptr, *RDX = nullptr, *RDH = nullptr, *RDW = nullptr,
                             *DT = nullptr, *DS = nullptr, *FS = nullptr;
    int32_t SBDSOFFSET = 0, REFCORNER = 0;
    bool TRANSPOSED = false;
    int32_t SBCOMBOP = 0, SBDEFPIXEL = 0;
    const TJBIG2BitmapArray* Symbols = nullptr;
    int32_t SBSYMCODELEN = 0;
    const THuffmanTableArray* SymbolIDTable = nullptr;
    int64_t SBNUMSYMS = 0;
    int32_t LOGSBSTRIPS = 0;
    int64_t SBNUMINSTANCES = 0;
  };
  void ReadTextRegion(const TTextRegionParams& p);

  int32_t Width, Height;
  // Packed: one bit a pixel, RowBytes = whole bytes of Width bits; else
  // RowBytes = Width.
  bool Packed;
  int64_t RowBytes;
  int32_t BitmapNumber = -1;
  TJBIG2PixelArray Pixels;
  // Rows from SetTop up to SetBottom hold every pixel Clear, Expand and
  // Combine wrote: a bitmap written only through them (the page) is 0
  // outside, and those rows need not be read.
  int32_t SetTop = 0, SetBottom = 0;
  // For the page: the rows outside [SetTop, SetBottom) stand for rows of
  // Fill, written only when a region is combined onto them (a page of
  // default pixel 1 is not written whole before anything is drawn on it).
  uint8_t Fill = 0;
  TJBIG2BitmapFactory* Factory;
  TArithmeticDecoder* ArithmeticDecoder;
  THuffmanDecoder* HuffmanDecoder;
  TMMRDecoder* MMRDecoder;

private:
  void ReadMMR(int64_t mmrDataLength);
  std::vector<uint8_t> PackedScratch;  // a row of pixels being combined, as bits
};

class TJBIG2BitmapFactory {
public:
  TJBIG2Bitmap* CreateBitmap(int64_t width, int64_t height, TArithmeticDecoder* arith, THuffmanDecoder* huffman,
                             TMMRDecoder* mmr, bool packed = false);
  // Checks that a bitmap of this size fits the budget, before the data for
  // it is read; raises EJBIG2Error otherwise.
  void CheckSize(int64_t width, int64_t height) const;
  // Accounts for rows added to a bitmap.
  void Grow(int64_t pixels);
  // Accounts for work that data can ask for beyond decoding pixels (drawing
  // symbols and patterns, instance and symbol loops); raises EJBIG2Error
  // when a stream asks for far more than its bitmaps can justify.
  void Spend(int64_t units);
  // Pays units from PageBudget; raises EDecodeBudgetSpent once it is spent.
  void Pay(int64_t units) const;

  std::vector<std::unique_ptr<TJBIG2Bitmap>> Bitmaps;
  int64_t TotalPixels = 0;
  int64_t Work = 0;
  // Pixels all bitmaps of one decoding may hold; the work budget is a
  // multiple of it. Lowered by the fuzz harness.
  static inline int64_t PixelBudget = kJBIG2MaxTotalPixels;
  static constexpr int64_t kWorkFactor = 32;
  // Work of one symbol instance or height class before any drawing: its
  // integers and symbol ID take dozens of arithmetic decisions, each as
  // dear as a decoded pixel.
  static constexpr int64_t kIntegerGroupWork = 64;
  // The page's decoding budget, which pixels and work are paid from too.
  TPDFDecodeBudget* PageBudget = nullptr;
};

// ---------------------------------------------------------------------------
// Flag words.

class TFlags {
public:
  virtual ~TFlags() = default;
  virtual void SetValue(int32_t value) = 0;
  int32_t GetFlagValue(const std::string& name) const;

  int32_t FlagsAsInt = 0;
  std::vector<std::pair<std::string, int32_t>> Flags;

protected:
  void Add(const char* name, int lowBit, int bits);
};

#define CORVAN_JBIG2_FLAGS(Name)            \
  class Name : public TFlags {              \
  public:                                   \
    void SetValue(int32_t value) override;  \
  };
CORVAN_JBIG2_FLAGS(TPageInformationFlags)
CORVAN_JBIG2_FLAGS(TRegionFlags)
CORVAN_JBIG2_FLAGS(TGenericRegionFlags)
CORVAN_JBIG2_FLAGS(TRefinementRegionFlags)
CORVAN_JBIG2_FLAGS(TPatternDictionaryFlags)
CORVAN_JBIG2_FLAGS(THalftoneRegionFlags)
CORVAN_JBIG2_FLAGS(TSymbolDictionaryFlags)
CORVAN_JBIG2_FLAGS(TTextRegionFlags)
CORVAN_JBIG2_FLAGS(TTextRegionHuffmanFlags)
#undef CORVAN_JBIG2_FLAGS

// ---------------------------------------------------------------------------
// Segments.

class TSegmentHeader {
public:
  uint32_t SegmentNumber = 0;
  int32_t SegmentType = 0;
  bool LongPageAssociation = false;
  uint32_t ReferredToSegmentCount = 0;
  TJBIG2SmallintArray RetentionFlags;
  TJBIG2IntegerArray ReferredToSegments;
  uint32_t PageAssociation = 0;
  int64_t DataLength = -1;  // -1: not given
};

class TSegment {
public:
  explicit TSegment(TJBIG2StreamDecoder* streamDecoder);
  virtual ~TSegment() = default;
  virtual void ReadSegment() = 0;

  int16_t ReadATValue();

  std::unique_ptr<TSegmentHeader> SegmentHeader;
  THuffmanDecoder* HuffmanDecoder;
  TArithmeticDecoder* ArithmeticDecoder;
  TMMRDecoder* MMRDecoder;
  TJBIG2StreamDecoder* StreamDecoder;
};

class TSymbolDictionarySegment : public TSegment {
public:
  using TSegment::TSegment;
  void ReadSegment() override;
  void ReadHeader();

  uint32_t ExportedSymbolCount = 0;
  uint32_t NewSymbolCount = 0;
  TJBIG2SmallintArray ATX, ATY, RefinementATX, RefinementATY;
  TJBIG2BitmapArray Bitmaps;
  TSymbolDictionaryFlags SymbolDictionaryFlags;
  std::unique_ptr<TArithmeticDecoderStats> RetainedGenericStats, RetainedRefinementStats;

private:
  // With Huffman coding, the tables of a height class's bitmap size and of
  // an aggregate's instance count (standard or custom).
  const THuffmanTableArray* BitmapSizeTable = nullptr;
  const THuffmanTableArray* AggregateCountTable = nullptr;

  // The symbols of the dictionaries this one refers to; the last of those
  // dictionaries, or null.
  TSymbolDictionarySegment* CollectInputSymbols(TJBIG2BitmapArray& symbols);
  // A new symbol made by refinement or aggregation of the symbols so far.
  TJBIG2Bitmap* ReadAggregateSymbol(int64_t width, int64_t height, TJBIG2BitmapArray& symbols, int codeLength);
  // The collective bitmap of a height class coded with Huffman tables, cut
  // into the class's symbols from classFirst on.
  void ReadCollectiveBitmap(int64_t totalWidth, int64_t height, const std::vector<int64_t>& widths,
                            size_t classFirst, TJBIG2BitmapArray& symbols);
  // The exported symbols: alternating runs of symbols not exported and
  // exported.
  void ReadExports(const TJBIG2BitmapArray& symbols, const THuffmanTableArray* exportTable);
};

class TPatternDictionarySegment : public TSegment {
public:
  using TSegment::TSegment;
  void ReadSegment() override;

  TPatternDictionaryFlags PatternDictionaryFlags;
  int32_t PatternWidth = 0, PatternHeight = 0;
  uint32_t GrayMax = 0;
  TJBIG2BitmapArray Bitmaps;
  int64_t PatternCount = 0;
};

class TPageInformationSegment : public TSegment {
public:
  using TSegment::TSegment;
  void ReadSegment() override;
  bool HeightUnknown() const { return PageHeight == 0xFFFFFFFFu; }

  uint32_t PageWidth = 0, PageHeight = 0, XResolution = 0, YResolution = 0;
  TPageInformationFlags PageInformationFlags;
  uint16_t PageStriping = 0;
  TJBIG2Bitmap* PageBitmap = nullptr;
};

class TEndOfStripeSegment : public TSegment {
public:
  using TSegment::TSegment;
  void ReadSegment() override;
};

// A Huffman table coded in the stream (T.88 7.4.13), for the dictionaries
// and text regions that refer to it.
class TTableSegment : public TSegment {
public:
  using TSegment::TSegment;
  void ReadSegment() override;

  THuffmanTableArray Table;
};

// The custom tables among a segment's referred segments, in the order it
// refers to them; each selection of a custom table takes the next one.
class TCustomTables {
public:
  TCustomTables(const TJBIG2StreamDecoder& decoder, const TSegmentHeader& header);
  const THuffmanTableArray* Next();

private:
  std::vector<const THuffmanTableArray*> Tables;
  size_t Used = 0;
};

class TExtensionSegment : public TSegment {
public:
  using TSegment::TSegment;
  void ReadSegment() override;
};

class TRegionSegment : public TSegment {
public:
  TRegionSegment(TJBIG2StreamDecoder* streamDecoder, bool immediate) : TSegment(streamDecoder), Immediate(immediate) {}
  void ReadSegment() override;  // reads the region segment information

  uint32_t RegionWidth = 0, RegionHeight = 0, RegionX = 0, RegionY = 0;
  TRegionFlags RegionFlags;
  bool Immediate;

protected:
  // The page this region belongs to; raises when there is none.
  TPageInformationSegment& Page() const;
  // Grows a page of unknown height to cover rows up to bottom (exclusive).
  void GrowPage(TPageInformationSegment& page, int64_t bottom) const;
  // Combines an immediate result onto the page or keeps an intermediate one.
  void Deliver(TJBIG2Bitmap* bitmap);
  // Checks the region size against the budget.
  void CheckRegionSize() const;
};

class TTextRegionSegment : public TRegionSegment {
public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;
  void ReadHeader();

  TTextRegionFlags TextRegionFlags;
  TTextRegionHuffmanFlags TextRegionHuffmanFlags;
  uint32_t SymbolInstanceCount = 0;
  TJBIG2SmallintArray RefinementATX, RefinementATY;
};

class THalftoneRegionSegment : public TRegionSegment {
public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;

  THalftoneRegionFlags HalftoneRegionFlags;
};

class TGenericRegionSegment : public TRegionSegment {
public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;

  TGenericRegionFlags GenericRegionFlags;
  bool LengthScanned = false;
};

class TRefinementRegionSegment : public TRegionSegment {
public:
  using TRegionSegment::TRegionSegment;
  void ReadSegment() override;

  uint32_t ReferredCount = 0;
  TJBIG2IntegerArray ReferredSegments;
  TRefinementRegionFlags RefinementRegionFlags;
};

// ---------------------------------------------------------------------------
// The stream decoder: reads segment headers and applies segments in order.

class TJBIG2StreamDecoder {
public:
  TJBIG2StreamDecoder();
  ~TJBIG2StreamDecoder();

  void SetGlobalData(const TJBIG2ByteArray& globals) { GlobalData = globals; }
  void DecodeJBIG2(const TJBIG2ByteArray& data);
  int32_t NumberOfPages();
  TJBIG2Bitmap* PageAsBitmap();
  TSegment* FindSegment(uint32_t number) const;
  // A segment that a segment refers to; raises when it is missing.
  TSegment& ReferredSegment(uint32_t number) const;
  TPageInformationSegment* FindPageInformation(uint32_t page) const;
  void AddIntermediateBitmap(TJBIG2Bitmap* bitmap) { IntermediateBitmaps.push_back(bitmap); }
  TJBIG2Bitmap* FindIntermediateBitmap(int32_t number) const;

  uint8_t ReadByte() { return Reader->ReadByte(); }
  uint32_t ReadBits(int n) { return Reader->ReadBits(n); }
  void ReadBytes(TJBIG2SmallintArray& buffer) { Reader->ReadBytes(buffer); }
  void MovePointer(int64_t n) { Reader->MovePointer(n); }
  void ConsumeRemainingBits() { Reader->ConsumeRemainingBits(); }
  // Big-endian 4- and 2-byte numbers from the reader.
  uint32_t ReadUInt32();
  uint16_t ReadUInt16();

  std::unique_ptr<TArithmeticDecoder> ArithmeticDecoder;
  std::unique_ptr<THuffmanDecoder> HuffmanDecoder;
  std::unique_ptr<TMMRDecoder> MMRDecoder;
  std::unique_ptr<TStreamReader> Reader;
  bool NumberOfPagesKnown = false;
  bool RandomAccess = false;
  int32_t PageCount = -1;
  std::vector<std::unique_ptr<TSegment>> Segments;
  std::vector<TJBIG2Bitmap*> IntermediateBitmaps;
  TJBIG2ByteArray GlobalData;
  std::unique_ptr<TJBIG2BitmapFactory> BitmapFactory;
  // Start of the data of the segment being read.
  int64_t SegmentDataStart = 0;

private:
  void CreateDecoders();
  void ReadSegments();
  bool ReadSegmentHeader(TSegmentHeader& header);
  std::vector<std::unique_ptr<TArithmeticDecoder>> RetiredDecoders;
  std::vector<std::unique_ptr<THuffmanDecoder>> RetiredHuffman;
  std::vector<std::unique_ptr<TMMRDecoder>> RetiredMMR;
  std::vector<std::unique_ptr<TStreamReader>> RetiredReaders;
};

// ---------------------------------------------------------------------------
// Interface to the image decoder.

class TOPLJBIG2Decoder {
public:
  TOPLJBIG2Decoder() = default;
  TOPLJBIG2Decoder(const TOPLJBIG2Decoder&) = delete;
  TOPLJBIG2Decoder& operator=(const TOPLJBIG2Decoder&) = delete;
  // Hands the page's memory on to the next page read on this thread.
  ~TOPLJBIG2Decoder();
  bool DecodeWithGlobals(const TJBIG2ByteArray& data, const TJBIG2ByteArray& globals);
  bool Decode(const TJBIG2ByteArray& data);
  // Row of the page, one byte 0 or 1 a pixel.
  bool GetScanline(int32_t row, TJBIG2ByteArray& line) const;
  // Row of the page as RowBytes bytes of bits, most significant first;
  // null for a row outside the page or outside [SetTop, SetBottom).
  const uint8_t* BitRow(int32_t row) const;
  // Whether a row of the page may hold a pixel other than Fill.
  bool RowSet(int32_t row) const { return row >= SetTop && row < SetBottom; }
  // Where the decoding pays for its bitmaps' pixels and its drawing work
  // (not owned); a spent budget raises EDecodeBudgetSpent. None by default.
  TPDFDecodeBudget* Budget = nullptr;

  // The page, row after row, one bit per pixel, each row RowBytes bytes;
  // rows outside [SetTop, SetBottom) are all Fill and never read.
  TJBIG2PixelArray Pixels;
  int64_t RowBytes = 0;
  int32_t SetTop = 0, SetBottom = 0;
  uint8_t Fill = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

// Shared helpers: assembling big-endian numbers and 64-bit shifts.
int64_t JBIG2Int2Bytes(const TJBIG2SmallintArray& b, size_t at = 0);
int64_t JBIG2Int4Bytes(const TJBIG2SmallintArray& b, size_t at = 0);
int64_t JBIG2Shl(int64_t v, int n);
int64_t JBIG2Shr(int64_t v, int n);
