// What the engine keeps of a large TrueType font when a page shows a few of
// its glyphs: the font's bytes (an embedded program) or nothing of them (an
// installed face, read where its file lies), and little for the glyphs the
// page does not use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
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

}  // namespace
