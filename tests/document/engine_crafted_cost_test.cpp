// Small crafted files whose structures ask for much work, through the engine
// interface: a stitching function of a million subfunctions draws as mutool
// draws it, a font program that inflates to a gibibyte is not read whole,
// a string of millions of glyphs is drawn as mutool draws it with little
// memory, and the inline images of a long content are found without reading
// what follows each.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>

#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"
#include "../graphics/pigmora_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;

namespace {

// A stitching function of a million subfunctions, all with the same bounds:
// only the first and the last subdomain hold any input (red to blue, then
// blue).
std::string StitchingFunctionOfAMillionSubfunctions() {
  constexpr int kFunctions = 1000000;
  std::string functions, bounds;
  functions.reserve(kFunctions * 6);
  bounds.reserve(kFunctions * 4);
  functions = "6 0 R ";
  for (int i = 1; i < kFunctions; ++i) functions += "7 0 R ";
  for (int i = 1; i < kFunctions; ++i) bounds += "0.5 ";
  return enginetest::OnePagePdf(
      "/Shading << /Sh1 5 0 R >>", "4 0 R",
      {StreamObj(4, "", "/Sh1 sh"),
       Obj(5,
           "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] /Function "
           "<< /FunctionType 3 /Domain [0 1] /Functions [" +
               functions + "] /Bounds [" + bounds + "] /Encode [0 1] >> >>"),
       Obj(6, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"),
       Obj(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >>")});
}

// A zlib stream of count zero bytes, made a mebibyte at a time.
std::string DeflatedZeros(size_t count) {
  enginetest::TPieceDeflater deflater;
  deflater.AddRun('\0', count);
  return deflater.Finish();
}

// A TrueType font whose program inflates through two Flate layers to a
// gibibyte of zeros, in a few kilobytes.
std::string FontProgramInflatingToAGibibyte() {
  const std::string program = EncodeFlateString(DeflatedZeros(size_t{1} << 30));
  EXPECT_LT(program.size(), 16384u);
  return enginetest::OnePagePdf(
      "/Font << /F1 5 0 R >>", "4 0 R",
      {StreamObj(4, "", "BT /F1 24 Tf 30 150 Td (Hello) Tj ET"),
       Obj(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Bomb /FontDescriptor 6 0 R >>"),
       Obj(6,
           "<< /Type /FontDescriptor /FontName /Bomb /Flags 32 /FontBBox [0 -200 1000 900] "
           "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"),
       StreamObj(7, "/Filter [/FlateDecode /FlateDecode]", program)});
}

// A string of four million escaped parentheses shown by one Tj: nearly all
// of its glyphs fall off the page.
std::string StringOfMillionsOfGlyphs() {
  constexpr size_t kGlyphs = 4000000;
  std::string content = "BT /F1 12 Tf 10 100 Td (";
  content.reserve(kGlyphs * 2 + 64);
  for (size_t i = 0; i < kGlyphs; ++i) content += "\\(";
  content += ") Tj ET";
  return enginetest::OnePagePdf(
      "/Font << /F1 5 0 R >>", "4 0 R",
      {StreamObj(4, "", content), Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")});
}

// Sixty-four small inline images, each after 256 KiB of comment lines, in
// one Flate content of 16 MiB.
std::string InlineImagesInALongContent() {
  constexpr int kImages = 64;
  const std::string line = "% " + std::string(61, 'x') + "\n";
  std::string filler;
  while (filler.size() < (size_t{256} << 10)) filler += line;
  std::string content;
  content.reserve(kImages * (filler.size() + 128));
  for (int i = 0; i < kImages; ++i) {
    content += filler;
    content += "q 20 0 0 20 " + std::to_string(10 + (i % 8) * 22) + " " + std::to_string(10 + (i / 8) * 22) +
               " cm BI /W 8 /H 8 /BPC 8 /CS /G ID ";
    // Samples from 0x80 up, so that no EI lies within them.
    for (int k = 0; k < 64; ++k) content += static_cast<char>(0x80 + ((k * 2 + i * 5) & 0x7F));
    content += " EI Q\n";
  }
  return enginetest::OnePagePdf("", "4 0 R", {StreamObj(4, "/Filter /FlateDecode", EncodeFlateString(content))});
}

// A crafted file, what drawing its page at 72 dpi (and reading its text,
// where text is given) may cost, and what it must show.
struct TCraftedCase {
  const char* name;
  std::string (*make)();
  bool held;                 // the most held at once rather than the peak resident
  int64_t peakMiB;           // bound of the peak
  int64_t allocatedMiB;      // bound of the bytes allocated in all
  double mutoolShare;        // the share of pixels that may differ from mutool's page; < 0: not compared
  const char* text;          // the page's text, where it is read
};

// Why each bound is what it is:
// - the stitching function is read and evaluated without going through the
//   million, and only the two subdomains are kept. The parsed arrays hold
//   most of it: a million references and a million numbers, each an object
//   of the store. A subfunction slot and a bound for each item, and the
//   function's text in the key of its stops, took 60 MiB more; objects of
//   twice the size, 200 MiB more.
// - the font program is not read past what any font program holds and,
//   being longer, is refused before it is kept; the text is drawn and read
//   with the stand-in. The gibibyte read whole took gigabytes; the 64 MiB a
//   font's stream may hold, kept and copied as a cut program, took over 400.
// - the glyphs of the long string are painted a batch at a time, never all
//   gathered (which held tens of bytes a glyph): the content alone is 8 MB;
//   gathering every glyph took 300 MiB.
// - the end of each inline image is looked for only as far as it lies, so
//   that the content is read a piece at a time as it is drawn (reading all
//   that followed the first image held the 16 MiB and allocated twice that).
const TCraftedCase kCases[] = {
    {"StitchingFunctionOfAMillionSubfunctions", StitchingFunctionOfAMillionSubfunctions, false, 304, 212, 0.02, ""},
    {"FontProgramInflatingToAGibibyte", FontProgramInflatingToAGibibyte, false, 192, 160, -1, "Hello"},
    {"StringOfMillionsOfGlyphs", StringOfMillionsOfGlyphs, false, 160, 128, 0.01, ""},
    {"InlineImagesInALongContent", InlineImagesInALongContent, true, 8, 16, 0.01, ""},
};

class EngineCraftedCost : public ::testing::TestWithParam<TCraftedCase> {};

TEST_P(EngineCraftedCost, DrawsAsPeersDoWithinItsBounds) {
  const TCraftedCase& c = GetParam();
  if (c.mutoolShare >= 0) {
    REQUIRE_PROGRAM("mutool");
  }
  testsupport::ScratchDir dir;
  const std::string file = enginetest::Put(dir, "crafted.pdf", c.make());
  TBitmap ours;
  std::string text;
  const auto work = [&] {
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    ours = enginetest::ExportedPicture(engine, 72);
    if (*c.text)
      for (char16_t ch : engine.ExtractPageText(8))
        if (ch > ' ' && ch < 0x80) text += static_cast<char>(ch);
  };
  const enginecost::TWorkCost cost = c.held ? enginecost::MeasureHeld(work) : enginecost::Measure(work);
  EXPECT_LT(cost.peakMiB, c.peakMiB);
  EXPECT_ALLOCATED_BELOW(cost, c.allocatedMiB);
  ASSERT_GT(ours.Width(), 0) << "the page was not drawn";
  if (*c.text) {
    EXPECT_EQ(text, c.text);
  }
  if (c.mutoolShare < 0) return;
  const TBitmap theirs = enginetest::Mutool(file, 1, 72);
  ASSERT_EQ(ours.Width(), theirs.Width());
  ASSERT_EQ(ours.Height(), theirs.Height());
  EXPECT_LT(pigmoratest::DifferingShare(ours, theirs, 40), c.mutoolShare);
}

INSTANTIATE_TEST_SUITE_P(Files, EngineCraftedCost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCraftedCase>& info) { return info.param.name; });

}  // namespace
