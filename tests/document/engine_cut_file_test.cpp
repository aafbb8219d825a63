// A file cut short in the middle of a page's compressed content: the stream
// that runs into the end of the file keeps the data that is there, so the
// engine draws what of the page can be inflated (its top lines) and says
// that the page was not drawn whole, as mutool does with the same file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "TextPagesDocument.h"
#include "engine_test_helpers.h"

using enginetest::Put;
using enginetest::Wide;
using testsupport::ScratchDir;

namespace {

using textpages::kPages;
using textpages::MakeDocument;
using textpages::TMadeDocument;


bool IsInk(const TBitmap& b, int x, int y) {
  const pigmoratest::RGB c = pigmoratest::At(b, x, y);
  return c.r < 160 || c.g < 160 || c.b < 160;
}

// Of the pixels reference inks in rows [top, bottom), the share that
// picture inks within one pixel too; and how many reference inks there.
std::pair<double, int> InkKept(const TBitmap& picture, const TBitmap& reference, int top, int bottom) {
  int inked = 0, kept = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < reference.Width(); ++x) {
      if (!IsInk(reference, x, y)) continue;
      ++inked;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int px = x + dx, py = y + dy;
          near = px >= 0 && py >= 0 && px < picture.Width() && py < picture.Height() && IsInk(picture, px, py);
        }
      if (near) ++kept;
    }
  return {inked ? static_cast<double>(kept) / inked : 0.0, inked};
}

int InkedRows(const TBitmap& b) {
  int rows = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (IsInk(b, x, y)) {
        ++rows;
        break;
      }
  return rows;
}

// mutool's page at dpi; on a damaged file it reports the damage in its exit
// status but still writes what it drew.
TBitmap MutoolDrawn(const std::string& pdf, int dpi) {
  ScratchDir dir;
  const std::string out = (dir / "out.ppm").string();
  const auto result = testsupport::RunOracle({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out, pdf, "1"});
  const std::string ppm = testsupport::ReadFileBytes(out);
  if (ppm.empty()) {
    ADD_FAILURE() << "mutool drew nothing: " << result.err;
    return TBitmap();
  }
  return pigmoratest::FromPpm(ppm);
}

}  // namespace

TEST(EngineCutFile, AFileCutInThePageContentDrawsTheTopOfThePage) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const TMadeDocument made = MakeDocument();
  const auto [contentStart, contentEnd] = made.contents[0];
  ASSERT_GT(contentEnd - contentStart, 400u);
  ScratchDir dir;
  const std::string whole = Put(dir, "whole.pdf", made.bytes);
  const std::string cut =
      Put(dir, "cut.pdf", made.bytes.substr(0, contentStart + (contentEnd - contentStart) / 2));
  constexpr int kDpi = 72;
  // The top ninety points of the page: its first lines of text.
  constexpr int kTop = 90;

  const TBitmap poppler = enginetest::Poppler(whole, 1, kDpi);
  const TBitmap mupdfWhole = enginetest::Mutool(whole, 1, kDpi);
  const TBitmap mupdfCut = MutoolDrawn(cut, kDpi);
  ASSERT_EQ(poppler.Width(), 612);
  ASSERT_EQ(mupdfCut.Width(), 612);
  ASSERT_EQ(mupdfCut.Height(), 792);

  TCorvanPDFLibrary1111 engine;
  {
    ASSERT_EQ(engine.OpenDocumentFile(Wide(whole), u""), 1);
    const TBitmap ours = enginetest::ExportedPicture(engine, kDpi);
    EXPECT_EQ(engine.LastPageDrawnWhole(), 1);
    EXPECT_GT(InkKept(ours, poppler, 0, kTop).first, 0.95);
  }
  ASSERT_EQ(engine.OpenDocumentFile(Wide(cut), u""), 1);
  EXPECT_EQ(engine.GetPageTotal(), kPages);
  const TBitmap ours = enginetest::ExportedPicture(engine, kDpi);
  ASSERT_EQ(ours.Width(), 612);
  ASSERT_EQ(ours.Height(), 792);
  EXPECT_EQ(engine.LastPageDrawnWhole(), 0);
  // The top lines are drawn where the peers draw them on the whole file,
  // and where mutool draws them on the cut one.
  for (const auto& [peer, reference] :
       {std::pair<const char*, const TBitmap*>{"pdftoppm, whole file", &poppler},
        {"mutool, whole file", &mupdfWhole},
        {"mutool, cut file", &mupdfCut}}) {
    SCOPED_TRACE(peer);
    const auto [kept, inked] = InkKept(ours, *reference, 0, kTop);
    EXPECT_GT(inked, 500);
    EXPECT_GT(kept, 0.95);
  }
  // Nor is more drawn than mutool recovers: the rest of the page is blank
  // where mutool's is, give or take a line of text.
  const int rows = InkedRows(ours), mupdfRows = InkedRows(mupdfCut);
  EXPECT_LT(rows, InkedRows(mupdfWhole));
  EXPECT_NEAR(rows, mupdfRows, 16) << "ours " << rows << " mutool " << mupdfRows;
  EXPECT_LT(pigmoratest::DifferingShare(ours, mupdfCut, 60), 0.01);
}

namespace {

// Two pages of a damaged file: the first draws its text from object 4, then
// names object 7 in its content and object 8 as a picture, neither in the
// file; the second names object 6, not in the file either, as its content.
// With its table, or with the table lost (the file is read by a scan).
std::string PagesMissingObjects(bool table) {
  const doctest::PdfFile file = doctest::MakePdf(
      {doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
       doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"),
       doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type /Font "
                       "/Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im 8 0 R >> >> /Contents [4 0 R 7 0 R] "
                       ">>"),
       doctest::StreamObj(4, "", "BT /F1 24 Tf 30 150 Td (Hello) Tj ET q 50 0 0 50 20 20 cm /Im Do Q"),
       doctest::Obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>")});
  if (table) return file.bytes;
  return file.bytes.substr(0, file.xref) + "trailer\n<< /Size 6 /Root 1 0 R >>\n%%EOF\n";
}

int32_t DrawnWhole(TCorvanPDFLibrary1111& engine, int page) {
  TMemoryStream picture;
  EXPECT_EQ(engine.ExportPageToStream(72, page, kExportBMP, picture), 1);
  EXPECT_GT(picture.Size(), 0);
  return engine.LastPageDrawnWhole();
}

}  // namespace

// The empty content the page tree makes for a page whose content is not in
// the file is a new object, whose number must be one that no reference in
// the file names: were it given the number of an object the file lacks,
// that reference would find it instead of nothing, and the page naming it
// would pass for whole. Each page is reported as drawn in part, whichever
// is drawn first, and a missing object stays missing.
TEST(EngineDamagedFile, NewObjectsTakeNoNumberTheFileRefersTo) {
  for (const bool table : {true, false}) {
    SCOPED_TRACE(table ? "with its table" : "table lost");
    ScratchDir dir;
    const std::string file = Put(dir, "damaged.pdf", PagesMissingObjects(table));
    {
      TCorvanPDFLibrary1111 engine;
      ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
      ASSERT_EQ(engine.GetPageTotal(), 2);
      EXPECT_EQ(DrawnWhole(engine, 1), 0);
      EXPECT_EQ(DrawnWhole(engine, 2), 0);
    }
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    EXPECT_EQ(DrawnWhole(engine, 2), 0);
    // The page's repair made new objects; page 1 still lacks objects 7 and 8.
    EXPECT_EQ(DrawnWhole(engine, 1), 0);
    EXPECT_EQ(DrawnWhole(engine, 2), 0);
    const std::u16string text = engine.ExtractPageText(8);
    EXPECT_NE(text.find(u"Hello"), std::u16string::npos);
  }
}

namespace {

// A page of forty lines of text in compressed content.
std::string LinesPage() {
  std::string content = "BT /F1 12 Tf 20 770 Td 14 TL";
  for (int i = 1; i <= 40; ++i) content += " (Line " + std::to_string(i) + " of the page, with some words) '";
  content += " ET";
  return doctest::MakePdf(
             {doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
              doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
              doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << "
                              "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>"),
              doctest::StreamObj(4, "/Filter /FlateDecode", EncodeFlateString(content))})
      .bytes;
}

// The file with the second half of its one stream's stored bytes (its
// page content) overwritten by zeros.
std::string WithContentDamaged(std::string pdf) {
  const size_t keyword = pdf.find("stream\n");
  EXPECT_NE(keyword, std::string::npos);
  const size_t length = pdf.rfind("/Length ", keyword);
  EXPECT_NE(length, std::string::npos);
  const size_t size = std::stoul(pdf.substr(length + 8));
  const size_t start = keyword + 7;
  EXPECT_GT(size, 100u);
  for (size_t i = start + size / 2; i < start + size; ++i) pdf[i] = '\0';
  return pdf;
}

}  // namespace

// A page whose compressed content is damaged says so whether the file is
// encrypted or not, and draws the same: the encrypted files are qpdf's
// encryption of the plain one (RC4, AES-128, AES-256), damaged alike.
TEST(EngineCutFile, DamagedContentIsReportedAlikeInEncryptedFiles) {
  REQUIRE_PROGRAM("qpdf");
  const std::string plain = LinesPage();
  const struct {
    const char* name;
    std::vector<std::string> encryption;
  } cases[] = {
      {"RC4 of 128 bits", {"128", "--use-aes=n"}},
      {"AES of 128 bits", {"128", "--use-aes=y"}},
      {"AES of 256 bits", {"256"}},
  };
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(Put(dir, "plain-damaged.pdf", WithContentDamaged(plain))), u""), 1);
  const TBitmap plainDamaged = enginetest::ExportedPicture(engine, 72);
  EXPECT_EQ(engine.LastPageDrawnWhole(), 0);
  ASSERT_EQ(plainDamaged.Width(), 612);
  // Some lines are drawn, not all.
  const int rows = InkedRows(plainDamaged);
  EXPECT_GT(rows, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir files;
    const std::string encrypted = enginetest::Encrypted(plain, c.encryption);
    ASSERT_NE(encrypted.find("/Encrypt"), std::string::npos);
    ASSERT_EQ(engine.OpenDocumentFile(Wide(Put(files, "whole.pdf", encrypted)), u"user"), 1);
    const TBitmap whole = enginetest::ExportedPicture(engine, 72);
    EXPECT_EQ(engine.LastPageDrawnWhole(), 1);
    EXPECT_GT(InkedRows(whole), rows);
    ASSERT_EQ(engine.OpenDocumentFile(Wide(Put(files, "damaged.pdf", WithContentDamaged(encrypted))), u"user"), 1);
    const TBitmap damaged = enginetest::ExportedPicture(engine, 72);
    EXPECT_EQ(engine.LastPageDrawnWhole(), 0);
    ASSERT_EQ(damaged.Width(), 612);
    EXPECT_LT(pigmoratest::DifferingShare(damaged, plainDamaged, 40), 0.01);
  }
}
