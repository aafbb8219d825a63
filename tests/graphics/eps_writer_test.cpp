/*
 * Tests for the EPS writer, each building a TPDFEPSExport and comparing the text lines it produces
 * with exact expected lines. BeginDocument writes a fixed header and prolog of kHeaderLines lines,
 * the write operations append after it, and EndDocument appends the end marker and fills in any
 * custom colour comments. BodyLines, AllLines and Find read back the writer's Lines list.
 * DecodedStream finds an image stream's definition line and reverses the encoding of the data line
 * just before it. Most tests follow the order BeginDocument, operations, optional EndDocument, and
 * then slice the output at kHeaderLines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CorvanPDFLibraryAscii85.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFlate.h"
#include "Graphics.h"

namespace {

// Lines written after the document header.
std::vector<std::string> BodyLines(const TPDFEPSExport& eps, int32_t from) {
  std::vector<std::string> out;
  // When from is at or past the count the loop never runs, so a test that expects nothing after
  // the header compares against an empty vector.
  for (int32_t i = from; i < eps.Lines.GetCount(); ++i) out.push_back(eps.Lines.GetString(i));
  return out;
}

// Starting at 0 returns every line, header included.
std::vector<std::string> AllLines(const TPDFEPSExport& eps) { return BodyLines(eps, 0); }

// Returns the index of the first line that matches exactly, or -1; callers test the result with >=
// 0, or with < 1 where the line before it is also needed.
int32_t Find(const TPDFEPSExport& eps, const std::string& line) {
  for (int32_t i = 0; i < eps.Lines.GetCount(); ++i)
    if (eps.Lines.GetString(i) == line) return i;
  return -1;
}

constexpr int32_t kHeaderLines = 27;

TEST(EPSWriterTest, HeaderAndProlog) {
  TPDFEPSExport eps;
  // This line is written before BeginDocument and is not among the 27 counted afterwards, so
  // BeginDocument starts the list afresh instead of appending to it.
  eps.AddLine("left over");
  eps.BeginDocument(0, 0, 612, 792);
  ASSERT_EQ(eps.Lines.GetCount(), kHeaderLines);
  const auto lines = AllLines(eps);
  EXPECT_EQ(lines[0], "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_EQ(lines[1], "%%BoundingBox: 0 0 612 792");
  EXPECT_EQ(lines[2], "%%Creator: (Orvel PDF Library DVer)");
  EXPECT_EQ(lines[3], "%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
  EXPECT_EQ(lines[4], "%%EndComments");
  EXPECT_EQ(lines[5], "%%CorvanPDFLibrary-Start");
  EXPECT_EQ(lines[6], "/c { curveto } def");
  EXPECT_EQ(lines[23], "/W* { eoclip } def");
  // rfind with position 0 only matches at the start, so these two checks test a prefix and leave
  // the rest of each line free.
  EXPECT_EQ(lines[24].rfind("/findcmykcustomcolor where", 0), 0u);
  EXPECT_EQ(lines[25].rfind("/setcustomcolor where", 0), 0u);
  EXPECT_EQ(lines[26], "%%CorvanPDFLibrary-End");
  eps.EndDocument();
  // EndDocument adds exactly one line, the end marker, after the prolog.
  EXPECT_EQ(eps.Lines.GetCount(), kHeaderLines + 1);
  EXPECT_EQ(eps.Lines.GetString(kHeaderLines), "%%EOF");

  TMemoryStream out;
  eps.SaveToStream(out);
  // Each saved line ends in CR LF: the 23 characters of the first line plus 2 make 25.
  EXPECT_EQ(out.DataString().substr(0, 25), "%!PS-Adobe-3.0 EPSF-3.0\r\n");
  EXPECT_EQ(out.DataString().substr(out.DataString().size() - 7), "%%EOF\r\n");
  // Saving again into the same stream appends a second copy, so the data has even length and its
  // two halves are equal.
  eps.SaveToStream(out);
  EXPECT_EQ(out.DataString().size() % 2, 0u);
  EXPECT_EQ(out.DataString().substr(0, out.DataString().size() / 2), out.DataString().substr(out.DataString().size() / 2));
}

TEST(EPSWriterTest, BoundingBoxRoundsHalvesToEven) {
  TPDFEPSExport eps;
  // Each corner is rounded to the nearest whole number with halves going to the even one: 0.5
  // gives 0, 1.5 gives 2, 611.5 gives 612, and 792.49 gives 792.
  eps.BeginDocument(0.5, 1.5, 611.5, 792.49);
  EXPECT_EQ(eps.Lines.GetString(1), "%%BoundingBox: 0 2 612 792");
}

TEST(EPSWriterTest, OperationsWriteExactLines) {
  struct Case {
    const char* name;
    std::function<void(TPDFEPSExport&)> call;
    std::vector<std::string> lines;
  };
  // Numbers keep at most four decimals and drop trailing zeros: 123.45678 becomes 123.4568 and
  // 0.00004 becomes 0. The V form writes cp in place of the first control point, and the Y form
  // repeats the end point as the second control point.
  const std::vector<Case> cases = {
      {"moveto", [](auto& e) { e.WriteMoveTo(123.45678, -1.25); }, {"123.4568 -1.25 m"}},
      {"lineto tiny", [](auto& e) { e.WriteLineTo(0.00004, 2.5); }, {"0 2.5 l"}},
      {"curveto", [](auto& e) { e.WriteCurveTo(1, 2, 3, 4, 5, 6); }, {"1 2 3 4 5 6 c"}},
      {"curveto v", [](auto& e) { e.WriteCurveToV(3, 4, 5, 6); }, {"cp 3 4 5 6 c"}},
      {"curveto y", [](auto& e) { e.WriteCurveToY(1, 2, 5, 6); }, {"1 2 5 6 5 6 c"}},
      {"close new fill stroke clip",
       [](auto& e) {
         e.WriteClosePath();
         e.WriteNewPath();
         e.WriteFill(false);
         e.WriteFill(true);
         e.WriteStroke();
         e.WriteClip(false);
         e.WriteClip(true);
       },
       {"h", "n", "f", "f*", "s", "W", "W*"}},
      {"identity concat", [](auto& e) { e.WriteConcatMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0}); }, {"[ 1 0 0 1 0 0 ] cm"}},
      {"line widths",
       [](auto& e) {
         e.WriteLineWidth(1000);
         e.WriteLineWidth(1000.5);
         e.WriteLineWidth(0.25);
       },
       {"1000 w", "1 w", "0.25 w"}},
      {"cap join miter",
       [](auto& e) {
         e.WriteLineCap(2);
         e.WriteLineJoin(1);
         e.WriteMiterLimit(10);
       },
       {"2 J", "1 j", "10 M"}},
      {"quadratic through the slots",
       [](auto& e) {
         // MoveTo and QuadCurveTo track the current point and raise the quadratic to a cubic:
         // control points are start + 2/3 (control - start) and end + 2/3 (control - end), so
         // (0,0), (3,3), (6,0) give (2,2) and (4,2).
         e.MoveTo(0, 0);
         e.QuadCurveTo(3, 3, 6, 0);
       },
       {"0 0 m", "2 2 4 2 6 0 c"}},
      {"close keeps the current point",
       [](auto& e) {
         e.MoveTo(1, 1);
         e.LineTo(5, 1);
         // After ClosePath the current point stays at (5,1), so the quadratic with control (5,4)
         // to (5,7) gives control points (5,3) and (5,5).
         e.ClosePath();
         e.QuadCurveTo(5, 4, 5, 7);
       },
       {"1 1 m", "5 1 l", "h", "5 3 5 5 5 7 c"}},
      {"slots paint", [](auto& e) {
         e.NewPath();
         e.Fill();
         e.Stroke();
         // FillAndStroke writes its fill and its stroke as two lines, f then s.
         e.FillAndStroke();
       },
       {"n", "f", "s", "f", "s"}},
  };
  // Each case gets a fresh writer with its own header, so a colour or current point left by one
  // case never reaches the next.
  for (const Case& c : cases) {
    TPDFEPSExport eps;
    eps.BeginDocument(0, 0, 10, 10);
    c.call(eps);
    EXPECT_EQ(BodyLines(eps, kHeaderLines), c.lines) << c.name;
  }
}

TEST(EPSWriterTest, WritingOperationsLeaveTheCurrentPoint) {
  TPDFEPSExport eps;
  // MoveTo sets CurrentX and CurrentY; the Write forms only emit text, so the point stays at
  // (2,3). No BeginDocument call is needed for this.
  eps.MoveTo(2, 3);
  eps.WriteLineTo(100, 100);
  eps.WriteCurveTo(1, 1, 1, 1, 50, 50);
  EXPECT_EQ(eps.CurrentX, 2);
  EXPECT_EQ(eps.CurrentY, 3);
}

TEST(EPSWriterTest, ColourCommandsAreSuppressedOnlyWhileInEffect) {
  struct Case {
    const char* name;
    std::function<void(TPDFEPSExport&)> call;
    std::vector<std::string> lines;
  };
  // The writer remembers the colour command in effect and skips a command equal to it. q saves
  // that colour and Q restores it, so A after the Q is skipped; a Q with nothing saved is still
  // written and leaves A in effect.
  const std::vector<Case> cases = {
      // The first colour is written whatever it is: pure green included.
      {"first green", [](auto& e) { e.WriteColor("0 1 0 setrgbcolor"); }, {"0 1 0 setrgbcolor"}},
      {"repeat",
       [](auto& e) {
         e.WriteColor("0.5 setgray");
         e.WriteColor("0.5 setgray");
       },
       {"0.5 setgray"}},
      {"restore brings back the saved colour",
       [](auto& e) {
         e.WriteColor("A");
         e.WriteSaveState();
         e.WriteColor("B");
         e.WriteRestoreState();
         e.WriteColor("A");
       },
       {"A", "q", "B", "Q"}},
      {"restore without save",
       [](auto& e) {
         e.WriteColor("A");
         e.WriteRestoreState();
         e.WriteColor("A");
       },
       {"A", "Q"}},
  };
  for (const Case& c : cases) {
    TPDFEPSExport eps;
    eps.BeginDocument(0, 0, 10, 10);
    c.call(eps);
    EXPECT_EQ(BodyLines(eps, kHeaderLines), c.lines) << c.name;
  }
}

TEST(EPSWriterTest, ImageResetsTheColourInEffect) {
  TPDFEPSExport eps;
  eps.BeginDocument(0, 0, 10, 10);
  eps.WriteColor("1 0 0 setrgbcolor");
  TBitmap bitmap(1, 1, TPixelFormat::pf24bit);
  // After WriteImage no colour is remembered, so the same red command is written again and is the
  // only line added.
  eps.WriteImage(bitmap, nullptr, "1.0.R", false);
  const int32_t before = eps.Lines.GetCount();
  eps.WriteColor("1 0 0 setrgbcolor");
  ASSERT_EQ(eps.Lines.GetCount(), before + 1);
  EXPECT_EQ(eps.Lines.GetString(before), "1 0 0 setrgbcolor");
}

TEST(EPSWriterTest, CustomColoursInTheHeader) {
  TPDFEPSExport eps;
  eps.BeginDocument(0, 0, 10, 10);
  const std::string b1 = "0 0.5 1 0 (B) findcmykcustomcolor 0.25 setcustomcolor";
  const std::string b2 = "0 0.5 1 0 (B) findcmykcustomcolor 0.5 setcustomcolor";
  const std::string a = "1 0 0 0 (A) findcmykcustomcolor 1 setcustomcolor";
  // b1, a, b1, b2 are four written commands but the list holds 3 entries: the exact repeat of b1
  // is not added again, while b2, which differs only in its tint, is added even though it names
  // the same colour.
  eps.WriteColor(b1);
  eps.WriteColor(a);
  eps.WriteColor(b1);
  eps.WriteColor(b2);
  eps.WriteColor("0.5 setgray");
  EXPECT_EQ(eps.CustomColors.GetCount(), 3);
  // EndDocument inserts the custom colour comments before the end of comments: the first name or
  // CMYK entry follows the keyword and each later one goes on a continuation line, in the order
  // recorded and without merging the two entries named B.
  eps.EndDocument();
  const auto lines = AllLines(eps);
  const std::vector<std::string> header(lines.begin() + 3, lines.begin() + 11);
  EXPECT_EQ(header, (std::vector<std::string>{"%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)",
                                              "%%DocumentCustomColors: (B)", "%%+ (A)", "%%+ (B)",
                                              "%%CMYKCustomColor: 0 0.5 1 0 (B)", "%%+ 1 0 0 0 (A)",
                                              "%%+ 0 0.5 1 0 (B)", "%%EndComments"}));
  EXPECT_EQ(lines.back(), "%%EOF");
}

TEST(EPSWriterTest, EndDocumentWithoutHeaderOnlyEnds) {
  TPDFEPSExport eps;
  eps.WriteColor("0 0 0 0 (A) findcmykcustomcolor 1 setcustomcolor");
  // Without BeginDocument there is no header to extend, so EndDocument only appends the end marker
  // and the recorded custom colour appears nowhere else.
  eps.EndDocument();
  EXPECT_EQ(AllLines(eps), (std::vector<std::string>{"0 0 0 0 (A) findcmykcustomcolor 1 setcustomcolor", "%%EOF"}));
}

TEST(EPSWriterTest, CustomColourCommandsAreMadeSafe) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Plain commands pass through. Several tints collapse to one full tint. In the name, a raw
  // parenthesis or backslash gets a backslash, escape pairs already present are kept as they are,
  // and CR and LF become the octal escapes 015 and 012.
  const Case cases[] = {
      {"0.5 setgray", "0.5 setgray"},
      {"0 0.5 1 0 (Spot) findcmykcustomcolor 0.25 setcustomcolor",
       "0 0.5 1 0 (Spot) findcmykcustomcolor 0.25 setcustomcolor"},
      // Several tints of a DeviceN colour: its CMYK values already hold the
      // colour, so one full tint follows.
      {"0.1 0.2 0.3 0 ([A,B]) findcmykcustomcolor 0.5 0.25 setcustomcolor",
       "0.1 0.2 0.3 0 ([A,B]) findcmykcustomcolor 1 setcustomcolor"},
      // A raw name that would end the string is escaped ...
      {"0 0 0 1 (Evil) pop (x) findcmykcustomcolor 1 setcustomcolor",
       "0 0 0 1 (Evil\\) pop \\(x) findcmykcustomcolor 1 setcustomcolor"},
      {"0 0 0 1 (back\\) findcmykcustomcolor 1 setcustomcolor",
       "0 0 0 1 (back\\\\) findcmykcustomcolor 1 setcustomcolor"},
      // ... one escaped already keeps its escapes, and line ends never reach
      // a header comment.
      {"0 0 0 1 (a\\(b\\)) findcmykcustomcolor 1 setcustomcolor",
       "0 0 0 1 (a\\(b\\)) findcmykcustomcolor 1 setcustomcolor"},
      {"0 0 0 1 (two\r\nlines) findcmykcustomcolor 1 setcustomcolor",
       "0 0 0 1 (two\\015\\012lines) findcmykcustomcolor 1 setcustomcolor"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPDFEPSExport::NormaliseCustomColor(c.in), c.out) << c.in;

  TPDFEPSExport eps;
  eps.BeginDocument(0, 0, 10, 10);
  eps.WriteColor("0 0 0 1 (Evil) pop (x) findcmykcustomcolor 1 setcustomcolor");
  eps.EndDocument();
  // The header comments carry the escaped name, so the parenthesised name ends at the same place
  // as in the command.
  EXPECT_GE(Find(eps, "%%DocumentCustomColors: (Evil\\) pop \\(x)"), 0);
  EXPECT_GE(Find(eps, "%%CMYKCustomColor: 0 0 0 1 (Evil\\) pop \\(x)"), 0);
}

// The decoded sample bytes of the image data written after Stem.
std::string DecodedStream(const TPDFEPSExport& eps, const std::string& stem) {
  // The encoded data sits on the line just before the definition, so a match at index 0 has no
  // data line; the marker returned then differs from every expected sample string.
  const int32_t at = Find(eps, stem);
  if (at < 1) return "<missing>";
  // The filters in the PostScript run ASCII85 first and Flate second, so decoding follows the same
  // order.
  return DecodeFlateString(DecodeASCII85(eps.Lines.GetString(at - 1)));
}

TEST(EPSWriterTest, ImageSamplesAndDictionaries) {
  struct Case {
    const char* name;
    TPixelFormat format;
    int32_t w, h;
    std::function<void(TBitmap&)> fill;
    bool stencil;
    std::string samples;
    std::string colorSpace, bits, decode;
  };
  const std::vector<Case> cases = {
      {"24 bits", TPixelFormat::pf24bit, 1, 1, [](TBitmap& b) {
         // The stored pixel bytes 1, 2, 3 come out as 3, 2, 1: each 24-bit pixel's bytes are
         // reversed into RGB order.
         b.ScanLine(0)[0] = 1, b.ScanLine(0)[1] = 2, b.ScanLine(0)[2] = 3;
       },
       false, std::string("\3\2\1", 3), "/DeviceRGB setcolorspace", "/BitsPerComponent 8 def",
       "/Decode [ 0 1 0 1 0 1 ] def"},
      {"1 bit stencil", TPixelFormat::pf1bit, 9, 2, [](TBitmap& b) {
         // Nine 1-bit pixels fill two bytes per row, so two rows give four bytes. A stencil gets
         // Decode [0 1], while the plain 1-bit image in the next case gets [1 0].
         b.ScanLine(0)[0] = char(0xA5), b.ScanLine(0)[1] = char(0x80), b.ScanLine(1)[0] = 0x0F;
       },
       true, std::string("\xA5\x80\x0F\x00", 4), "/DeviceGray setcolorspace", "/BitsPerComponent 1 def",
       "/Decode [ 0 1 ] def"},
      {"1 bit image", TPixelFormat::pf1bit, 9, 1, [](TBitmap&) {}, false, std::string(2, '\0'),
       "/DeviceGray setcolorspace", "/BitsPerComponent 1 def", "/Decode [ 1 0 ] def"},
      {"8 bits grey", TPixelFormat::pf8bit, 3, 1, [](TBitmap& b) {
         // Greyscale bytes pass through unchanged as one 8-bit component each.
         b.ScanLine(0)[0] = 0, b.ScanLine(0)[1] = 128, b.ScanLine(0)[2] = 255;
       },
       false, std::string("\0\x80\xFF", 3), "/DeviceGray setcolorspace", "/BitsPerComponent 8 def",
       "/Decode [ 0 1 ] def"},
      {"8 bits with a colour palette", TPixelFormat::pf8bit, 2, 1, [](TBitmap& b) {
         std::vector<TRGBQuad> palette(256);
         palette[0] = {0, 0, 255, 0};  // red
         palette[1] = {255, 0, 0, 0};  // blue
         // An 8-bit bitmap with a colour palette is expanded to three bytes per pixel in
         // DeviceRGB, each pixel taking its palette entry; pixel 1 uses index 1.
         b.SetPalette(palette);
         b.ScanLine(0)[0] = 1;
       },
       false, std::string("\0\0\xFF\xFF\0\0", 6), "/DeviceRGB setcolorspace", "/BitsPerComponent 8 def",
       "/Decode [ 0 1 0 1 0 1 ] def"},
      {"32 bits", TPixelFormat::pf32bit, 1, 1, [](TBitmap& b) {
         // A 32-bit pixel's four bytes are written unchanged as CMYK components.
         b.ScanLine(0)[0] = 10, b.ScanLine(0)[1] = 20, b.ScanLine(0)[2] = 30, b.ScanLine(0)[3] = 40;
       },
       false, std::string("\x0A\x14\x1E\x28", 4), "/DeviceCMYK setcolorspace", "/BitsPerComponent 8 def",
       "/Decode [ 0 1 0 1 0 1 0 1 ] def"},
  };
  for (const Case& c : cases) {
    TBitmap bitmap(c.w, c.h, c.format);
    c.fill(bitmap);
    TPDFEPSExport eps;
    eps.BeginDocument(0, 0, 10, 10);
    // The stem names the PostScript stream and dictionary by suffix, as in datastreamfor12.0.R.
    eps.WriteImage(bitmap, nullptr, "12.0.R", c.stencil);
    EXPECT_EQ(DecodedStream(eps, "/datastreamfor12.0.R exch def"), c.samples) << c.name;
    const std::string w = std::to_string(c.w), h = std::to_string(c.h);
    const auto body = BodyLines(eps, kHeaderLines);
    // Three lines define the filtered data stream, one sets the colour space, and fourteen build
    // and paint the image dictionary.
    ASSERT_EQ(body.size(), 18u) << c.name;
    // body[2] holds the encoded data, so it is taken as it is here and checked through
    // DecodedStream and its closing ~> instead.
    const std::vector<std::string> expected = {
        "currentfile /ASCII85Decode filter /FlateDecode filter",
        "/ReusableStreamDecode filter",
        body[2],
        "/datastreamfor12.0.R exch def",
        c.colorSpace,
        "/ImageDataDictionaryfor12.0.R 8 dict def",
        "ImageDataDictionaryfor12.0.R begin",
        "/ImageType 1 def",
        "/Width " + w + " def",
        "/Height " + h + " def",
        c.bits,
        "/DataSource datastreamfor12.0.R def",
        "/MultipleDataSources false def",
        "/ImageMatrix [ " + w + " 0 0 -" + h + " 0 " + h + " ] def",
        c.decode,
        "end",
        "datastreamfor12.0.R resetfile",
        "ImageDataDictionaryfor12.0.R image",
    };
    EXPECT_EQ(body, expected) << c.name;
    EXPECT_EQ(body[2].substr(body[2].size() - 2), "~>") << c.name;
  }
}

TEST(EPSWriterTest, MaskIsEnlargedDitheredAndPacked) {
  // The mask starts at 8 bits and the writer converts it in place to 24 bits, so the caller's mask
  // is changed.
  TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
  TBitmap mask(3, 2, TPixelFormat::pf8bit);  // converted in place
  mask.ScanLine(0)[0] = 255;                 // white: painted
  mask.ScanLine(1)[2] = 255;
  TPDFEPSExport eps;
  eps.BeginDocument(0, 0, 10, 10);
  eps.WriteImage(bitmap, &mask, "Inline7", false);
  EXPECT_EQ(mask.PixelFormat(), TPixelFormat::pf24bit);
  // 6 x 4 pixels, one byte per row, bit 1 where white.
  EXPECT_EQ(DecodedStream(eps, "/maskstreamforInline7 exch def"), std::string("\xC0\xC0\x0C\x0C", 4));
  // The enlarged mask keeps its own matrix at 6 x 4 while the image keeps 3 x 2; both map to the
  // unit square, so the mask still covers the whole image.
  EXPECT_GE(Find(eps, "/ImageMatrix [ 6 0 0 -4 0 4 ] def"), 0);
  EXPECT_GE(Find(eps, "/ImageMatrix [ 3 0 0 -2 0 2 ] def"), 0);
  const auto body = BodyLines(eps, kHeaderLines);
  ASSERT_GE(body.size(), 21u);
  // The last 21 lines build the mask dictionary, the type 3 masked image dictionary pairing it
  // with the data dictionary, reset both streams, and paint.
  const std::vector<std::string> tail(body.end() - 21, body.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "/ImageMaskDictionaryforInline7 8 dict def", "ImageMaskDictionaryforInline7 begin",
                      "/ImageType 1 def", "/Width 6 def", "/Height 4 def", "/BitsPerComponent 1 def",
                      "/DataSource maskstreamforInline7 def", "/MultipleDataSources false def",
                      "/ImageMatrix [ 6 0 0 -4 0 4 ] def", "/Decode [ 1 0 ] def", "end",
                      "/MaskedImageDictionaryforInline7 7 dict def", "MaskedImageDictionaryforInline7 begin",
                      "/ImageType 3 def", "/InterleaveType 3 def", "/MaskDict ImageMaskDictionaryforInline7 def",
                      "/DataDict ImageDataDictionaryforInline7 def", "end", "maskstreamforInline7 resetfile",
                      "datastreamforInline7 resetfile", "MaskedImageDictionaryforInline7 image"}));
  // The mask stream comes first: its filter lines, its data at body[2], then its definition at
  // body[3].
  EXPECT_EQ(body[0], "currentfile /ASCII85Decode filter /FlateDecode filter");
  EXPECT_EQ(body[3], "/maskstreamforInline7 exch def");
}

}  // namespace
