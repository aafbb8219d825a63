// Page content built to cost much, through the engine interface: content
// that inflates through two Flate layers to hundreds of megabytes of
// blanks, LZW data damaged after its first operators, a stream whose
// predictor rows cannot be made, and one string of millions of glyphs.
// Each is read a piece at a time (never held decoded whole) and drawn as
// the peers draw it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPageExport.h"
#include "Sanitizers.h"
#include "TestSupport.h"
#include "engine_cost.h"
#include "engine_drawn_page.h"
#include "engine_test_helpers.h"
#include "../graphics/pigmora_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;

namespace {

// A zlib stream of Prefix, Count bytes of Fill and Suffix, made a mebibyte
// at a time.
std::string DeflatedRun(const std::string& Prefix, char Fill, size_t Count, const std::string& Suffix) {
  enginetest::TPieceDeflater deflater;
  deflater.Add(Prefix);
  deflater.AddRun(Fill, Count);
  return deflater.Finish(Suffix);
}

// A page of 200 x 200 points with the standard font F1 and the given
// content streams (objects 5 on).
std::string PageWithStreams(const std::vector<std::pair<std::string, std::string>>& Streams) {
  std::string contents = "[";
  std::vector<std::string> objects = {Obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")};
  int number = 5;
  for (const auto& [entries, data] : Streams) {
    contents += std::to_string(number) + " 0 R ";
    objects.push_back(StreamObj(number++, entries, data));
  }
  return enginetest::OnePagePdf("/Font << /F1 4 0 R >>", contents + "]", objects);
}

using enginetest::DrawnPage;
using enginetest::TDrawn;

// The page's text as type 8 gives it, printable ASCII only.
std::string PageText(const std::string& file, enginecost::TWorkCost* cost) {
  std::string text;
  *cost = enginecost::Measure([&] {
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    for (char16_t c : engine.ExtractPageText(8))
      if (c > ' ' && c < 0x80) text += static_cast<char>(c);
  });
  return text;
}

void ExpectLike(const TBitmap& ours, const TBitmap& theirs, const char* peer) {
  ASSERT_EQ(ours.Width(), theirs.Width()) << peer;
  ASSERT_EQ(ours.Height(), theirs.Height()) << peer;
  EXPECT_LT(pigmoratest::DifferingShare(ours, theirs, 40), 0.01) << peer;
}

constexpr size_t kBlanks = size_t{256} << 20;

}  // namespace

// A content stream of some kilobytes inflating through two Flate layers to
// 256 MiB of blanks between its drawing and its text: it is read a piece at
// a time through both layers, drawn as mutool draws it and its text read,
// each in a few MiB (read whole, it took its size and more).
TEST(EngineHostileContent, BlanksThroughTwoFlateLayers) {
  REQUIRE_PROGRAM("mutool");
  const std::string inner = DeflatedRun("0 0 1 rg 20 20 60 60 re f ", ' ', kBlanks,
                                        " BT /F1 24 Tf 30 150 Td (Hello) Tj ET 1 0 0 rg 110 30 50 50 re f");
  const std::string stored = EncodeFlateString(inner);
  ASSERT_LT(stored.size(), 16384u);
  testsupport::ScratchDir dir;
  const std::string file =
      enginetest::Put(dir, "blanks.pdf", PageWithStreams({{"/Filter [/FlateDecode /FlateDecode]", stored}}));
  const TDrawn ours = DrawnPage(file);
  EXPECT_LT(ours.cost.peakMiB, 32);
  ExpectLike(ours.picture, enginetest::Mutool(file, 1, 72), "mutool");
  enginecost::TWorkCost cost;
  EXPECT_EQ(PageText(file, &cost), "Hello");
  EXPECT_LT(cost.peakMiB, 32);
}

// LZW data under Flate whose codes, after the first operators, go past the
// table and stay there for 256 MiB: the data ends at the first such code
// (taking each for the next free code made strings that grew without end,
// a gibibyte of them), what came before is drawn, and the page's next
// stream too.
TEST(EngineHostileContent, DamagedLZWUnderFlate) {
  REQUIRE_PROGRAM("pdftoppm");
  const std::string operators = "0 0 1 rg 20 20 60 60 re f ";
  std::string codes;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    acc = (acc << 9) | code;
    bits += 9;
    while (bits >= 8) {
      codes.push_back(static_cast<char>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  put(256);
  for (unsigned char c : operators) put(c);
  put(511);
  if (bits > 0) codes.push_back(static_cast<char>((acc << (8 - bits)) | ((1u << (8 - bits)) - 1)));
  const std::string damaged = DeflatedRun(codes, '\xFF', kBlanks, "");
  const std::string after = "1 0 0 rg 110 30 50 50 re f";
  testsupport::ScratchDir dir;
  const std::string file = enginetest::Put(
      dir, "lzw.pdf", PageWithStreams({{"/Filter [/FlateDecode /LZWDecode]", damaged}, {"", after}}));
  const TDrawn ours = DrawnPage(file);
  EXPECT_LT(ours.cost.peakMiB, 32);
  // What the stream drew before its damage is there; pdftoppm leaves the
  // damaged stream out and draws the next, as the page does without it.
  const std::string alone = enginetest::Put(dir, "alone.pdf", PageWithStreams({{"", operators}, {"", after}}));
  ExpectLike(ours.picture, enginetest::Poppler(alone, 1, 72), "pdftoppm");
}

// A content stream whose predictor rows are too long to make ends itself:
// the page's next stream is drawn, as both peers draw it.
TEST(EngineHostileContent, StreamThatCannotBeDecodedEndsItself) {
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("pdftoppm");
  testsupport::ScratchDir dir;
  const std::string pdf = PageWithStreams(
      {{"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2000000000 >>",
        EncodeFlateString(std::string(1, '\0') + "1 0 0 rg 0 0 50 50 re f")},
       {"/Filter /FlateDecode", EncodeFlateString("0 0 1 rg 20 20 100 100 re f")}});
  const std::string path = enginetest::Put(dir, "rows.pdf", pdf);
  const TDrawn ours = DrawnPage(path);
  // mutool leaves the stream out as we do; pdftoppm draws its bytes with
  // the predictor passed over. Both draw the next stream.
  ExpectLike(ours.picture, enginetest::Mutool(path, 1, 72), "mutool");
  const TBitmap poppler = enginetest::Poppler(path, 1, 72);
  ASSERT_EQ(poppler.Width(), ours.picture.Width());
  EXPECT_EQ(pigmoratest::At(poppler, 70, 130), (pigmoratest::RGB{0, 0, 255}));
  EXPECT_EQ(pigmoratest::At(ours.picture, 70, 130), (pigmoratest::RGB{0, 0, 255}));
}

// One string of eight million glyphs, written as 32 MB of octal escapes,
// shown by one Tj between words on the page: all but the first few hundred
// lie off the page, and those past the range glyphs are drawn in are
// passed over rather than each drawn as an outline (which took minutes);
// the string is held once as a token taken onto the operand stack, not
// copied at each step. The page is drawn as mutool draws it. Its text
// keeps only the glyphs on the page (every glyph kept took seconds and
// hundreds of megabytes), and the pen still runs over those left out: the
// adjustment of a TJ after it brings it back to where the string began,
// for the word shown after it.
TEST(EngineHostileContent, StringOfMillionsOfEscapedGlyphs) {
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("pdftotext");
  constexpr size_t kGlyphs = size_t{8} << 20;
  // Helvetica's A is 667 units wide: the adjustment undoes the string's run.
  const std::string back = std::to_string(kGlyphs * 667);
  const std::string pdf = [&] {
    const std::string escapes = [] {
      std::string block;
      for (int i = 0; i < 4096; ++i) block += "\\101";
      return block;
    }();
    std::string content = "BT /F1 12 Tf 10 150 Td (Before) Tj ET BT /F1 12 Tf 10 100 Td (";
    content.reserve(kGlyphs * 4 + 128);
    for (size_t i = 0; i < kGlyphs / 4096; ++i) content += escapes;
    content += ") Tj [" + back + "] TJ -40 Ts (After) Tj ET";
    return PageWithStreams({{"/Filter /FlateDecode", EncodeFlateString(content)}});
  }();
  testsupport::ScratchDir dir;
  const std::string file = enginetest::Put(dir, "escapes.pdf", pdf);
  const TDrawn ours = DrawnPage(file);
  // The string is 32 MB as written and 8 MB as shown; holding it three
  // times over, as the window, the token and the operand, took over 100
  // resident. Under the address sanitizer the figure is the bytes held at
  // once, every block counted whole however little of it is touched: some
  // 130 there, under the 200 a hostile page may cost.
#if defined(CORVAN_ADDRESS_SANITIZER)
  EXPECT_LT(ours.cost.peakMiB, 160);
#else
  EXPECT_LT(ours.cost.peakMiB, 72);
#endif
  ExpectLike(ours.picture, enginetest::Mutool(file, 1, 72), "mutool");

  enginecost::TWorkCost cost;
  const std::string text = PageText(file, &cost);
  // Reading the 32 MB content takes its share; every glyph kept for the
  // text took over 250.
  EXPECT_LT(cost.peakMiB, 128);
  const auto peer = testsupport::RunOracle({"pdftotext", "-q", file, "-"}, {}, 120);
  ASSERT_EQ(peer.exitCode, 0);
  std::string theirs;
  for (char c : peer.out)
    if (c > ' ' && c < 0x7F) theirs += c;
  // The words before and after the string, and the As of it on the page.
  ASSERT_EQ(theirs.substr(0, 6), "Before");
  ASSERT_EQ(theirs.substr(theirs.size() - 5), "After");
  EXPECT_EQ(text, theirs);
}
