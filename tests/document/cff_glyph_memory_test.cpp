// Pages of text in an embedded CID-keyed CFF font, each bringing glyphs no
// page before it used, hold no more memory the more of them are shown: the
// outlines a font keeps stay within their bound beside that of the glyph
// masks. A page whose outlines went is drawn again as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../fonts/type1_support.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryGlyphMasks.h"
#include "CorvanPDFLibraryType1.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;
using enginetest::Exported;
using enginetest::Put;
using enginetest::Wide;
using testsupport::ScratchDir;

namespace {

constexpr int kPages = 10;
constexpr int kGlyphsPerPage = 300;
constexpr int kGlyphs = kPages * kGlyphsPerPage;
// Line segments of each glyph: some 2 KiB of outline a glyph, so that the
// outlines of every glyph shown would take five times their bound.
constexpr int kSegments = 120;

// Glyph g (CID g) is a closed walk of short lines of its own.
std::string GlyphCharString(int g) {
  using type1test::T1Num;
  std::string s = T1Num(100) + T1Num(100) + '\x15';  // rmoveto
  for (int k = 0; k < kSegments; ++k) {
    s += T1Num(((g * 7 + k * 13) % 41 - 20) * 5) + T1Num(((g * 3 + k * 29) % 37 - 18) * 5);
    if (k % 20 == 19) s += '\x05';  // rlineto, 20 pairs at a time
  }
  return s + '\x0e';  // endchar
}

std::string ManyGlyphFont() {
  type1test::TCFFBuilder b;
  b.CID = true;
  b.CharStrings.push_back(type1test::T2("endchar"));
  for (int g = 1; g <= kGlyphs; ++g) {
    b.CharStrings.push_back(GlyphCharString(g));
    b.Charset.push_back(static_cast<uint16_t>(g));
  }
  const int count = kGlyphs + 1;
  b.FDSelectBytes = std::string("\x03\x00\x01\x00\x00\x00", 6) + static_cast<char>(count >> 8) +
                    static_cast<char>(count & 0xFF);
  b.FDSubrs = {{}};
  b.Strings = {"Adobe", "Identity"};
  return b.Build();
}

// Page p shows CIDs p x 300 + 1 onwards, 20 to a line.
std::string ManyGlyphPdf() {
  std::vector<std::string> objects;
  std::string kids;
  for (int p = 0; p < kPages; ++p) kids += std::to_string(7 + 2 * p) + " 0 R ";
  objects.push_back(Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push_back(Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"));
  objects.push_back(Obj(3, "<< /Type /Font /Subtype /Type0 /BaseFont /Walks /Encoding /Identity-H"
                           " /DescendantFonts [4 0 R] >>"));
  objects.push_back(Obj(4, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Walks /CIDSystemInfo"
                           " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R"
                           " /DW 500 >>"));
  objects.push_back(Obj(5, "<< /Type /FontDescriptor /FontName /Walks /Flags 4 /FontBBox [0 0 500 500]"
                           " /ItalicAngle 0 /Ascent 500 /Descent 0 /CapHeight 500 /StemV 80 /FontFile3 6 0 R >>"));
  objects.push_back(StreamObj(6, "/Subtype /CIDFontType0C", ManyGlyphFont()));
  for (int p = 0; p < kPages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 10 190 Td";
    for (int line = 0; line < kGlyphsPerPage / 20; ++line) {
      content += " <";
      for (int k = 0; k < 20; ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", p * kGlyphsPerPage + line * 20 + k + 1);
        content += hex;
      }
      content += "> '";
    }
    content += " ET";
    objects.push_back(Obj(7 + 2 * p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 110 200] /Contents " +
                                         std::to_string(8 + 2 * p) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>"));
    objects.push_back(StreamObj(8 + 2 * p, "", content));
  }
  return doctest::MakePdf(objects).bytes;
}

}  // namespace

TEST(CFFGlyphMemory, PagesOfNewGlyphsHoldNoMoreThanTheCachesBounds) {
  ScratchDir dir;
  const std::string file = Put(dir, "walks.pdf", ManyGlyphPdf());
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  ASSERT_EQ(engine.GetPageTotal(), kPages);
  const std::string first = Exported(engine, 72, 1, kExportBMP);
  const int64_t heldAfterFirst = enginecost::HeldBytes();
  for (int page = 2; page <= kPages; ++page) ASSERT_FALSE(Exported(engine, 72, page, kExportBMP).empty()) << page;
  // What the nine pages of new glyphs left held: the masks of their glyphs
  // and the outlines kept, each cache within its budget.
  const int64_t grown = enginecost::HeldBytes() - heldAfterFirst;
  EXPECT_LT(grown, static_cast<int64_t>(TType1OutlineCache::kDefaultBudget + TGlyphMaskCache::kDefaultBudget))
      << heldAfterFirst;
  // Page 1, its outlines gone, is drawn from the program again: the same
  // picture, as an engine that never showed another page draws it.
  EXPECT_EQ(Exported(engine, 72, 1, kExportBMP), first);
  TCorvanPDFLibrary1111 fresh;
  ASSERT_EQ(fresh.OpenDocumentFile(Wide(file), u""), 1);
  EXPECT_EQ(Exported(fresh, 72, 1, kExportBMP), first);
  // The glyphs are drawn: the page holds more dark samples than glyphs.
  ASSERT_GT(first.size(), 54u);
  const auto dark = std::count_if(first.begin() + 54, first.end(), [](char c) { return static_cast<uint8_t>(c) < 128; });
  EXPECT_GT(dark, kGlyphsPerPage);
}
