// Page export through the engine interface: every file format read back by
// an independent tool and compared with pdftoppm's picture of the same
// page, file names from templates, page ranges and the selected page.
#include <gtest/gtest.h>

#include <filesystem>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

using enginetest::Exported;
using enginetest::ManyPagePdf;
using enginetest::PageRGB;
using enginetest::Put;
using enginetest::Wide;
using pigmoratest::At;
using pigmoratest::Near;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

// Opens a document held in memory rather than in a file. The position goes back to 0 after
// writing, so the engine reads from the first byte. The engine's own result is returned, and the
// tests expect 1 for success.
int32_t OpenBytes(TOrvelPDF& engine, const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  return engine.OpenDocumentStream(stream, u"");
}

// Reads a little-endian 32-bit number starting at offset at; the caller must make sure at + 3 is
// inside s. The top byte is widened to uint32_t before its shift of 24, so a byte of 0x80 or more
// is not shifted inside a signed int. For example, the bytes D7 CD C6 9A read as 0x9AC6CDD7.
uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

}  // namespace

// ExportFileName puts the page number wherever %p stands. Without %p, it goes just before the last
// extension of the file's own name, or at the front of the name when that name has no extension;
// the cases 7 with "noextension" giving "7noextension" and 2 with "a.png.png" giving "a.png2.png"
// show both.
TEST(PageExport, FileNamesFromTemplates) {
  struct Case {
    const char16_t* pattern;
    int32_t page;
    const char16_t* name;
  } cases[] = {
      {u"/out/page%p.png", 2, u"/out/page2.png"},
      {u"/out/page.png", 3, u"/out/page3.png"},
      // The number goes before the file name's own extension, never into
      // a folder's name.
      {u"/out/a.png.png", 2, u"/out/a.png2.png"},
      {u"/out.png/page.png", 4, u"/out.png/page4.png"},
      {u"/out/p%p-%p.tif", 12, u"/out/p12-12.tif"},
      {u"noextension", 7, u"7noextension"},
      {u"/a.b/noextension", 7, u"/a.b/7noextension"},
      {u"/a.b/c.jpg", 1, u"/a.b/c1.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExportFileName(c.pattern, c.page), c.name) << c.page;
}

// Page ranges are put in order, clamped to 1..page count, and a range past the end writes nothing.
// In every case the page selected before the export stays selected.
TEST(PageExport, RangesWriteOneFilePerPageAndKeepTheSelectedPage) {
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(6)), 1);
  ASSERT_EQ(engine.SetCurrentPage(3), 1);
  struct Case {
    int32_t first, last;
    const char* folder;
    std::vector<int> written;
  } cases[] = {
      {5, 2, "swapped", {2, 3, 4, 5}},
      {0, 1, "fromzero", {1}},
      {-3, 99, "clamped", {1, 2, 3, 4, 5, 6}},
      {7, 9, "pastend", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each case writes into its own folder, so the count of files below sees only that case's
    // output.
    std::filesystem::create_directory(dir / c.folder);
    const std::string pattern = (dir / c.folder / "page.png").string();
    // The call returns 1 even in the pastend case, where it writes no file.
    EXPECT_EQ(engine.ExportPagesToFiles(36, c.first, c.last, kExportPNG, Wide(pattern)), 1);
    EXPECT_EQ(engine.GetCurrentPageNumber(), 3);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / c.folder)) (void)entry, ++files;
    EXPECT_EQ(files, c.written.size());
    for (int page : c.written) {
      const std::string file = (dir / c.folder / ("page" + std::to_string(page) + ".png")).string();
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      const TBitmap picture = enginetest::Decode(file);
      // 36 dpi: 200 x 160 points give 100 x 80 pixels, page 2 is 150 x 50.
      EXPECT_EQ(picture.Width(), page == 2 ? 150 : 100);
      EXPECT_EQ(picture.Height(), page == 2 ? 50 : 80);
      // At 36 dpi the rectangle (20..120 by 20..80 points) covers pixels 10..60 across and 10..40
      // up from the bottom. Column 30 and row Height - 20 therefore fall inside it on both page
      // heights, 80 and 50.
      EXPECT_TRUE(Near(At(picture, 30, picture.Height() - 20), PageRGB(page), 40)) << page;
      // Column 95 lies right of the rectangle's last column, 60, so it must be the white page.
      EXPECT_TRUE(Near(At(picture, 95, 5), {255, 255, 255}, 10)) << page;
    }
  }
  // Codes without a format fail and write no file.
  const std::string pattern = (dir / "none%p.bin").string();
  // Neither 11 nor -1 names a format, so both the file export and the stream export return 0 and
  // leave nothing behind.
  for (int32_t code : {11, -1}) {
    EXPECT_EQ(engine.ExportPagesToFiles(72, 1, 2, code, Wide(pattern)), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none1.bin"));
    TMemoryStream stream;
    EXPECT_EQ(engine.ExportPageToStream(72, 1, code, stream), 0);
    EXPECT_EQ(stream.Size(), 0);
  }
  EXPECT_EQ(engine.GetCurrentPageNumber(), 3);
}

// Pages below 1 give page 1 and pages past the end give the last page. The selected page, 2, is
// left as it was.
TEST(PageExport, StreamExportClampsThePage) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(3)), 1);
  ASSERT_EQ(engine.SetCurrentPage(2), 1);
  struct Case {
    int32_t page, shown;
  } cases[] = {{0, 1}, {-4, 1}, {3, 3}, {40, 3}};
  for (const Case& c : cases) {
    TMemoryStream stream;
    EXPECT_EQ(engine.ExportPageToStream(72, c.page, kExportBMP, stream), 1);
    stream.SetPosition(0);
    TBitmap picture;
    picture.LoadFromStream(stream);
    // At 72 dpi pages 1 and 3 are 200 pixels wide; only page 2 would be 300, and the cases never
    // land on it.
    ASSERT_EQ(picture.Width(), 200) << c.page;
    // Row 110 of a 160-row page is 50 points up from the bottom, and column 60 is inside the
    // 20..120 span, so the pixel is the rectangle's colour.
    EXPECT_TRUE(Near(At(picture, 60, 110), PageRGB(c.shown), 40)) << c.page;
    EXPECT_EQ(engine.GetCurrentPageNumber(), 2);
  }
}

// The fields hold dpi / 0.0254 with the fraction dropped. For example, 96 dpi gives 3779.5, which
// is stored as 3779, and 72 dpi gives 2834.6, stored as 2834.
TEST(PageExport, BmpResolutionFields) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(1)), 1);
  struct Case {
    double dpi;
    uint32_t perMetre;
  } cases[] = {{96, 3779}, {300, 11811}, {72, 2834}, {10, 393}};
  for (const Case& c : cases) {
    const std::string bmp = Exported(engine, c.dpi, 1, kExportBMP);
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // Offsets 38 and 42 are the horizontal and vertical resolution fields: the 14-byte file header
    // plus 24 bytes into the info header.
    EXPECT_EQ(Le32(bmp, 38), c.perMetre) << c.dpi;
    EXPECT_EQ(Le32(bmp, 42), c.perMetre) << c.dpi;
  }
  // A BMP written after other content is patched where it begins.
  TMemoryStream stream;
  // The six bytes of "prefix" move the BMP to offset 6, so its fields are read at 6 plus their
  // usual offset.
  stream.WriteString("prefix");
  ASSERT_EQ(engine.ExportPageToStream(96, 1, kExportBMP, stream), 1);
  const std::string data = stream.DataString();
  EXPECT_EQ(data.substr(0, 8), "prefixBM");
  EXPECT_EQ(Le32(data, 6 + 38), 3779u);
  // The export leaves the position just after the resolution fields, not at the end of the stream.
  EXPECT_EQ(stream.Position(), 6 + 46);
}

// A page exported into an empty memory stream is made into the BMP file
// where it was painted and handed over; the bytes are those the same page
// writes into a stream after other content and into a file, and they show
// what pdftoppm shows. Pages of other sizes follow one another through the
// same engine, and the stream can be written on afterwards.
TEST(PageExport, BmpInAnEmptyStreamIsTheFileEveryStreamGets) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftoppm");
  ScratchDir dir;
  const std::string paper = (corpus / "pdfjs/tracemonkey_freetext.pdf").string();
  const std::string photo = (corpus / "py-pdf/019-grayscale-image__grayscale-image.pdf").string();
  const std::string figure = (corpus / "py-pdf/003-pdflatex-image__pdflatex-image.pdf").string();
  struct Case {
    const std::string& file;
    int32_t page;
    int dpi;
  } cases[] = {{paper, 1, 72}, {paper, 2, 50}, {photo, 1, 61}, {figure, 1, 47}, {paper, 1, 100}, {photo, 1, 72}};
  // One engine per file, so the later cases on the same engine change page and resolution after an
  // earlier export.
  TCorvanPDFLibrary1111 paperEngine, photoEngine, figureEngine;
  ASSERT_EQ(paperEngine.OpenDocumentFile(Wide(paper), u""), 1);
  ASSERT_EQ(photoEngine.OpenDocumentFile(Wide(photo), u""), 1);
  ASSERT_EQ(figureEngine.OpenDocumentFile(Wide(figure), u""), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " page " << c.page << " at " << c.dpi);
    // Case holds a reference to one of the three path strings, so comparing addresses finds which
    // engine opened that file.
    TCorvanPDFLibrary1111& engine = &c.file == &paper ? paperEngine : &c.file == &photo ? photoEngine : figureEngine;
    TMemoryStream moved;
    ASSERT_EQ(engine.ExportPageToStream(c.dpi, c.page, kExportBMP, moved), 1);
    EXPECT_EQ(moved.Position(), 46);  // after the resolution fields
    const std::string bmp(moved.Memory(), static_cast<size_t>(moved.Size()));
    TMemoryStream after("prefix");
    after.SetPosition(6);
    ASSERT_EQ(engine.ExportPageToStream(c.dpi, c.page, kExportBMP, after), 1);
    EXPECT_TRUE(after.DataString() == "prefix" + bmp) << "after other content";
    const std::string file = (dir / "page.bmp").string();
    {
      TFileStream out(Wide(file), fmCreate);
      ASSERT_EQ(engine.ExportPageToStream(c.dpi, c.page, kExportBMP, out), 1);
    }
    EXPECT_TRUE(testsupport::ReadFileBytes(file) == bmp) << "in a file";
    const TBitmap reference = enginetest::Poppler(c.file, c.page, c.dpi);
    moved.SetPosition(0);
    TBitmap ours;
    ours.LoadFromStream(moved);
    ASSERT_EQ(ours.Width(), reference.Width());
    ASSERT_EQ(ours.Height(), reference.Height());
    // This is a looser tolerance than the synthetic pages get, because real text and pictures are
    // compared against pdftoppm.
    EXPECT_LT(pigmoratest::DifferingShare(ours, reference, 48), 0.02);
    // Appending after the end shows that the handed-over stream is still writable and holds
    // exactly the BMP.
    moved.SetPosition(moved.Size());
    moved.WriteString("more");
    EXPECT_EQ(moved.DataString(), bmp + "more");
  }
}

// Every raster format, decoded by ImageMagick, against pdftoppm at the
// same resolution; the tools' own checkers accept the files.
TEST(PageExport, RasterFormatsMatchPdftoppm) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("convert");
  ScratchDir dir;
  const std::string pdf = Put(dir, "in.pdf", ManyPagePdf(3));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(pdf), u""), 1);
  struct Case {
    int32_t format;
    const char* name;
    int tolerance;
    double share;                      // of pixels allowed to differ
    std::vector<std::string> checker;  // run on the file; empty for none
  } cases[] = {
      {kExportBMP, "p.bmp", 8, 0.005, {"identify"}},
      {kExportJPEG, "p.jpg", 40, 0.03, {"identify"}},
      {kExportPNG, "p.png", 8, 0.005, {"pngcheck"}},
      {kExportGIF, "p.gif", 40, 0.01, {"identify"}},
      {kExportTIFF, "p.tif", 8, 0.005, {"tiffinfo"}},
  };
  // Page 2 is 300 x 100 points, so both page sizes go through every format.
  for (int page : {1, 2}) {
    const TBitmap reference = enginetest::Poppler(pdf, page, 72);
    ASSERT_GT(reference.Width(), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " page " << page);
      // Each page overwrites the same file name per format.
      const std::string file = Put(dir, c.name, Exported(engine, 72, page, c.format));
      // A checker is run only when it is installed, so a missing one skips the check rather than
      // failing it.
      if (!c.checker.empty() && testsupport::HaveProgram(c.checker[0])) {
        const auto check = RunOracle({c.checker[0], file});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      }
      const TBitmap ours = enginetest::Decode(file);
      ASSERT_EQ(ours.Width(), reference.Width());
      ASSERT_EQ(ours.Height(), reference.Height());
      EXPECT_LT(pigmoratest::DifferingShare(ours, reference, c.tolerance), c.share);
    }
  }
  // The resolution travels with the JPEG, PNG and TIFF files.
  for (const char* name : {"p.jpg", "p.png", "p.tif"}) {
    const int32_t format = std::string(name) == "p.jpg" ? kExportJPEG : std::string(name) == "p.png" ? kExportPNG : kExportTIFF;
    const std::string file = Put(dir, name, Exported(engine, 150, 1, format));
    // "%x %w" prints the resolution and the pixel width. At 150 dpi, 200 points give 200 * 150 /
    // 72 = 416.7, which rounds to 417 pixels.
    const auto result = RunOracle({"identify", "-units", "PixelsPerInch", "-format", "%x %w", file});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // TIFF keeps the resolution per centimetre.
    EXPECT_NEAR(std::stod(result.out), 150, 0.1) << name << ": " << result.out;
    EXPECT_NE(result.out.find(" 417"), std::string::npos) << result.out;
  }
}

// Page 3 at 72 dpi must be 200 x 160 pixels at one bit per sample.
TEST(PageExport, MonochromeTiffIsBilevel) {
  REQUIRE_PROGRAM("tiffinfo");
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(3)), 1);
  const std::string file = Put(dir, "m.tif", Exported(engine, 72, 3, kExportMonochromeTIFF));
  const auto info = RunOracle({"tiffinfo", file});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("Bits/Sample: 1"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Image Width: 200 Image Length: 160"), std::string::npos) << info.out;
}

// The vector formats: EPS through ghostscript, EMF through emf2svg, the
// EMF+ recording and the canvas script by their content.
TEST(PageExport, VectorFormatsShowThePage) {
  REQUIRE_PROGRAM("gs");
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(3)), 1);

  // The engine was opened from bytes, but pdftoppm needs the same document as a file.
  const std::string pdf = Put(dir, "in.pdf", ManyPagePdf(3));
  const std::string eps = Exported(engine, 72, 1, kExportEPS);
  EXPECT_EQ(eps.rfind("%!PS-Adobe", 0), 0u);
  Put(dir, "p.eps", eps);
  // -dEPSCrop sizes the output to the EPS bounding box, so the picture can match the page's pixel
  // size.
  const auto gs = RunOracle({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw", "-r72",
                             "-sOutputFile=" + (dir / "eps.ppm").string(), (dir / "p.eps").string()});
  ASSERT_EQ(gs.exitCode, 0) << gs.err;
  // Ghostscript's PPM carries a comment line that ReadPpm strips before decoding.
  const TBitmap fromEps = enginetest::ReadPpm(testsupport::ReadFileBytes(dir / "eps.ppm"));
  const TBitmap reference = enginetest::Poppler(pdf, 1, 72);
  ASSERT_EQ(fromEps.Width(), reference.Width());
  ASSERT_EQ(fromEps.Height(), reference.Height());
  EXPECT_LT(pigmoratest::DifferingShare(fromEps, reference, 40), 0.01);
  EXPECT_TRUE(Near(At(fromEps, 60, 110), {255, 0, 0}, 40));

  const std::string emf = Exported(engine, 72, 2, kExportEMF);
  ASSERT_GT(emf.size(), 88u);
  // An EMF header carries the " EMF" signature at offset 40.
  EXPECT_EQ(emf.substr(40, 4), " EMF");
  if (testsupport::HaveProgram("emf2svg-conv")) {
    Put(dir, "p.emf", emf);
    const auto conv = RunOracle({"emf2svg-conv", "-i", (dir / "p.emf").string(), "-o", (dir / "p.svg").string()});
    ASSERT_EQ(conv.exitCode, 0) << conv.err;
    const TBitmap fromEmf = enginetest::Decode((dir / "p.svg").string());
    // Page 2 is 300 points wide, which is 300 pixels at 72 dpi in the SVG.
    ASSERT_NEAR(fromEmf.Width(), 300, 2);
    // On the 100-point-high page, row 50 is 50 points up, inside the rectangle's 20..80, so it
    // shows page 2's green.
    EXPECT_TRUE(Near(At(fromEmf, 60, 50), {0, 255, 0}, 40));
  }
  const std::string wmf = Exported(engine, 72, 1, kExportWMF);
  ASSERT_GT(wmf.size(), 22u);
  EXPECT_EQ(Le32(wmf, 0), 0x9AC6CDD7u);  // placeable metafile key

  const std::string plus = Exported(engine, 72, 3, kExportEMFPlus);
  ASSERT_GT(plus.size(), 88u);
  // EMF+ records travel inside an ordinary EMF file, so the same signature is expected.
  EXPECT_EQ(plus.substr(40, 4), " EMF");
  const std::string script = Exported(engine, 72, 3, kExportHTMLCanvas);
  // Page 3's rectangle is blue, which the canvas script writes as #0000FF.
  EXPECT_NE(script.find("#0000FF"), std::string::npos) << script.substr(0, 400);
}
