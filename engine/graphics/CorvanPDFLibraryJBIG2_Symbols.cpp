// JBIG2 symbol dictionaries and text regions.
#include <algorithm>

#include "CorvanPDFLibraryJBIG2.h"

namespace {

// One integer from the arithmetic statistics or the Huffman table; false
// for out-of-band.
bool DecodeValue(bool huffman, TArithmeticDecoder& ad, TArithmeticDecoderStats& stats, THuffmanDecoder& hd,
                 const THuffmanTableArray* table, int64_t& value) {
  TDecodeIntResult r;
  if (huffman) {
    // Huffman mode needs a table, so a missing one is a stream error rather than a fallback to
    // arithmetic coding.
    if (!table) throw EJBIG2Error("JBIG2 Huffman table missing");
    hd.DecodeInt(*table, r);
  } else {
    ad.DecodeInt(stats, r);
  }
  value = r.IntResult;
  // value is always assigned, even when the result is out-of-band, so callers that ignore the
  // return still read a number.
  return r.BooleanResult;
}

// Smallest n with 2^n >= count: count 5 gives 3 and count 8 gives 3, while count 0 or 1 gives 0
// bits.
int CodeLength(int64_t count) {
  int n = 0;
  while ((int64_t(1) << n) < count) ++n;
  return n;
}

const THuffmanTableArray& Table(int number) { return JBIG2StandardTable(number); }

// Decoding loops stop on either sign, so damaged data ends a region early instead of decoding
// garbage forever.
bool Exhausted(const TArithmeticDecoder& ad, const TStreamReader& r) { return r.Overrun || ad.Exhausted(); }

}  // namespace

// ---------------------------------------------------------------------------
// Text region decoding

void TJBIG2Bitmap::ReadTextRegion(const TTextRegionParams& p) {
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  THuffmanDecoder& hd = *HuffmanDecoder;
  TStreamReader& reader = *hd.Reader;
  TJBIG2BitmapFactory& f = *Factory;
  const bool huff = p.SBHUFF;
  Clear(p.SBDEFPIXEL);
  // The mask keeps the shift in 0..3, so strips is 1, 2, 4 or 8.
  const int64_t strips = int64_t(1) << (p.LOGSBSTRIPS & 3);
  const TJBIG2BitmapArray& symbols = *p.Symbols;
  // Capping at the real array size means an ID past the array later maps to a null symbol rather
  // than an out-of-range read.
  const int64_t numSyms = std::min<int64_t>(p.SBNUMSYMS, int64_t(symbols.size()));

  int64_t v = 0;
  DecodeValue(huff, ad, *ad.IADTStats, hd, p.DT, v);
  // The first delta-T is negated and scaled, and each strip below adds its own delta: with strips
  // 4, an initial 2 and a strip delta 3, stripT runs -8 then 4.
  int64_t stripT = -v * strips;
  int64_t firstS = 0;
  int64_t instances = 0;
  while (instances < p.SBNUMINSTANCES) {
    if (Exhausted(ad, reader)) break;
    DecodeValue(huff, ad, *ad.IADTStats, hd, p.DT, v);
    stripT += v * strips;
    // First S accumulates across strips, not per strip.
    DecodeValue(huff, ad, *ad.IAFSStats, hd, p.FS, v);
    firstS += v;
    int64_t curS = firstS;
    bool first = true;
    // The first instance of a strip starts at firstS; each later one decodes a DS delta, and
    // out-of-band ends the strip.
    for (;;) {
      if (!first) {
        if (!DecodeValue(huff, ad, *ad.IADSStats, hd, p.DS, v)) break;
        // curS already sits at the previous symbol's far edge, added at the bottom of this loop.
        curS += p.SBDSOFFSET + v;
      }
      first = false;
      // Exhaustion mid-strip ends the whole region, not just the strip.
      if (Exhausted(ad, reader)) return;
      f.Spend(TJBIG2BitmapFactory::kIntegerGroupWork);
      int64_t curT = 0;
      // T within the strip is only coded when there is more than one strip; Huffman mode reads it
      // as LOGSBSTRIPS raw bits.
      if (strips != 1) {
        if (huff)
          curT = reader.ReadBits(p.LOGSBSTRIPS & 3);
        else
          DecodeValue(false, ad, *ad.IAITStats, hd, nullptr, curT);
      }
      const int64_t t = stripT + curT;
      int64_t id;
      if (!huff) {
        id = ad.DecodeIAID(p.SBSYMCODELEN, *ad.IAIDStats);
      } else if (p.SymbolIDTable) {
        TDecodeIntResult r;
        hd.DecodeInt(*p.SymbolIDTable, r);
        // An out-of-band ID becomes -1, which the lookup below turns into no symbol.
        id = r.BooleanResult ? r.IntResult : -1;
      } else {
        id = reader.ReadBits(p.SBSYMCODELEN);
      }
      int64_t ri = 0;
      if (p.SBREFINE) {
        if (huff)
          ri = reader.ReadBit();
        else
          DecodeValue(false, ad, *ad.IARIStats, hd, nullptr, ri);
      }
      // Any ID outside 0..numSyms-1 yields null, and the instance is still counted below.
      const TJBIG2Bitmap* symbol = (id >= 0 && id < numSyms) ? symbols[size_t(id)] : nullptr;
      if (ri) {
        int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0, rsize = 0;
        DecodeValue(huff, ad, *ad.IARDWStats, hd, p.RDW, rdw);
        DecodeValue(huff, ad, *ad.IARDHStats, hd, p.RDH, rdh);
        DecodeValue(huff, ad, *ad.IARDXStats, hd, p.RDX, rdx);
        DecodeValue(huff, ad, *ad.IARDYStats, hd, p.RDY, rdy);
        int64_t start = 0;
        // In Huffman mode the refinement data sits in a byte-aligned block of RSIZE bytes,
        // arithmetic-coded, so the arithmetic decoder is restarted at its start.
        if (huff) {
          // The stats argument is ignored here because Huffman mode is forced.
          DecodeValue(true, ad, *ad.IARDYStats, hd, p.RSIZE, rsize);
          reader.ConsumeRemainingBits();
          start = reader.Position();
          ad.Start();
        }
        if (symbol) {
          const int64_t w = symbol->Width + rdw, h = symbol->Height + rdh;
          TJBIG2Bitmap* refined = f.CreateBitmap(w, h, &ad, &hd, MMRDecoder);
          // Half of rdw rounded toward minus infinity, plus rdx: rdw 3 gives 1, rdw -3 gives -2.
          const int64_t dx = (rdw >= 0 ? rdw / 2 : -((-rdw + 1) / 2)) + rdx;
          const int64_t dy = (rdh >= 0 ? rdh / 2 : -((-rdh + 1) / 2)) + rdy;
          refined->ReadGenericRefinementRegion(p.SBRTEMPLATE, false, p.RefinementATY, p.RefinementATX, dy, dx,
                                               *symbol);
          symbol = refined;
        }
        // The reader jumps to the block's end whether or not the symbol was known or how much the
        // refinement used, keeping the Huffman stream aligned; a negative RSIZE counts as 0.
        if (huff) reader.SetPosition(start + std::max<int64_t>(rsize, 0));
      }
      ++instances;
      if (!symbol) continue;  // an unknown symbol draws nothing
      const int64_t wi = symbol->Width, hi = symbol->Height;
      // Each drawn instance charges its area to the factory's work budget.
      f.Spend(wi * hi);
      const int corner = p.REFCORNER & 3;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
      // Right-hand reference corners (bottom ones when transposed) first move curS to the symbol's
      // far edge; the others advance after drawing, so each instance moves curS by its extent
      // minus one either way.
      if (!p.TRANSPOSED && (corner == 2 || corner == 3)) curS += wi - 1;
      if (p.TRANSPOSED && (corner == 0 || corner == 2)) curS += hi - 1;
      const int64_t s = curS;
      int64_t x, y;
      if (!p.TRANSPOSED) {
        // Worked case: corner 3, curS 10, wi 5 moves curS to 14, so x = 14 - 5 + 1 = 10 and y = t.
        x = (corner == 1 || corner == 0) ? s : s - wi + 1;
        y = (corner == 1 || corner == 3) ? t : t - hi + 1;
      } else {
        // Transposed, T gives the column and S the row.
        x = (corner == 1 || corner == 0) ? t : t - wi + 1;
        y = (corner == 1 || corner == 3) ? s : s - hi + 1;
      }
      Combine(*symbol, x, y, p.SBCOMBOP);
      if (!p.TRANSPOSED && (corner == 0 || corner == 1)) curS += wi - 1;
      if (p.TRANSPOSED && (corner == 1 || corner == 3)) curS += hi - 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Symbol dictionary

void TSymbolDictionarySegment::ReadHeader() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  SymbolDictionaryFlags.SetValue(s.ReadUInt16());
  const bool huff = SymbolDictionaryFlags.GetFlagValue("SD_HUFF") != 0;
  const bool refAgg = SymbolDictionaryFlags.GetFlagValue("SD_REF_AGG") != 0;
  ATX.assign(4, 0);
  ATY.assign(4, 0);
  if (!huff) {
    // Template 0 carries four adaptive pixels and the others one; in Huffman mode none are read
    // and all stay 0.
    const size_t n = SymbolDictionaryFlags.GetFlagValue("SD_TEMPLATE") == 0 ? 4 : 1;
    for (size_t i = 0; i < n; ++i) {
      ATX[i] = ReadATValue();
      ATY[i] = ReadATValue();
    }
  }
  RefinementATX.assign(2, 0);
  RefinementATY.assign(2, 0);
  // Refinement adaptive pixels are only present for refinement template 0.
  if (refAgg && SymbolDictionaryFlags.GetFlagValue("SD_R_TEMPLATE") == 0) {
    for (size_t i = 0; i < 2; ++i) {
      RefinementATX[i] = ReadATValue();
      RefinementATY[i] = ReadATValue();
    }
  }
  ExportedSymbolCount = s.ReadUInt32();
  NewSymbolCount = s.ReadUInt32();
}

// Appends the exported bitmaps of every referred segment of type 0 in reference order and returns
// the last such dictionary, or null if none, so its retained statistics can be reused.
TSymbolDictionarySegment* TSymbolDictionarySegment::CollectInputSymbols(TJBIG2BitmapArray& symbols) {
  TSymbolDictionarySegment* lastDictionary = nullptr;
  for (int32_t number : SegmentHeader->ReferredToSegments) {
    TSegment* seg = &StreamDecoder->ReferredSegment(uint32_t(number));
    if (seg->SegmentHeader->SegmentType == 0) {
      // The cast relies on segment type 0 always being a symbol dictionary.
      lastDictionary = static_cast<TSymbolDictionarySegment*>(seg);
      symbols.insert(symbols.end(), lastDictionary->Bitmaps.begin(), lastDictionary->Bitmaps.end());
    }
  }
  return lastDictionary;
}

TJBIG2Bitmap* TSymbolDictionarySegment::ReadAggregateSymbol(int64_t width, int64_t height, TJBIG2BitmapArray& symbols,
                                                           int codeLength) {
  TStreamReader& reader = *StreamDecoder->Reader;
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  THuffmanDecoder& hd = *HuffmanDecoder;
  const bool huff = SymbolDictionaryFlags.GetFlagValue("SD_HUFF") != 0;
  const int32_t rTemplate = SymbolDictionaryFlags.GetFlagValue("SD_R_TEMPLATE");
  int64_t instances = 0;
  DecodeValue(huff, ad, *ad.IAAIStats, hd, AggregateCountTable, instances);
  TJBIG2Bitmap* bm = StreamDecoder->BitmapFactory->CreateBitmap(width, height, &ad, &hd, MMRDecoder);
  // A single instance refines one existing symbol directly; any other count, zero included, is
  // decoded as a text region below.
  if (instances == 1) {
    int64_t id, rdx = 0, rdy = 0, bmSize = 0, start = 0;
    if (huff) {
      // Huffman mode: raw ID bits, offsets from table 15, block size from table 1, then a
      // byte-aligned arithmetic-coded block.
      id = reader.ReadBits(codeLength);
      DecodeValue(true, ad, *ad.IARDXStats, hd, &Table(15), rdx);
      DecodeValue(true, ad, *ad.IARDYStats, hd, &Table(15), rdy);
      DecodeValue(true, ad, *ad.IARDYStats, hd, &Table(1), bmSize);
      reader.ConsumeRemainingBits();
      start = reader.Position();
      ad.Start();
    } else {
      id = ad.DecodeIAID(codeLength, *ad.IAIDStats);
      DecodeValue(false, ad, *ad.IARDXStats, hd, nullptr, rdx);
      DecodeValue(false, ad, *ad.IARDYStats, hd, nullptr, rdy);
    }
    // Unlike a text region, refining an unknown symbol here is fatal.
    if (id < 0 || id >= int64_t(symbols.size())) throw EJBIG2Error("JBIG2 refinement of an unknown symbol");
    bm->ReadGenericRefinementRegion(rTemplate, false, RefinementATY, RefinementATX, rdy, rdx, *symbols[size_t(id)]);
    if (huff) reader.SetPosition(start + std::max<int64_t>(bmSize, 0));
    return bm;
  }
  // Fixed parameters for an aggregate: refinement always on, standard tables, top-left corner, one
  // strip, combination operator 0, no symbol ID table.
  TJBIG2Bitmap::TTextRegionParams p;
  p.SBHUFF = huff;
  p.SBREFINE = true;
  p.RefinementATY = RefinementATY;
  p.RefinementATX = RefinementATX;
  p.SBRTEMPLATE = rTemplate;
  p.RSIZE = &Table(1);
  p.RDY = p.RDX = p.RDH = p.RDW = &Table(15);
  p.DT = &Table(11);
  p.DS = &Table(8);
  p.FS = &Table(6);
  p.SBDSOFFSET = 0;
  p.REFCORNER = 1;
  p.TRANSPOSED = false;
  p.SBCOMBOP = 0;
  p.SBDEFPIXEL = 0;
  p.Symbols = &symbols;
  p.SBSYMCODELEN = codeLength;
  p.SymbolIDTable = nullptr;
  // symbols already holds this dictionary's earlier new symbols, so an aggregate can refer to
  // them.
  p.SBNUMSYMS = int64_t(symbols.size());
  p.LOGSBSTRIPS = 0;
  p.SBNUMINSTANCES = instances;
  bm->ReadTextRegion(p);
  return bm;
}

// A Huffman height class without refinement is one bitmap of the class's total width, cut into
// symbols from left to right.
void TSymbolDictionarySegment::ReadCollectiveBitmap(int64_t totalWidth, int64_t height,
                                                    const std::vector<int64_t>& widths, size_t classFirst,
                                                    TJBIG2BitmapArray& symbols) {
  TStreamReader& reader = *StreamDecoder->Reader;
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  THuffmanDecoder& hd = *HuffmanDecoder;
  int64_t bmSize = 0;
  DecodeValue(true, ad, *ad.IADHStats, hd, BitmapSizeTable, bmSize);
  reader.ConsumeRemainingBits();
  TJBIG2Bitmap* collective = StreamDecoder->BitmapFactory->CreateBitmap(totalWidth, height, &ad, &hd, MMRDecoder);
  // A size of 0 means uncompressed rows, packed most-significant bit first, one output byte per
  // pixel.
  if (bmSize == 0) {
    // Rows of no bytes (a class of zero-width symbols) hold nothing to
    // read, however tall the class claims to be.
    const int64_t rowBytes = (totalWidth + 7) / 8;
    for (int64_t y = 0; rowBytes > 0 && y < height; ++y) {
      uint8_t* row = collective->Row(int32_t(y));
      for (int64_t b = 0; b < rowBytes; ++b) {
        const uint8_t byte = reader.ReadByte();
        // Bits past totalWidth in a row's last byte are dropped: width 10 reads 2 bytes and uses
        // the top 2 bits of the second.
        for (int64_t k = 0; k < 8 && b * 8 + k < totalWidth; ++k) row[b * 8 + k] = (byte >> (7 - k)) & 1;
      }
    }
  } else {
    const int64_t start = reader.Position();
    collective->ReadBitmap(true, 0, bmSize, {}, {}, nullptr, false, false);
    // The position is forced to the block's end whatever ReadBitmap consumed.
    reader.SetPosition(start + bmSize);
  }
  int64_t x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    // Fills the null placeholders pushed for this class: widths 3 and 5 extract columns 0..2 and
    // 3..7.
    symbols[classFirst + i] = collective->Extract(int32_t(x), 0, int32_t(widths[i]), int32_t(height));
    x += widths[i];
  }
}

// Run lengths alternate, starting with a run of symbols not exported; input and new symbols count
// alike, and at most ExportedSymbolCount bitmaps are kept.
void TSymbolDictionarySegment::ReadExports(const TJBIG2BitmapArray& symbols, const THuffmanTableArray* exportTable) {
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  const bool huff = SymbolDictionaryFlags.GetFlagValue("SD_HUFF") != 0;
  const int64_t total = int64_t(symbols.size());
  Bitmaps.clear();
  bool exportRun = false;
  int64_t i = 0, v = 0;
  // The round limit stops endless zero-length runs; out-of-band, a negative run or exhaustion also
  // stop early.
  for (int64_t rounds = 0; i < total && rounds <= 2 * total + 2; ++rounds) {
    if (!DecodeValue(huff, ad, *ad.IAEXStats, *HuffmanDecoder, exportTable, v) || v < 0) break;
    // Runs are clamped to what remains: total 5 with runs 2 and 9 skips 0..1 and exports 2..4.
    const int64_t run = std::min(v, total - i);
    if (exportRun)
      for (int64_t k = i; k < i + run && int64_t(Bitmaps.size()) < int64_t(ExportedSymbolCount); ++k)
        Bitmaps.push_back(symbols[size_t(k)]);
    i += run;
    exportRun = !exportRun;
    if (Exhausted(ad, *StreamDecoder->Reader)) break;
  }
}

void TSymbolDictionarySegment::ReadSegment() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  TStreamReader& reader = *s.Reader;
  TJBIG2BitmapFactory& f = *s.BitmapFactory;
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  THuffmanDecoder& hd = *HuffmanDecoder;
  ReadHeader();
  if (reader.Overrun) return;
  const TSymbolDictionaryFlags& fl = SymbolDictionaryFlags;
  const bool huff = fl.GetFlagValue("SD_HUFF") != 0;
  const bool refAgg = fl.GetFlagValue("SD_REF_AGG") != 0;
  const int32_t sdTemplate = fl.GetFlagValue("SD_TEMPLATE");
  const int32_t rTemplate = fl.GetFlagValue("SD_R_TEMPLATE");

  TJBIG2BitmapArray symbols;  // input symbols, then the new ones
  TSymbolDictionarySegment* lastDictionary = CollectInputSymbols(symbols);
  const int64_t numIn = int64_t(symbols.size());
  const int64_t numNew = NewSymbolCount;
  // Checked before the code length and allocations so a huge count fails early.
  if (numNew > kJBIG2MaxSymbols || numIn + numNew > kJBIG2MaxSymbols)
    throw EJBIG2Error("JBIG2 symbol dictionary has too many symbols");
  const int codeLen = CodeLength(numIn + numNew);

  const THuffmanTableArray *tDH = nullptr, *tDW = nullptr;
  if (huff) {
    // Custom tables are taken in order DH, DW, BM_SIZE, AGG_INST, so these lines must keep this
    // order.
    TCustomTables custom(*StreamDecoder, *SegmentHeader);
    const int dh = fl.GetFlagValue("SD_HUFF_DH"), dw = fl.GetFlagValue("SD_HUFF_DW");
    // Selector 0 gives table 4, 1 gives table 5, and anything higher the next custom table; widths
    // likewise use 2, 3 or custom.
    tDH = dh > 1 ? custom.Next() : &Table(dh == 0 ? 4 : 5);
    tDW = dw > 1 ? custom.Next() : &Table(dw == 0 ? 2 : 3);
    BitmapSizeTable = fl.GetFlagValue("SD_HUFF_BM_SIZE") ? custom.Next() : &Table(1);
    AggregateCountTable = fl.GetFlagValue("SD_HUFF_AGG_INST") ? custom.Next() : &Table(1);
  }
  // Context reuse needs a referred dictionary to copy from; without one the flag is ignored.
  const bool ccUsed = fl.GetFlagValue("BITMAP_CC_USED") != 0 && lastDictionary;
  if (!huff) {
    ad.ResetGenericStats(sdTemplate, ccUsed ? lastDictionary->RetainedGenericStats.get() : nullptr);
    ad.ResetIntStats(codeLen);
    ad.Start();
  }
  // Refinement statistics are reset in Huffman mode too, because aggregate refinement is always
  // arithmetic-coded.
  if (refAgg) ad.ResetRefinementStats(rTemplate, ccUsed ? lastDictionary->RetainedRefinementStats.get() : nullptr);

  int64_t hcHeight = 0;
  int64_t v = 0;
  while (int64_t(symbols.size()) - numIn < numNew) {
    if (Exhausted(ad, reader)) break;
    f.Spend(TJBIG2BitmapFactory::kIntegerGroupWork);
    // Height deltas are cumulative; out-of-band ends the dictionary.
    if (!DecodeValue(huff, ad, *ad.IADHStats, hd, tDH, v)) break;
    hcHeight += v;
    if (hcHeight < 0 || hcHeight > INT32_MAX) throw EJBIG2Error("JBIG2 symbol height out of range");
    int64_t symWidth = 0, totalWidth = 0;
    const size_t classFirst = symbols.size();
    std::vector<int64_t> widths;
    for (;;) {
      if (!DecodeValue(huff, ad, *ad.IADWStats, hd, tDW, v)) break;
      // A width beyond the declared new-symbol count is an error rather than a silent extra
      // symbol.
      if (int64_t(symbols.size()) - numIn >= numNew) throw EJBIG2Error("JBIG2 height class holds too many symbols");
      if (Exhausted(ad, reader)) break;
      symWidth += v;
      if (symWidth < 0 || symWidth > INT32_MAX) throw EJBIG2Error("JBIG2 symbol width out of range");
      // Charges one unit plus the symbol's area, so zero-width symbols still cost something.
      f.Spend(1 + symWidth * hcHeight);
      TJBIG2Bitmap* bm = nullptr;
      if (!refAgg && !huff) {
        bm = f.CreateBitmap(symWidth, hcHeight, &ad, &hd, MMRDecoder);
        bm->ReadBitmap(false, sdTemplate, 0, ATY, ATX, nullptr, false, false);
      } else if (refAgg) {
        bm = ReadAggregateSymbol(symWidth, hcHeight, symbols, codeLen);
      } else {
        widths.push_back(symWidth);
        totalWidth += symWidth;
      }
      // In the collective case this pushes null, which ReadCollectiveBitmap replaces from
      // classFirst.
      symbols.push_back(bm);
    }
    if (huff && !refAgg) ReadCollectiveBitmap(totalWidth, hcHeight, widths, classFirst, symbols);
  }

  // Huffman export runs use standard table 1; arithmetic mode uses the IAEX statistics.
  ReadExports(symbols, huff ? &Table(1) : nullptr);

  // The statistics are copied so a later dictionary with BITMAP_CC_USED can start from them.
  if (!huff && fl.GetFlagValue("BITMAP_CC_RETAINED")) {
    RetainedGenericStats = ad.GenericRegionStats->Copy();
    if (refAgg) RetainedRefinementStats = ad.RefinementRegionStats->Copy();
  }
  reader.ConsumeRemainingBits();
}

// ---------------------------------------------------------------------------
// Text region segment

void TTextRegionSegment::ReadHeader() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  TextRegionFlags.SetValue(s.ReadUInt16());
  // The Huffman selector word is only present when SB_HUFF is set.
  if (TextRegionFlags.GetFlagValue("SB_HUFF")) TextRegionHuffmanFlags.SetValue(s.ReadUInt16());
  RefinementATX.assign(2, 0);
  RefinementATY.assign(2, 0);
  if (TextRegionFlags.GetFlagValue("SB_REFINE") && TextRegionFlags.GetFlagValue("SB_R_TEMPLATE") == 0) {
    for (size_t i = 0; i < 2; ++i) {
      RefinementATX[i] = ReadATValue();
      RefinementATY[i] = ReadATValue();
    }
  }
  SymbolInstanceCount = s.ReadUInt32();
}

void TTextRegionSegment::ReadSegment() {
  TRegionSegment::ReadSegment();
  ReadHeader();
  TJBIG2StreamDecoder& s = *StreamDecoder;
  TStreamReader& reader = *s.Reader;
  if (reader.Overrun) return;
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  THuffmanDecoder& hd = *HuffmanDecoder;
  const TTextRegionFlags& fl = TextRegionFlags;
  const bool huff = fl.GetFlagValue("SB_HUFF") != 0;
  const bool refine = fl.GetFlagValue("SB_REFINE") != 0;

  TJBIG2BitmapArray symbols;
  // Symbol IDs index the concatenation of referred dictionaries' exports, in reference order.
  for (int32_t number : SegmentHeader->ReferredToSegments) {
    TSegment* seg = &s.ReferredSegment(uint32_t(number));
    if (seg->SegmentHeader->SegmentType == 0) {
      const auto& b = static_cast<TSymbolDictionarySegment*>(seg)->Bitmaps;
      symbols.insert(symbols.end(), b.begin(), b.end());
    }
  }
  const int64_t numSyms = int64_t(symbols.size());
  const int codeLen = CodeLength(numSyms);

  TJBIG2Bitmap::TTextRegionParams p;
  THuffmanTableArray symbolIDTable;
  if (huff) {
    const TTextRegionHuffmanFlags& hf = TextRegionHuffmanFlags;
    TCustomTables custom(s, *SegmentHeader);
    // A selector inside the list picks that standard table; a higher one takes the next custom
    // table, so the call order FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE fixes which custom table goes
    // where.
    auto pick = [&custom](int sel, std::initializer_list<int> tables) -> const THuffmanTableArray* {
      if (sel >= int(tables.size())) return custom.Next();
      return &Table(tables.begin()[sel]);
    };
    p.FS = pick(hf.GetFlagValue("SB_HUFF_FS"), {6, 7});
    p.DS = pick(hf.GetFlagValue("SB_HUFF_DS"), {8, 9, 10});
    p.DT = pick(hf.GetFlagValue("SB_HUFF_DT"), {11, 12, 13});
    p.RDW = pick(hf.GetFlagValue("SB_HUFF_RDW"), {14, 15});
    p.RDH = pick(hf.GetFlagValue("SB_HUFF_RDH"), {14, 15});
    p.RDX = pick(hf.GetFlagValue("SB_HUFF_RDX"), {14, 15});
    p.RDY = pick(hf.GetFlagValue("SB_HUFF_RDY"), {14, 15});
    p.RSIZE = pick(hf.GetFlagValue("SB_HUFF_RSIZE"), {1});

    // The symbol ID code lengths, themselves run-length coded.
    reader.ConsumeRemainingBits();
    THuffmanTableArray runLines(35);
    // Each of the 35 run codes gets a 4-bit prefix length.
    for (int32_t k = 0; k < 35; ++k) runLines[size_t(k)] = {k, int32_t(reader.ReadBits(4)), 0, 0};
    const THuffmanTableArray runTable = THuffmanDecoder::BuildTable(runLines, 35);
    std::vector<int32_t> lengths(size_t(numSyms), 0);
    int64_t k = 0;
    while (k < numSyms) {
      if (reader.Overrun) break;
      TDecodeIntResult r;
      hd.DecodeInt(runTable, r);
      if (!r.BooleanResult) throw EJBIG2Error("JBIG2 symbol ID table damaged");
      int64_t repeat = 1, value = r.IntResult;
      // Code 32 repeats the previous length 3 to 6 times, 33 writes 3 to 10 zeros and 34 writes 11
      // to 138 zeros: 34 followed by bits 5 gives 16 zeros.
      if (r.IntResult == 32) {
        // Code 32 has nothing to repeat at the first symbol.
        if (k == 0) throw EJBIG2Error("JBIG2 symbol ID table damaged");
        value = lengths[size_t(k - 1)];
        repeat = reader.ReadBits(2) + 3;
      } else if (r.IntResult == 33) {
        value = 0;
        repeat = reader.ReadBits(3) + 3;
      } else if (r.IntResult == 34) {
        value = 0;
        repeat = reader.ReadBits(7) + 11;
      }
      // Repeats are clamped so a run never writes past numSyms.
      for (int64_t n = 0; n < repeat && k < numSyms; ++n) lengths[size_t(k++)] = int32_t(value);
    }
    THuffmanTableArray idLines(static_cast<size_t>(numSyms));
    for (int64_t n = 0; n < numSyms; ++n) idLines[size_t(n)] = {int32_t(n), lengths[size_t(n)], 0, 0};
    // Symbol n's code comes from its decoded length; the alignment after it puts the region data
    // on a byte boundary.
    symbolIDTable = THuffmanDecoder::BuildTable(idLines, int32_t(numSyms));
    reader.ConsumeRemainingBits();
    p.SymbolIDTable = &symbolIDTable;
  } else {
    ad.ResetIntStats(codeLen);
    ad.Start();
  }
  // Text regions never reuse refinement statistics.
  if (refine) ad.ResetRefinementStats(fl.GetFlagValue("SB_R_TEMPLATE"), nullptr);

  // Region size is checked before the region bitmap is allocated.
  CheckRegionSize();
  TJBIG2Bitmap* region = s.BitmapFactory->CreateBitmap(RegionWidth, RegionHeight, &ad, &hd, MMRDecoder);
  p.SBHUFF = huff;
  p.SBREFINE = refine;
  p.RefinementATY = RefinementATY;
  p.RefinementATX = RefinementATX;
  p.SBRTEMPLATE = fl.GetFlagValue("SB_R_TEMPLATE");
  p.SBDSOFFSET = fl.GetFlagValue("SB_DS_OFFSET");
  p.REFCORNER = fl.GetFlagValue("REF_CORNER");
  p.TRANSPOSED = fl.GetFlagValue("TRANSPOSED") != 0;
  p.SBCOMBOP = fl.GetFlagValue("SB_COMB_OP");
  p.SBDEFPIXEL = fl.GetFlagValue("SB_DEF_PIXEL");
  p.Symbols = &symbols;
  p.SBSYMCODELEN = codeLen;
  p.SBNUMSYMS = numSyms;
  p.LOGSBSTRIPS = fl.GetFlagValue("LOG_SB_STRIPES");
  p.SBNUMINSTANCES = SymbolInstanceCount;
  region->ReadTextRegion(p);
  Deliver(region);
  reader.ConsumeRemainingBits();
}
