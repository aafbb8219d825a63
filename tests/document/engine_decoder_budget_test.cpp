// Small crafted files whose headers declare far more than their data holds,
// through the engine interface: a JPEG 2000 code stream of a large canvas in
// tiny tiles or in one huge tile, a JPEG declaring a large picture, a JBIG2
// page of 16000 x 16000 alone (white or black) and under a region as large,
// CCITT pictures of 16000 x 16000 whose few bytes code every row (Group 4,
// one- and two-dimensional Group 3, aligned rows, BlackIs1, eight bits per
// component), stencil masks of 16000 x 16000 (CCITT and samples), and a
// content stream whose predictor asks for a row of half a gigabyte.
// Each page is drawn and read with little memory, and a well-formed picture
// of the same kind beside it is still drawn; valid pictures of little data
// for their size draw as the peers draw them. Stencil
// masks drawn small or at their size are drawn as pdftoppm and mutool draw
// them.
// A page whose pictures together pass the page's decoding budget draws the
// first ones and reports the rest, whatever decoder they need.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"
#include "../graphics/pigmora_test_helpers.h"
#include "../render/render_test_helpers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;

namespace {

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// A JPEG 2000 code stream: a canvas of width x height in tiles of
// tileWidth x tileHeight, components of 8 bits, one tile-part for the first
// tile holding one byte of data.
std::string CodeStream(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight, int components) {
  std::string siz = Be16(0) + Be32(width) + Be32(height) + Be32(0) + Be32(0) + Be32(tileWidth) + Be32(tileHeight) +
                    Be32(0) + Be32(0) + Be16(static_cast<uint32_t>(components));
  for (int c = 0; c < components; ++c) siz += std::string{7, 1, 1};
  std::string out = "\xFF\x4F\xFF\x51" + Be16(static_cast<uint32_t>(siz.size() + 2)) + siz;
  // Coding style: one layer, five levels, 64 x 64 code blocks, 5-3 wavelet.
  const std::string cod = std::string{0, 0} + Be16(1) + std::string{0, 5, 4, 4, 0, 1};
  out += "\xFF\x52" + Be16(static_cast<uint32_t>(cod.size() + 2)) + cod;
  const std::string qcd = "\x40" + std::string(16, '\x40');
  out += "\xFF\x5C" + Be16(static_cast<uint32_t>(qcd.size() + 2)) + qcd;
  out += "\xFF\x90" + Be16(10) + Be16(0) + Be32(15) + std::string{0, 1} + "\xFF\x93" + std::string(1, '\0');
  return out + "\xFF\xD9";
}

// A greyscale baseline JPEG of width x height whose Huffman tables code
// every 8 x 8 block in two bits (a DC difference of 0, then the end of the
// block), followed by dataBytes bytes of such blocks: a grey picture as far
// as the data reaches.
std::string Jpeg(uint32_t width, uint32_t height, size_t dataBytes) {
  std::string out = "\xFF\xD8";
  out += "\xFF\xDB" + Be16(67) + std::string(1, '\0') + std::string(64, '\x01');
  out += "\xFF\xC0" + Be16(11) + std::string{8} + Be16(height) + Be16(width) + std::string{1, 1, 0x11, 0};
  std::string counts(16, '\0');
  counts[0] = 1;  // one code of one bit
  out += "\xFF\xC4" + Be16(2 + 17 + 1) + std::string(1, '\0') + counts + std::string(1, '\0');     // DC: size 0
  out += "\xFF\xC4" + Be16(2 + 17 + 1) + std::string(1, '\x10') + counts + std::string(1, '\0');   // AC: EOB
  out += "\xFF\xDA" + Be16(8) + std::string{1, 1, 0, 0, 63, 0};
  return out + std::string(dataBytes, '\0') + "\xFF\xD9";
}

// A JBIG2 stream as a PDF embeds it (no file header): a page of
// width x height, white or black, and optionally an immediate
// generic region over all of it, coded arithmetically with typical
// prediction, holding dataBytes bytes of coded data.
std::string Jbig2(uint32_t width, uint32_t height, bool black, bool region, size_t dataBytes) {
  const auto segment = [](uint32_t number, int type, const std::string& data) {
    return Be32(number) + std::string{static_cast<char>(type), 0, 1} + Be32(static_cast<uint32_t>(data.size())) + data;
  };
  std::string out = segment(0, 48, Be32(width) + Be32(height) + Be32(0) + Be32(0) + std::string(1, black ? '\x04' : '\0') +
                                  std::string(2, '\0'));
  if (region) {
    // Template 0, typical prediction on, the nominal adaptive pixels.
    const std::string at = {3, -1, -3, -1, 2, -2, -2, -2};
    out += segment(1, 38, Be32(width) + Be32(height) + Be32(0) + Be32(0) + std::string(1, '\0') + "\x08" + at +
                              std::string(dataBytes, '\0'));
  }
  return out + segment(2, 49, "");
}

// Bits written most significant first, as CCITT data is coded.
class TBitWriter {
public:
  void Add(const char* code) {
    for (; *code; ++code) {
      if (bits_ % 8 == 0) bytes_.push_back('\0');
      if (*code == '1') bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (bits_ % 8)));
      ++bits_;
    }
  }
  void Align() { bits_ = (bits_ + 7) / 8 * 8; }
  const std::string& Bytes() const { return bytes_; }

private:
  std::string bytes_;
  size_t bits_ = 0;
};

// CCITT data of rows rows of 16000 white pixels: Group 4 (k < 0: one V0
// code a row), one-dimensional Group 3 (k = 0: white runs of 6 x 2560,
// 640 and 0) or mixed Group 3 (k > 0: a one-dimensional first row, then
// V0 rows, each after an EOL and its tag bit); aligned rows start on a byte.
std::string WhiteCcitt(int k, int rows, bool aligned) {
  TBitWriter out;
  const auto oneDRow = [&out] {
    for (int i = 0; i < 6; ++i) out.Add("000000011111");
    out.Add("01100111");
    out.Add("00110101");
  };
  for (int row = 0; row < rows; ++row) {
    if (k > 0) {
      out.Add("000000000001");
      out.Add(row == 0 ? "1" : "0");
    }
    if (k < 0 || (k > 0 && row > 0))
      out.Add("1");
    else
      oneDRow();
    if (aligned) out.Align();
  }
  return out.Bytes();
}

// One page drawing an image XObject of the given dictionary entries and
// data (by default over a quarter of the page), with a line of text above it.
std::string ImagePage(const std::string& imageDict, const std::string& data,
                      const std::string& drawing = "q 100 0 0 100 50 20 cm /Im1 Do Q") {
  return MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                  Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R "
                         ">> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R "
                         ">>"),
                  StreamObj(4, "", drawing + " BT /F1 24 Tf 30 150 Td (Hello) Tj ET"),
                  StreamObj(5, "/Type /XObject /Subtype /Image " + imageDict, data)})
      .bytes;
}

// A page whose content stream is Flate-compressed with the given decode
// parameters; the data holds the PNG filter byte None before the text.
std::string PredictorPage(const std::string& parms) {
  const std::string content = EncodeFlateString(std::string(1, '\0') + "BT /F1 24 Tf 30 150 Td (Hello) Tj ET");
  return MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                  Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type "
                         "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>"),
                  StreamObj(4, "/Filter /FlateDecode /DecodeParms " + parms, content)})
      .bytes;
}

struct TCost {
  int64_t peakMiB = 0;       // above what was resident before
  int64_t allocatedMiB = 0;  // in all; -1 where it cannot be counted
  std::string text;
  int64_t inked = 0;  // dark pixels of the picture's quarter
  int64_t grey = 0;   // mid-grey pixels there
};

// Opens the document, draws its page at 72 dpi and reads its text, counting
// the peak resident memory it took and the memory it allocated in all.
TCost Cost(const std::string& pdf) {
  TCost cost;
  TMemoryStream picture;
  const enginecost::TWorkCost work = enginecost::Measure([&] {
    TCorvanPDFLibrary1111 engine;
    TMemoryStream stream;
    stream.WriteString(pdf);
    stream.SetPosition(0);
    EXPECT_EQ(engine.OpenDocumentStream(stream, u""), 1);
    EXPECT_EQ(engine.ExportPageToStream(72, 1, kExportBMP, picture), 1);
    for (char16_t c : engine.ExtractPageText(8))
      if (c > ' ' && c < 0x80) cost.text += static_cast<char>(c);
  });
  cost.peakMiB = work.peakMiB;
  cost.allocatedMiB = work.allocatedMiB;
  picture.SetPosition(0);
  TBitmap page;
  if (picture.Size() > 0) page.LoadFromStream(picture);
  page.SetPixelFormat(TPixelFormat::pf24bit);
  for (int y = 100; y < std::min(page.Height(), 175); ++y)
    for (int x = 55; x < std::min(page.Width(), 145); ++x) {
      const auto p = page.Pixel(x, y);
      cost.inked += p.rgbGreen < 64;
      cost.grey += p.rgbGreen >= 64 && p.rgbGreen < 192;
    }
  return cost;
}

// The page of the document, drawn through the engine interface at 72 dpi,
// differs from pdftoppm's and mutool's in under 1% of its pixels each way.
void ExpectDrawnLikeBothPeers(const testsupport::ScratchDir& dir, const std::string& pdf) {
  const std::string file = enginetest::Put(dir, "page.pdf", pdf);
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
  const TBitmap ours = enginetest::ExportedPicture(engine, 72);
  ASSERT_EQ(ours.Width(), 200);
  for (const TBitmap& theirs : {enginetest::Poppler(file, 1, 72), enginetest::Mutool(file, 1, 72)}) {
    ASSERT_EQ(theirs.Width(), ours.Width());
    ASSERT_EQ(theirs.Height(), ours.Height());
    EXPECT_LT(pigmoratest::DifferingShare(ours, theirs, 40), 0.01);
    EXPECT_LT(pigmoratest::DifferingShare(theirs, ours, 40), 0.01);
  }
}

// What a crafted page may cost, far above what these pages take and far
// below what they took when the declared sizes were believed (hundreds of
// megabytes resident, gigabytes allocated).
constexpr int64_t kMaxMiB = 200;
constexpr int64_t kMaxAllocatedMiB = 1024;

struct Case {
  const char* name;
  std::string pdf;
  bool pictureDrawn;  // the picture's quarter shows it
  int64_t maxMiB = kMaxMiB;
};

// A bi-level picture drawn small is never held at its full size (16000 x
// 16000 at one bit a pixel is 30.5 MiB).
constexpr int64_t kBelowFullBiLevel = 28;

// Page 1 of Pdf drawn at 72 dpi by a fresh engine: the picture, whether the
// engine says it was drawn whole, and its text (the printable characters).
struct TFirstPage {
  TBitmap page;
  int32_t whole = -1;
  std::string text;
};
TFirstPage FirstPageAt72(const std::string& Pdf) {
  TFirstPage drawn;
  TCorvanPDFLibrary1111 engine;
  TMemoryStream stream;
  stream.WriteString(Pdf);
  stream.SetPosition(0);
  EXPECT_EQ(engine.OpenDocumentStream(stream, u""), 1);
  drawn.page = enginetest::ExportedPicture(engine, 72);
  drawn.whole = engine.LastPageDrawnWhole();
  for (char16_t c : engine.ExtractPageText(8))
    if (c > ' ' && c < 0x80) drawn.text += static_cast<char>(c);
  return drawn;
}

TEST(EngineDecoderBudget, CraftedHeadersCostLittleAndWellFormedOnesDraw) {
  const std::string jpx = "/Filter /JPXDecode ";
  const std::string jpeg = "/Filter /DCTDecode /ColorSpace /DeviceGray /BitsPerComponent 8 ";
  const std::string jbig2 = "/Filter /JBIG2Decode /ColorSpace /DeviceGray /BitsPerComponent 1 ";
  const std::string ccitt =
      "/Filter /CCITTFaxDecode /ColorSpace /DeviceGray /BitsPerComponent 1 /Width 16000 /Height 16000 ";
  const std::string ccitt8 =
      "/Filter /CCITTFaxDecode /ColorSpace /DeviceGray /BitsPerComponent 8 /Width 16000 /Height 16000 ";
  const std::string small = "/Filter /CCITTFaxDecode /ColorSpace /DeviceGray /BitsPerComponent 1 /Width 64 /Height 64 ";
  const std::string ccittMask = "/Filter /CCITTFaxDecode /ImageMask true /Width 16000 /Height 16000 ";
  const std::vector<Case> cases = {
      // 65025 tiles of 63 x 63 over a canvas of 16000 x 16000, in 97 bytes.
      {"tiled canvas", ImagePage(jpx + "/Width 16000 /Height 16000", CodeStream(16000, 16000, 63, 63, 1)), false},
      {"three components in tiles",
       ImagePage(jpx + "/Width 15000 /Height 15000", CodeStream(15000, 15000, 100, 100, 3)), false},
      {"one tile of 16000 x 16000", ImagePage(jpx + "/Width 16000 /Height 16000", CodeStream(16000, 16000, 16000, 16000, 1)),
       false},
      {"JPEG 2000 of 64 x 64", ImagePage(jpx + "/Width 64 /Height 64", CodeStream(64, 64, 64, 64, 1)), true},
      {"JPEG of 16000 x 16000", ImagePage(jpeg + "/Width 16000 /Height 16000", Jpeg(16000, 16000, 64)), false},
      {"JPEG of 64 x 64", ImagePage(jpeg + "/Width 64 /Height 64", Jpeg(64, 64, 16)), true},
      {"JBIG2 page and region of 16000 x 16000",
       ImagePage(jbig2 + "/Width 16000 /Height 16000", Jbig2(16000, 16000, false, true, 900)), false},
      {"JBIG2 page of 16000 x 16000", ImagePage(jbig2 + "/Width 16000 /Height 16000", Jbig2(16000, 16000, false, false, 0)),
       false},
      {"JBIG2 black page of 16000 x 16000",
       ImagePage(jbig2 + "/Width 16000 /Height 16000", Jbig2(16000, 16000, true, false, 0)), true},
      {"JBIG2 of 64 x 64", ImagePage(jbig2 + "/Width 64 /Height 64", Jbig2(64, 64, true, false, 0)), true},
      {"CCITT Group 4 of 16000 x 16000", ImagePage(ccitt + "/DecodeParms << /K -1 /Columns 16000 >>", WhiteCcitt(-1, 16000, false)),
       false, kBelowFullBiLevel},
      {"CCITT Group 4 of 16000 x 16000, BlackIs1",
       ImagePage(ccitt + "/DecodeParms << /K -1 /Columns 16000 /BlackIs1 true >>", WhiteCcitt(-1, 16000, false)), true, kBelowFullBiLevel},
      {"CCITT Group 4 of 16000 x 16000 in aligned rows",
       ImagePage(ccitt + "/DecodeParms << /K -1 /Columns 16000 /EncodedByteAlign true >>", WhiteCcitt(-1, 16000, true)),
       false, kBelowFullBiLevel},
      {"CCITT Group 3 1-D of 16000 x 16000", ImagePage(ccitt + "/DecodeParms << /K 0 /Columns 16000 >>", WhiteCcitt(0, 16000, false)),
       false, kBelowFullBiLevel},
      {"CCITT Group 3 2-D of 16000 x 16000 in aligned rows",
       ImagePage(ccitt + "/DecodeParms << /K 4 /Columns 16000 /EncodedByteAlign true >>", WhiteCcitt(4, 16000, true)),
       false, kBelowFullBiLevel},
      // Eight bits per component: eight coded rows fill each row of bytes.
      {"CCITT of 16000 x 16000 at eight bits",
       ImagePage(ccitt8 + "/DecodeParms << /K -1 /Columns 16000 >>", WhiteCcitt(-1, 8 * 16000, false)), false},
      {"CCITT of 64 x 64", ImagePage(small + "/DecodeParms << /K -1 /Columns 64 /BlackIs1 true >>", WhiteCcitt(-1, 64, false)),
       true},
      // Stencil masks drawn small are made smaller as they are decoded.
      {"CCITT stencil of 16000 x 16000, BlackIs1",
       ImagePage(ccittMask + "/DecodeParms << /K -1 /Columns 16000 /BlackIs1 true >>", WhiteCcitt(-1, 16000, false)),
       true, kBelowFullBiLevel},
      {"CCITT stencil of 16000 x 16000, Decode [1 0]",
       ImagePage(ccittMask + "/Decode [1 0] /DecodeParms << /K -1 /Columns 16000 >>", WhiteCcitt(-1, 16000, false)),
       true, kBelowFullBiLevel},
      {"CCITT stencil of 16000 x 16000 painting nothing",
       ImagePage(ccittMask + "/DecodeParms << /K -1 /Columns 16000 >>", WhiteCcitt(-1, 16000, false)), false,
       kBelowFullBiLevel},
      {"stencil of 16000 x 16000 samples",
       ImagePage("/Filter /FlateDecode /ImageMask true /Width 16000 /Height 16000", EncodeFlateString(std::string(2000 * 16000, '\0'))),
       true, kBelowFullBiLevel},
      // The row is kept to the data it has: the text is still there.
      {"predictor row of 512 MB", PredictorPage("<< /Predictor 12 /Colors 536870913 /Columns 1 >>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCost cost = Cost(c.pdf);
    EXPECT_LT(cost.peakMiB, c.maxMiB);
    EXPECT_ALLOCATED_BELOW(cost, kMaxAllocatedMiB);
    if (c.pictureDrawn) {
      EXPECT_GT(cost.inked + cost.grey, 90 * 60);
    }
    // The page's text is read whatever became of its picture.
    EXPECT_EQ(cost.text, "Hello");
  }
}

// A grey picture of side x side samples as a binary PGM: four quadrants of
// different greys.
std::string QuadrantGreys(int side) {
  std::string pgm = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) pgm += static_cast<char>(y < side / 2 ? (x < side / 2 ? 40 : 110) : (x < side / 2 ? 180 : 240));
  return pgm;
}

// Valid pictures whose data is small for their size draw as both peers draw
// them: a flat picture of 6000 x 6000 samples coded arithmetically in a few
// hundred bytes, and a JPEG 2000 code stream of 3000 x 3000 samples in
// 32 x 32 tiles (8,836 of them).
TEST(EngineDecoderBudget, ValidPicturesOfLittleDataDrawLikeThePeers) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "big.pgm", QuadrantGreys(6000));
  const auto jpeg = testsupport::RunOracle({"cjpeg", "-arithmetic", "-grayscale", (dir / "big.pgm").string()});
  ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
  // Fewer bytes than Huffman codes could give a picture of this size.
  ASSERT_LT(jpeg.out.size(), 6000u * 6000u / 1024u);
  testsupport::WriteFileBytes(dir / "tiled.pgm", QuadrantGreys(3000));
  const auto jpx = testsupport::RunOracle({"opj_compress", "-i", (dir / "tiled.pgm").string(), "-o",
                                           (dir / "tiled.j2k").string(), "-t", "32,32"});
  ASSERT_EQ(jpx.exitCode, 0) << jpx.err;
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"arithmetic-coded JPEG of 6000 x 6000",
       ImagePage("/Filter /DCTDecode /ColorSpace /DeviceGray /BitsPerComponent 8 /Width 6000 /Height 6000", jpeg.out)},
      {"JPEG 2000 of 3000 x 3000 in 8836 tiles",
       ImagePage("/Filter /JPXDecode /Width 3000 /Height 3000", testsupport::ReadFileBytes(dir / "tiled.j2k"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDrawnLikeBothPeers(dir, c.pdf);
    EXPECT_EQ(Cost(c.pdf).text, "Hello");
  }
}

// A page of count pictures, each of its own object claiming
// 20000 x 20000 grey samples (zeros, black) in about 380 KB of Flate,
// drawn in a row of small squares from left to right, with a line of text.
std::string ManyHugePicturesPage(int count) {
  enginetest::TPieceDeflater deflater;
  deflater.AddRun('\0', size_t{20000} * 20000);
  const std::string data = deflater.Finish();
  std::string content, names;
  std::vector<std::string> objects = {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")};
  for (int i = 0; i < count; ++i) {
    names += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    content += "q 10 0 0 10 " + std::to_string(5 + 12 * i) + " 20 cm /Im" + std::to_string(i) + " Do Q ";
  }
  objects.push_back(Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] /Resources << /XObject << " + names +
                               ">> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> "
                               "/Contents 4 0 R >>"));
  objects.push_back(StreamObj(4, "", content + "BT /F1 24 Tf 30 150 Td (Hello) Tj ET"));
  for (int i = 0; i < count; ++i)
    objects.push_back(StreamObj(5 + i,
                                "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                "/Width 20000 /Height 20000 /Filter /FlateDecode",
                                data));
  return MakePdf(objects).bytes;
}

// Forty pictures of 400 million samples each: the samples decoded for the
// page stay within its budget and the picture begun within it (three
// pictures' worth, where all forty took minutes), those pictures and the
// text are drawn, the rest are left out and the page says it was not drawn
// whole.
TEST(EngineDecoderBudget, PageOfManyHugeSamplePicturesEndsWithinTheBudget) {
  const std::string pdf = ManyHugePicturesPage(40);
  const TFirstPage first = FirstPageAt72(pdf);
  const TBitmap& page = first.page;
  ASSERT_EQ(page.Width(), 500);
  EXPECT_EQ(first.whole, 0);
  EXPECT_EQ(first.text, "Hello");
  // The middle pixel of each picture's square: black where it was drawn.
  const auto drawn = [&page](int i) { return page.Pixel(10 + 12 * i, 175).rgbGreen < 64; };
  // The third is begun within the budget and finished; none after it is
  // begun.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(drawn(i)) << i;
  for (int i = 3; i < 40; ++i) EXPECT_FALSE(drawn(i)) << i;

  rendertest::PageRenderer drawnAgain(pdf);
  drawnAgain.Draw();
  const TPDFDecodeBudget& budget = drawnAgain.renderer.DecodeBudget();
  EXPECT_TRUE(budget.Spent());
  EXPECT_TRUE(drawnAgain.renderer.ContentIncomplete);
  EXPECT_EQ(budget.SamplesSpent(), 3 * int64_t{20000} * 20000);
  EXPECT_LE(budget.SamplesSpent(), TPDFDecodeBudget::kFloorSamples + int64_t{20000} * 20000);
}

// A page of four pictures of the same kind, one in each quarter, drawn in
// the order top left, top right, bottom left, bottom right.
std::string FourPicturePage(const std::string& imageDict, const std::string& data) {
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R /Im2 6 0 R "
             "/Im3 7 0 R /Im4 8 0 R >> >> /Contents 4 0 R >>"),
      StreamObj(4, "", "q 90 0 0 90 5 105 cm /Im1 Do Q q 90 0 0 90 105 105 cm /Im2 Do Q "
                       "q 90 0 0 90 5 5 cm /Im3 Do Q q 90 0 0 90 105 5 cm /Im4 Do Q")};
  for (int i = 5; i <= 8; ++i) objects.push_back(StreamObj(i, "/Type /XObject /Subtype /Image " + imageDict, data));
  return MakePdf(objects).bytes;
}

// Lowers the floors of the page's decoding budget for one test, so that a
// page of 200 x 200 pixels affords 64 samples and 1/64 tile a pixel:
// 2,560,000 samples and 625 tiles.
struct TLowBudget {
  TLowBudget() { TPDFDecodeBudget::FloorSamples = TPDFDecodeBudget::FloorTiles = 0; }
  ~TLowBudget() {
    TPDFDecodeBudget::FloorSamples = TPDFDecodeBudget::kFloorSamples;
    TPDFDecodeBudget::FloorTiles = TPDFDecodeBudget::kFloorTiles;
  }
};

// Four pictures of a million samples each (JPEG, JPEG 2000 in 16 tiles,
// CCITT, JBIG2, samples) on a page whose budget takes two and a half: the
// first two are drawn, the third stops part way (a picture of samples, begun
// within the budget, is finished) and the fourth is not begun; the page
// reports the spent budget, and the work done stays within it.
TEST(EngineDecoderBudget, PageBudgetDrawsTheFirstPicturesAndReportsTheRest) {
  REQUIRE_PROGRAM("opj_compress");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "square.pgm", QuadrantGreys(1000));
  const auto jpx = testsupport::RunOracle({"opj_compress", "-i", (dir / "square.pgm").string(), "-o",
                                           (dir / "square.j2k").string(), "-t", "250,250"});
  ASSERT_EQ(jpx.exitCode, 0) << jpx.err;
  const std::string grey = "/ColorSpace /DeviceGray /Width 1000 /Height 1000 ";
  const struct {
    const char* name;
    std::string pdf;
    int64_t tiles;  // paid for the pictures begun
    bool finished = false;  // the third picture, begun within the budget, is finished
  } cases[] = {
      {"JPEG", FourPicturePage(grey + "/BitsPerComponent 8 /Filter /DCTDecode", Jpeg(1000, 1000, 4000)), 0},
      {"JPEG 2000", FourPicturePage(grey + "/Filter /JPXDecode", testsupport::ReadFileBytes(dir / "square.j2k")), 48},
      {"CCITT",
       FourPicturePage(grey + "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1000 "
                              "/BlackIs1 true >>",
                       WhiteCcitt(-1, 1000, false)),
       0},
      {"JBIG2", FourPicturePage(grey + "/BitsPerComponent 1 /Filter /JBIG2Decode", Jbig2(1000, 1000, true, false, 0)),
       0},
      {"Flate samples",
       FourPicturePage(grey + "/BitsPerComponent 8 /Filter /FlateDecode", EncodeFlateString(std::string(1000000, '\x20'))),
       0, true},
      {"uncompressed samples", FourPicturePage(grey + "/BitsPerComponent 8", std::string(1000000, '\x20')), 0, true},
  };
  const TLowBudget low;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir scratch;
    const std::string file = enginetest::Put(scratch, "page.pdf", c.pdf);
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    const TBitmap page = enginetest::ExportedPicture(engine, 72);
    ASSERT_EQ(page.Width(), 200);
    // The page says it was not drawn whole, as for damaged content.
    EXPECT_EQ(engine.LastPageDrawnWhole(), 0);
    // The inked pixels in the middle of each quarter.
    const auto inked = [&page](int left, int top) {
      int count = 0;
      for (int y = top + 20; y < top + 70; ++y)
        for (int x = left + 20; x < left + 70; ++x) count += page.Pixel(x, y).rgbGreen < 192;
      return count;
    };
    EXPECT_GT(inked(5, 5), 1000);
    EXPECT_GT(inked(105, 5), 1000);
    if (c.finished) {
      EXPECT_GT(inked(5, 105), 1000);
    } else {
      EXPECT_EQ(inked(5, 105), 0);
    }
    EXPECT_EQ(inked(105, 105), 0);

    rendertest::PageRenderer drawn(c.pdf);
    drawn.Draw();
    EXPECT_EQ(drawn.renderer.MessageText, "Error rendering image");
    const TPDFDecodeBudget& budget = drawn.renderer.DecodeBudget();
    EXPECT_TRUE(budget.Spent());
    EXPECT_GE(budget.SamplesSpent(), 2000000);
    EXPECT_LE(budget.SamplesSpent(), c.finished ? 3000000 : 2560000);
    EXPECT_EQ(budget.TilesSpent(), c.tiles);
  }
}

// A page filled with a tiling pattern whose cell draws four pictures of a
// million samples: with the page's budget taking two and a half, the cell's
// last pictures are left out and the page says it was not drawn whole.
TEST(EngineDecoderBudget, PatternCellPicturesPastTheBudgetAreReported) {
  const std::string image = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /Width 1000 /Height 1000 "
                            "/BitsPerComponent 8 /Filter /FlateDecode";
  const std::string samples = EncodeFlateString(std::string(1000000, '\x20'));
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Pattern << /P1 5 0 R >> >> "
             "/Contents 4 0 R >>"),
      StreamObj(4, "", "/Pattern cs /P1 scn 0 0 200 200 re f"),
      StreamObj(5, "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] /XStep 200 "
                   "/YStep 200 /Resources << /XObject << /Im1 6 0 R /Im2 7 0 R /Im3 8 0 R /Im4 9 0 R >> >>",
                "q 90 0 0 90 5 105 cm /Im1 Do Q q 90 0 0 90 105 105 cm /Im2 Do Q "
                "q 90 0 0 90 5 5 cm /Im3 Do Q q 90 0 0 90 105 5 cm /Im4 Do Q")};
  for (int i = 6; i <= 9; ++i) objects.push_back(StreamObj(i, image, samples));
  const std::string pdf = MakePdf(objects).bytes;
  for (const bool low : {false, true}) {
    SCOPED_TRACE(low ? "budget of two and a half pictures" : "budget for all");
    if (low) TPDFDecodeBudget::FloorSamples = TPDFDecodeBudget::FloorTiles = 0;
    const TFirstPage drawn = FirstPageAt72(pdf);
    const TBitmap& page = drawn.page;
    TPDFDecodeBudget::FloorSamples = TPDFDecodeBudget::kFloorSamples;
    TPDFDecodeBudget::FloorTiles = TPDFDecodeBudget::kFloorTiles;
    ASSERT_EQ(page.Width(), 200);
    EXPECT_EQ(drawn.whole, low ? 0 : 1);
    // The first picture is drawn either way.
    EXPECT_LT(page.Pixel(50, 50).rgbGreen, 64);
    EXPECT_EQ(page.Pixel(150, 150).rgbGreen < 64, !low);
  }
}

// Rows of width x height samples of a stencil mask: the top half 0 bits
// (painted under the default Decode), the bottom half every other column.
std::string HalfStencilSamples(int width, int height) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  std::string rows;
  for (int y = 0; y < height; ++y) rows.append(rowBytes, y < height / 2 ? '\0' : '\x55');
  return rows;
}

// Rows of width x height samples of a stencil mask that looks like a
// scanned page of text: lines of words of fine strokes (bytes of 0x00,
// 0x81, 0x18 and 0x3c, chosen by a fixed formula) within margins that paint
// nothing.
std::string TextStencilSamples(int width, int height) {
  const size_t rowBytes = static_cast<size_t>(width) / 8;
  std::string rows, words(rowBytes, '\xff');
  uint32_t v = 7;
  const auto next = [&v](uint32_t n) { return ((v = v * 1103515245u + 12345u) >> 16 & 0x7fffu) % n; };
  for (int y = 0; y < height; ++y) {
    if (y % 24 == 0) {
      words.assign(rowBytes, '\xff');
      for (size_t x = 4; x + 4 < rowBytes;) {
        const size_t length = 2 + next(5);
        for (size_t i = x; i < std::min(x + length, rowBytes - 4); ++i)
          words[i] = static_cast<char>("\x00\x81\x18\x3c"[next(4)]);
        x += length + 1 + next(2);
      }
    }
    rows += y >= height / 10 && y < height - height / 10 && y % 24 < 16 ? words : std::string(rowBytes, '\xff');
  }
  return rows;
}

// A stencil mask drawn much smaller than its pixels paints its coverage in
// the fill colour, as both peers draw it; one drawn at its own size paints
// its pixels.
TEST(StencilsDrawnSmall, DrawLikeThePeers) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::string ccitt = "/Filter /CCITTFaxDecode /ImageMask true ";
  struct StencilCase {
    const char* name;
    std::string pdf;
  };
  const std::vector<StencilCase> cases = {
      {"CCITT of 16000 x 16000, BlackIs1, in red",
       ImagePage(ccitt + "/Width 16000 /Height 16000 /DecodeParms << /K -1 /Columns 16000 /BlackIs1 true >>",
                 WhiteCcitt(-1, 16000, false), "q 1 0 0 rg 100 0 0 100 50 20 cm /Im1 Do Q")},
      {"CCITT of 4000 x 4000, Decode [1 0]",
       ImagePage(ccitt + "/Width 4000 /Height 4000 /Decode [1 0] /DecodeParms << /K -1 /Columns 4000 >>",
                 WhiteCcitt(-1, 4000, false))},
      {"samples half painted and half at half coverage, turned, in blue",
       ImagePage("/Filter /FlateDecode /ImageMask true /Width 4000 /Height 4000",
                 EncodeFlateString(HalfStencilSamples(4000, 4000)),
                 "q 0 0 1 rg 86.6 50 -50 86.6 90 10 cm /Im1 Do Q")},
      {"text of 2000 x 2400 samples between whole pixels, in gray",
       ImagePage("/Filter /FlateDecode /ImageMask true /Width 2000 /Height 2400",
                 EncodeFlateString(TextStencilSamples(2000, 2400)),
                 "q 0.2 0.2 0.2 rg 95.3 0 0 114.4 50.4 20.3 cm /Im1 Do Q")},
      {"JBIG2 of 4000 x 4000 in green",
       ImagePage("/Filter /JBIG2Decode /ImageMask true /Width 4000 /Height 4000", Jbig2(4000, 4000, true, false, 0),
                 "q 0 0.6 0 rg 100 0 0 100 50 20 cm /Im1 Do Q")},
      {"samples of 64 x 64 at their own size",
       ImagePage("/ImageMask true /Width 64 /Height 64", HalfStencilSamples(64, 64), "q 64 0 0 64 50 20 cm /Im1 Do Q")},
      {"JBIG2 of 64 x 64 at its own size, in blue",
       ImagePage("/Filter /JBIG2Decode /ImageMask true /Width 64 /Height 64", Jbig2(64, 64, true, false, 0),
                 "q 0 0 1 rg 64 0 0 64 50 20 cm /Im1 Do Q")},
      {"JBIG2 of 64 x 64 at its own size painting nothing over red",
       ImagePage("/Filter /JBIG2Decode /ImageMask true /Width 64 /Height 64", Jbig2(64, 64, false, false, 0),
                 "1 0 0 rg 40 10 100 100 re f q 64 0 0 64 50 20 cm /Im1 Do Q")},
  };
  testsupport::ScratchDir dir;
  for (const StencilCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDrawnLikeBothPeers(dir, c.pdf);
  }
}

}  // namespace
