// Paging through a document of many embedded Type 1 programs through the
// engine interface: the programs of fonts that pages long passed used are
// let go, within a bound on the bytes held, and loaded again when a page
// shows them again, drawing the same pixels. A simple font that gives no
// widths of its own is spaced by its program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageExport.h"
#include "../render/page_compare.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;

namespace {

constexpr const char* kType1Folder = "/usr/share/fonts/X11/Type1";
constexpr int kCopies = 4;
constexpr int kFontsPerPage = 2;

// The clear text, encrypted part and trailer of a segmented (PFB) file.
bool SplitPfb(const std::string& data, std::string parts[3]) {
  size_t pos = 0;
  int part = 0;
  while (pos + 6 <= data.size() && static_cast<uint8_t>(data[pos]) == 0x80 && (data[pos + 1] == 1 || data[pos + 1] == 2)) {
    const bool binary = data[pos + 1] == 2;
    uint32_t length = 0;
    for (int k = 0; k < 4; ++k) length |= static_cast<uint32_t>(static_cast<uint8_t>(data[pos + 2 + k])) << (8 * k);
    if (data.size() - pos - 6 < length) return false;
    part = binary ? 1 : (part == 0 ? 0 : 2);
    parts[part] += data.substr(pos + 6, length);
    pos += 6 + length;
  }
  return !parts[0].empty() && !parts[1].empty();
}

struct TSpecimen {
  std::string pdf;
  int pages = 0;
  int fonts = 0;
  size_t programBytes = 0;
};

// Every installed URW Type 1 face embedded kCopies times, each copy a font
// and a program of its own; each page shows the alphabet in two fonts no
// earlier page used, and the last page shows the first page's fonts again.
TSpecimen MakeSpecimen() {
  TSpecimen s;
  std::vector<std::string> programs;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kType1Folder, error))
    if (entry.path().extension() == ".pfb") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string parts[3];
    if (SplitPfb(testsupport::ReadFileBytes(file.string()), parts)) programs.push_back(parts[0] + parts[1] + parts[2] + "\n");
  }
  if (programs.size() < 20) return s;
  s.fonts = static_cast<int>(programs.size()) * kCopies;
  std::vector<std::string> objects = {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")};
  // Fonts from object 10 on, three objects each: font, descriptor, program.
  for (int f = 0; f < s.fonts; ++f) {
    const std::string& program = programs[static_cast<size_t>(f) % programs.size()];
    const int font = 10 + 3 * f;
    const std::string name = "/F" + std::to_string(f);
    objects.push_back(Obj(font, "<< /Type /Font /Subtype /Type1 /BaseFont " + name + " /FontDescriptor " +
                                    std::to_string(font + 1) + " 0 R >>"));
    objects.push_back(Obj(font + 1, "<< /Type /FontDescriptor /FontName " + name +
                                        " /Flags 32 /FontBBox [-200 -300 1100 1000] /ItalicAngle 0 /Ascent 900"
                                        " /Descent -250 /CapHeight 700 /StemV 80 /FontFile " +
                                        std::to_string(font + 2) + " 0 R >>"));
    const size_t clear = program.find("eexec") + 6;
    objects.push_back(StreamObj(font + 2, "/Length1 " + std::to_string(clear) + " /Length2 " +
                                              std::to_string(program.size() - clear) + " /Length3 0",
                                program));
    s.programBytes += program.size();
  }
  std::vector<int> order;
  for (int f = 0; f < s.fonts; ++f) order.push_back(f);
  for (int f = 0; f < kFontsPerPage; ++f) order.push_back(f);
  s.pages = static_cast<int>(order.size()) / kFontsPerPage;
  const int firstPage = 10 + 3 * s.fonts;
  std::string kids;
  for (int p = 0; p < s.pages; ++p) {
    std::string fonts, content;
    for (int k = 0; k < kFontsPerPage; ++k) {
      const int f = order[static_cast<size_t>(p * kFontsPerPage + k)];
      fonts += "/F" + std::to_string(f) + " " + std::to_string(10 + 3 * f) + " 0 R ";
      content += "BT /F" + std::to_string(f) + " 14 Tf 10 " + std::to_string(80 - 40 * k) +
                 " Td (ABCDEFGHIJKLMNOPQRSTUVWXYZ) Tj 0 -18 Td (abcdefghijklmnopqrstuvwxyz 0123456789) Tj ET\n";
    }
    const int page = firstPage + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << " +
                                    fonts + ">> >> /Contents " + std::to_string(page + 1) + " 0 R >>"));
    objects.push_back(StreamObj(page + 1, "", content));
  }
  objects.push_back(Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(s.pages) + " >>"));
  s.pdf = MakePdf(objects).bytes;
  return s;
}

std::string PageBmp(TOrvelPDF& engine, int page) {
  TMemoryStream bmp;
  EXPECT_EQ(engine.ExportPageToStream(72, page, kExportBMP, bmp), 1) << "page " << page;
  return std::string(static_cast<const char*>(bmp.Memory()), static_cast<size_t>(bmp.Size()));
}

TEST(Type1FontMemory, ProgramsOfPassedPagesGoWithinABoundAndComeBackTheSame) {
  const TSpecimen s = MakeSpecimen();
  if (s.pdf.empty()) SKIP_WITHOUT_ORACLE("fonts-urw-base35 (the Type 1 faces in " + std::string(kType1Folder) + ")");
  // The programs kept between pages, those of the page drawn (two fonts of
  // some 150 KB), what each font keeps besides its program (its widths,
  // names and texts by code, its font dictionary), and what drawing a small
  // page holds.
  const int64_t kBound = int64_t{TPDFFontCollection::kKeptProgramBytes} + int64_t{s.fonts} * (64 << 10) +
                         (int64_t{4} << 20);
  // The programs of all fonts are well above what may be kept of them.
  ASSERT_GT(s.programBytes, TPDFFontCollection::kKeptProgramBytes + (size_t{8} << 20));
  TOrvelPDF engine;
  TMemoryStream source;
  source.WriteString(s.pdf);
  source.SetPosition(0);
  ASSERT_EQ(engine.OpenDocumentStream(source, u""), 1);
  const std::string firstPage = PageBmp(engine, 1);
  const int64_t before = enginecost::HeldBytes();
  int64_t most = 0;
  for (int page = 2; page < s.pages; ++page) {
    PageBmp(engine, page);
    most = std::max(most, enginecost::HeldBytes() - before);
  }
  EXPECT_LT(most, kBound) << "held " << most / 1024 << " KiB over " << s.fonts << " fonts";
  // The last page shows the first page's fonts again, as it drew them.
  const std::string lastPage = PageBmp(engine, s.pages);
  ASSERT_EQ(lastPage.size(), firstPage.size());
  EXPECT_TRUE(lastPage == firstPage) << "the fonts loaded again draw the same pixels";
  EXPECT_TRUE(PageBmp(engine, 1) == firstPage);
}

// An embedded simple font whose dictionary gives no FirstChar, LastChar or
// Widths: each glyph takes the advance its program gives (a Type 1
// charstring's hsbw, a TrueType font's horizontal metrics), as mutool
// draws it and pdftotext reads it (before, every glyph of the line was
// drawn over the first). pdftoppm spaces such a font by the widths of a
// standard face instead, wider than the glyphs drawn.
TEST(SimpleFontWidths, FontWithoutWidthsIsSpacedByItsProgram) {
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("pdftotext");
  struct TCase {
    const char* name;
    std::string face;
    const char* subtype;
    const char* fileKey;
  };
  const std::vector<TCase> cases = {
      {"Type 1", std::string(kType1Folder) + "/NimbusRoman-Regular.pfb", "Type1", "FontFile"},
      {"TrueType", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "TrueType", "FontFile2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::filesystem::exists(c.face)) SKIP_WITHOUT_ORACLE("the installed face " + c.face);
    std::string program = testsupport::ReadFileBytes(c.face), lengths = "/Length1 " + std::to_string(program.size());
    if (std::string(c.subtype) == "Type1") {
      std::string parts[3];
      ASSERT_TRUE(SplitPfb(program, parts));
      program = parts[0] + parts[1] + parts[2] + "\n";
      const size_t clear = program.find("eexec") + 6;
      lengths = "/Length1 " + std::to_string(clear) + " /Length2 " + std::to_string(program.size() - clear) +
                " /Length3 0";
    }
    const std::string pdf =
        MakePdf({
                    Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                    Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                    Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 360 60] /Resources << /Font << /F0 5 0 R "
                           ">> >> /Contents 4 0 R >>"),
                    StreamObj(4, "", "BT /F0 24 Tf 10 20 Td (Quite wide, spaced words) Tj ET"),
                    Obj(5, std::string("<< /Type /Font /Subtype /") + c.subtype +
                               " /BaseFont /ABCDEF+Body /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"),
                    Obj(6, std::string("<< /Type /FontDescriptor /FontName /ABCDEF+Body /Flags 32 /FontBBox [-200 "
                                       "-300 1100 1000] /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 "
                                       "/StemV 80 /") +
                               c.fileKey + " 7 0 R >>"),
                    StreamObj(7, lengths, program),
                })
            .bytes;
    testsupport::ScratchDir dir;
    const std::string file = enginetest::Put(dir, "widthless.pdf", pdf);
    pagecompare::Ours ours(file);
    for (const int dpi : {72, 150}) {
      SCOPED_TRACE(dpi);
      const TBitmap page = ours.Page(1, dpi);
      ASSERT_GT(page.Width(), 0);
      EXPECT_LT(pagecompare::Difference(page, pagecompare::Mutool(file, 1, dpi)), 0.01);
    }
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(std::filesystem::path(file).u16string(), u""), 1);
    std::string text;
    for (char16_t ch : engine.ExtractPageText(8))
      if (ch >= ' ' && ch < 0x80) text += static_cast<char>(ch);
    const auto peer = testsupport::RunOracle({"pdftotext", file, "-"}, {}, 60);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_NE(peer.out.find("Quite wide, spaced words"), std::string::npos) << peer.out;
    EXPECT_NE(text.find("Quite wide, spaced words"), std::string::npos) << text;
  }
}

}  // namespace
