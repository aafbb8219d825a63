// What the engine keeps of a large TrueType font when a page shows a few of
// its glyphs: the font's bytes (an embedded program) or nothing of them (an
// installed face, read where its file lies), and little for the glyphs the
// page does not use; and what it keeps of the glyphs of a font table drawn
// page by page: outlines within one budget, not every glyph shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryGlyphOutlines.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_cost.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;

namespace {

constexpr const char* kIPAGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
constexpr const char* kDejaVuFaces[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

// A small page showing Text in font F1 (its dictionary is object 5), with
// the objects the font needs.
std::string SmallPage(const std::string& text, const std::vector<std::string>& fontObjects) {
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 40] /Resources << /Font << /F1 5 0 R >> >>"
             " /Contents 4 0 R >>"),
      StreamObj(4, "", "BT /F1 24 Tf 8 10 Td " + text + " Tj ET")};
  objects.insert(objects.end(), fontObjects.begin(), fontObjects.end());
  return MakePdf(objects).bytes;
}

// Three kanji (glyphs 2121, 2122 and 2123 of the font) from the whole IPA
// Gothic program embedded as a CID font.
std::string EmbeddedCJKPage(const std::string& program) {
  return SmallPage("<0849084A084B>",
                   {Obj(5, "<< /Type /Font /Subtype /Type0 /BaseFont /IPAGothic /Encoding /Identity-H"
                           " /DescendantFonts [6 0 R] >>"),
                    Obj(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /IPAGothic /CIDToGIDMap /Identity"
                           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                           " /FontDescriptor 7 0 R /DW 1000 >>"),
                    Obj(7, "<< /Type /FontDescriptor /FontName /IPAGothic /Flags 4 /FontBBox [0 -137 1000 859]"
                           " /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 742 /StemV 80 /FontFile2 8 0 R >>"),
                    StreamObj(8, "/Length1 " + std::to_string(program.size()), program)});
}

// Three letters in Arial without a program: the installed stand-in draws them.
std::string InstalledFacePage() {
  return SmallPage("(Abc)", {Obj(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding"
                                    " /FontDescriptor 6 0 R >>"),
                             Obj(6, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1040]"
                                    " /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>")});
}

int DarkPixels(TMemoryStream& bmp) {
  bmp.SetPosition(0);
  TBitmap page;
  page.LoadFromStream(bmp);
  int dark = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) dark += page.Pixel(x, y).rgbGreen < 128;
  return dark;
}

TEST(TrueTypeFontMemory, FewGlyphsOfALargeFontKeepLittleBeyondTheFontsBytes) {
  const std::string ipa = testsupport::ReadFileBytes(kIPAGothic);
  if (ipa.empty()) SKIP_WITHOUT_ORACLE("fonts-ipafont-gothic (IPA Gothic, the large font)");
  if (testsupport::ReadFileBytes(kLiberationSans).empty()) SKIP_WITHOUT_ORACLE("fonts-liberation (the face for Arial)");
  // What the engine sets up for any page with text, and the font's tables
  // read at once (its cmap and widths). What the font's 12,728 glyphs would
  // take if each kept a record and a name (some 200 bytes a glyph) is above
  // these bounds.
  constexpr int64_t kOwnBytes = int64_t{3} << 19;
  struct Case {
    const char* name;
    std::string pdf;
    int64_t bound;  // bytes the engine may hold after drawing the page
  };
  const Case cases[] = {
      {"embedded program, held once", EmbeddedCJKPage(ipa), static_cast<int64_t>(ipa.size()) + kOwnBytes},
      {"installed face, read where it lies", InstalledFacePage(), kOwnBytes / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOrvelPDF engine;
    TMemoryStream source;
    source.WriteString(c.pdf);
    source.SetPosition(0);
    ASSERT_EQ(engine.OpenDocumentStream(source, u""), 1);
    const int64_t before = enginecost::HeldBytes();
    TMemoryStream bmp;
    ASSERT_EQ(engine.ExportPageToStream(72, 1, kExportBMP, bmp), 1);
    const int64_t held = enginecost::HeldBytes() - before - bmp.Size();
    EXPECT_GT(DarkPixels(bmp), 20) << "the glyphs are drawn";
    EXPECT_LT(held, c.bound) << "held " << held / 1024 << " KiB";
  }
}

// numGlyphs of the font's maxp table; 0 without one.
int GlyphCount(const std::string& font) {
  auto u16 = [&font](size_t at) {
    return at + 2 <= font.size() ? static_cast<uint8_t>(font[at]) << 8 | static_cast<uint8_t>(font[at + 1]) : 0;
  };
  auto u32 = [&u16](size_t at) { return static_cast<size_t>(u16(at)) << 16 | u16(at + 2); };
  for (int i = 0; i < u16(4); ++i) {
    const size_t record = 12 + 16 * static_cast<size_t>(i);
    if (font.compare(record, 4, "maxp") == 0) return u16(u32(record + 8) + 4);
  }
  return 0;
}

// A font table: every glyph of each font (embedded whole as a CID font with
// glyph numbers for codes) shown once, each page a slice of every font's
// glyphs, so that every font is loaded by the first page and each later page
// shows glyphs new to the document.
std::string FontTable(const std::vector<std::string>& programs, int pages) {
  const int fonts = static_cast<int>(programs.size());
  std::vector<std::string> objects = {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")};
  std::string kids, fontResources;
  const int firstPage = 3 + 4 * fonts;
  for (int p = 0; p < pages; ++p) kids += std::to_string(firstPage + 2 * p) + " 0 R ";
  objects.push_back(Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"));
  for (int f = 0; f < fonts; ++f) {
    const int o = 3 + 4 * f;
    const std::string name = "Table" + std::to_string(f);
    objects.push_back(Obj(o, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H"
                             " /DescendantFonts [" + std::to_string(o + 1) + " 0 R] >>"));
    objects.push_back(Obj(o + 1, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                     " /CIDToGIDMap /Identity /CIDSystemInfo << /Registry (Adobe) /Ordering"
                                     " (Identity) /Supplement 0 >> /FontDescriptor " + std::to_string(o + 2) +
                                     " 0 R /DW 600 >>"));
    objects.push_back(Obj(o + 2, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox"
                                 " [-1000 -500 2000 1250] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 730"
                                 " /StemV 80 /FontFile2 " + std::to_string(o + 3) + " 0 R >>"));
    objects.push_back(StreamObj(o + 3, "/Length1 " + std::to_string(programs[f].size()), programs[f]));
    fontResources += "/F" + std::to_string(f) + " " + std::to_string(o) + " 0 R ";
  }
  constexpr int kPerLine = 60;
  for (int p = 0; p < pages; ++p) {
    std::string content;
    int line = 0;
    for (int f = 0; f < fonts; ++f) {
      const int count = GlyphCount(programs[f]);
      const int from = count * p / pages, to = count * (p + 1) / pages;
      for (int g = from; g < to; g += kPerLine, ++line) {
        std::string codes;
        char hex[8];
        for (int k = g; k < std::min(to, g + kPerLine); ++k) {
          std::snprintf(hex, sizeof hex, "%04X", k);
          codes += hex;
        }
        content += "BT /F" + std::to_string(f) + " 6 Tf 6 " + std::to_string(590 - 6 * line) + " Td <" + codes +
                   "> Tj ET\n";
      }
    }
    objects.push_back(Obj(firstPage + 2 * p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 230 600] /Resources"
                                             " << /Font << " + fontResources + ">> >> /Contents " +
                                             std::to_string(firstPage + 2 * p + 1) + " 0 R >>"));
    objects.push_back(StreamObj(firstPage + 2 * p + 1, "", content));
  }
  return MakePdf(objects).bytes;
}

// Drawing a font table of three whole fonts (13,158 glyphs) page by page
// keeps the outlines of the glyphs drawn within one budget: what the engine
// holds once every font is loaded grows by little more than that budget
// however many glyphs the later pages show, where keeping every outline
// drawn (some 3 KB a glyph as recorded paths with their glyph records) grows
// by tens of megabytes. The outlines of the table do not all fit the budget:
// page 1, drawn again after the others, is drawn from outlines built anew,
// and comes out the same.
TEST(TrueTypeFontMemory, AFontTableDrawnPageByPageKeepsItsOutlinesWithinABudget) {
  std::vector<std::string> programs;
  for (const char* face : kDejaVuFaces) {
    programs.push_back(testsupport::ReadFileBytes(face));
    if (programs.back().empty()) SKIP_WITHOUT_ORACLE("fonts-dejavu-core (the DejaVu faces of the table)");
  }
  constexpr int kPages = 12;
  TOrvelPDF engine;
  TMemoryStream source;
  source.WriteString(FontTable(programs, kPages));
  source.SetPosition(0);
  ASSERT_EQ(engine.OpenDocumentStream(source, u""), 1);
  auto draw = [&engine](int page, std::string& bytes) {
    TMemoryStream bmp;
    ASSERT_EQ(engine.ExportPageToStream(72, page, kExportBMP, bmp), 1);
    bytes.assign(static_cast<const char*>(bmp.Memory()), static_cast<size_t>(bmp.Size()));
    EXPECT_GT(DarkPixels(bmp), 1000) << "page " << page << " shows its glyphs";
  };
  std::string first, again, page;
  draw(1, first);
  const int64_t afterFirst = enginecost::HeldBytes();
  int64_t most = 0;
  for (int p = 2; p <= kPages; ++p) {
    draw(p, page);
    most = std::max(most, enginecost::HeldBytes() - afterFirst);
  }
  // The outlines' budget, the glyph masks the page renderer keeps (2 MiB),
  // and the glyph each code names, for each font (at most some 8,000 codes a
  // font, some 70 bytes each).
  constexpr int64_t kBound = TPDFGlyphOutlineCache::kDefaultBudget + (int64_t{5} << 20);
  EXPECT_LT(most, kBound) << "grew by " << most / 1024 << " KiB over " << kPages - 1 << " pages";
  draw(1, again);
  EXPECT_TRUE(again == first) << "page 1 drawn again from outlines built anew";
}

}  // namespace

