// Faulty pages through the engine interface, beside the peer readers: page
// boxes without area or outside the MediaBox, a page tree with a loop, an
// AES-256 file whose empty password is the owner password, and AES files
// whose crypt filters were damaged into leaving the data plain.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;
using enginetest::Put;
using enginetest::Wide;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

const char* const kFontResources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
const char* const kContent = "1 0 0 rg 20 20 100 60 re f BT /F1 24 Tf 30 200 Td (Hello) Tj ET";

// One page with the given box entries under a pages root with rootExtra.
std::string OnePage(const std::string& boxes, const std::string& rootExtra = "") {
  return MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                  Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + rootExtra + " >>"),
                  Obj(3, "<< /Type /Page /Parent 2 0 R " + boxes + " /Resources " + kFontResources +
                             " /Contents 4 0 R >>"),
                  StreamObj(4, "", kContent)})
      .bytes;
}

TBitmap Exported(TOrvelPDF& engine, int32_t page) {
  TMemoryStream stream;
  EXPECT_EQ(engine.ExportPageToStream(72, page, kExportBMP, stream), 1);
  stream.SetPosition(0);
  TBitmap picture;
  if (stream.Size() > 0) picture.LoadFromStream(stream);
  if (picture.PixelFormat() != TPixelFormat::pf24bit) picture.SetPixelFormat(TPixelFormat::pf24bit);
  return picture;
}

// pdftoppm's page at 72 DPI, on its crop box or on its MediaBox.
TBitmap Pdftoppm(const std::string& pdf, int page, bool cropBox) {
  ScratchDir dir;
  std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                                   "-singlefile"};
  if (cropBox) argv.push_back("-cropbox");
  argv.insert(argv.end(), {pdf, (dir / "out").string()});
  const auto result = RunOracle(argv);
  if (result.exitCode != 0) return TBitmap();
  return pigmoratest::FromPpm(testsupport::ReadFileBytes(dir / "out.ppm"));
}

std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::string Pdftotext(const std::string& pdf, int page) {
  const auto result =
      RunOracle({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
  return result.exitCode == 0 ? Collapsed(result.out) : "<failed>";
}

}  // namespace

TEST(EnginePageFaults, BoxesWithoutAreaOrOutsideTheMediaBoxDrawTheWholePage) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  struct Case {
    const char* name;
    std::string pdf;
    int width, height;
    // The peers that draw the page at that size: pdftoppm on the crop box,
    // pdftoppm on the MediaBox, mutool.
    bool popplerCrop, popplerMedia, mupdf;
  } cases[] = {
      {"MediaBox [0 0 0 0]", OnePage("/MediaBox [0 0 0 0]"), 612, 792, true, true, true},
      // mutool takes the default page here.
      {"MediaBox without area over an inherited one", OnePage("/MediaBox [0 0 0 0]", "/MediaBox [0 0 300 400]"), 300,
       400, true, true, false},
      {"MediaBox of no height", OnePage("/MediaBox [0 0 300 0]"), 612, 792, false, false, true},
      // Drawn on their crop box the peers give a 1 x 1 picture or the size
      // of a box turned inside out; on the MediaBox pdftoppm draws the page.
      {"CropBox outside the MediaBox", OnePage("/MediaBox [0 0 300 400] /CropBox [500 500 600 600]"), 300, 400, false,
       true, false},
      {"CropBox touching the MediaBox only", OnePage("/MediaBox [0 0 300 400] /CropBox [300 0 400 400]"), 300, 400,
       false, true, false},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Put(dir, "in.pdf", c.pdf);
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(pdf), u""), 1);
    EXPECT_EQ(engine.GetPageTotal(), 1);
    EXPECT_DOUBLE_EQ(engine.MediaWidthInUnits(), c.width);
    EXPECT_DOUBLE_EQ(engine.MediaHeightInUnits(), c.height);
    EXPECT_EQ(Collapsed(Narrow(engine.ExtractPageText(8))), "Hello");
    const TBitmap ours = Exported(engine, 1);
    ASSERT_EQ(ours.Width(), c.width);
    ASSERT_EQ(ours.Height(), c.height);
    std::vector<std::pair<const char*, TBitmap>> peers;
    if (c.popplerCrop) peers.push_back({"pdftoppm -cropbox", Pdftoppm(pdf, 1, true)});
    if (c.popplerMedia) peers.push_back({"pdftoppm", Pdftoppm(pdf, 1, false)});
    if (c.mupdf) peers.push_back({"mutool", enginetest::Mutool(pdf, 1, 72)});
    for (const auto& [peer, reference] : peers) {
      SCOPED_TRACE(peer);
      ASSERT_EQ(reference.Width(), c.width);
      ASSERT_EQ(reference.Height(), c.height);
      EXPECT_LT(pigmoratest::DifferingShare(ours, reference, 40), 0.01);
    }
  }
}

TEST(EnginePageFaults, ALoopInThePageTreeIsABlankPage) {
  REQUIRE_PROGRAM("pdfinfo");
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " +
                           std::string(kFontResources) + " /Contents 4 0 R >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
  } cases[] = {
      {"the root among its own kids",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"),
        Obj(3, page), StreamObj(4, "", kContent)}},
      {"a Pages node among its own kids",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"),
        Obj(3, page), StreamObj(4, "", kContent), Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>")}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Put(dir, "loop.pdf", MakePdf(c.objects).bytes);
    // The peers count two pages; none of them finds anything on the second:
    // pdftotext reads no text there and mutool cannot draw it.
    const auto info = RunOracle({"pdfinfo", pdf});
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_EQ(Pdftotext(pdf, 1), "Hello");
    EXPECT_EQ(Pdftotext(pdf, 2), "");
    EXPECT_NE(RunOracle({"mutool", "draw", "-q", "-o", (dir / "m.ppm").string(), pdf, "2"}).exitCode, 0);

    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(pdf), u""), 1);
    EXPECT_EQ(engine.GetPageTotal(), 2);
    // Page 2 selects, measures, reads and draws as one blank page.
    EXPECT_EQ(engine.SetCurrentPage(2), 1);
    EXPECT_EQ(engine.GetCurrentPageNumber(), 2);
    EXPECT_DOUBLE_EQ(engine.MediaWidthInUnits(), 612);
    EXPECT_DOUBLE_EQ(engine.MediaHeightInUnits(), 792);
    EXPECT_EQ(engine.ExtractPageText(8), u"");
    const TBitmap blank = Exported(engine, 2);
    ASSERT_EQ(blank.Width(), 612);
    ASSERT_EQ(blank.Height(), 792);
    TBitmap white;
    white.SetPixelFormat(TPixelFormat::pf24bit);
    white.SetSize(612, 792);
    pigmoratest::Fill(white, {255, 255, 255});
    EXPECT_EQ(pigmoratest::DifferingShare(blank, white, 0), 0);
    // Page 1 is untouched.
    EXPECT_EQ(engine.SetCurrentPage(1), 1);
    EXPECT_DOUBLE_EQ(engine.MediaWidthInUnits(), 200);
    EXPECT_EQ(Collapsed(Narrow(engine.ExtractPageText(8))), "Hello");
    const TBitmap first = Exported(engine, 1);
    const TBitmap reference = Pdftoppm(pdf, 1, true);
    ASSERT_EQ(first.Width(), reference.Width());
    ASSERT_EQ(first.Height(), reference.Height());
    EXPECT_LT(pigmoratest::DifferingShare(first, reference, 40), 0.01);
  }
}

TEST(EnginePageFaults, AnEmptyOwnerPasswordOfAnAES256FileOpensIt) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftoppm");
  ScratchDir dir;
  const std::string plain = Put(dir, "plain.pdf", OnePage("/MediaBox [0 0 300 400]"));
  for (const char* revision : {"R6", "R5"}) {
    SCOPED_TRACE(revision);
    std::vector<std::string> argv = {"qpdf", "--encrypt", "user", "", "256", "--allow-insecure"};
    if (std::string(revision) == "R5") argv.push_back("--force-R5");
    const std::string pdf = (dir / "enc.pdf").string();
    argv.insert(argv.end(), {"--", plain, pdf});
    const auto made = RunOracle(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // qpdf takes the empty password for the owner's; pdftoppm opens the
    // file without a password.
    const auto shown = RunOracle({"qpdf", "--show-encryption", pdf});
    ASSERT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
    const TBitmap reference = Pdftoppm(pdf, 1, true);
    ASSERT_EQ(reference.Width(), 300);

    struct Try {
      std::u16string password;
      int32_t userItem, ownerItem;  // security items 11 and 12
    } tries[] = {{u"", 2, 3}, {u"user", 3, 2}};
    for (const Try& t : tries) {
      SCOPED_TRACE(Narrow(t.password));
      TCorvanPDFLibrary1111 engine;
      ASSERT_EQ(engine.OpenDocumentFile(Wide(pdf), t.password), 1);
      EXPECT_EQ(engine.TakeLastError(), 0);
      EXPECT_EQ(engine.QuerySecurityItem(10), std::string(revision) == "R6" ? 15 : 13);
      EXPECT_EQ(engine.QuerySecurityItem(11), t.userItem);
      EXPECT_EQ(engine.QuerySecurityItem(12), t.ownerItem);
      EXPECT_EQ(Collapsed(Narrow(engine.ExtractPageText(8))), "Hello");
      const TBitmap ours = Exported(engine, 1);
      ASSERT_EQ(ours.Width(), reference.Width());
      ASSERT_EQ(ours.Height(), reference.Height());
      EXPECT_LT(pigmoratest::DifferingShare(ours, reference, 40), 0.01);
      // The program reads page text straight from the file the same way.
      EXPECT_EQ(Collapsed(Narrow(engine.ReadFilePageText(Wide(pdf), t.password, 1, 8))), "Hello");
      EXPECT_EQ(engine.TakeLastError(), 0);
    }
    TCorvanPDFLibrary1111 engine;
    EXPECT_EQ(engine.OpenDocumentFile(Wide(pdf), u"wrong"), 0);
    EXPECT_EQ(engine.TakeLastError(), 404);
  }
}

namespace {

// bytes with every from replaced by to.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
    bytes.replace(at, from.size(), to);
  return bytes;
}

// A file qpdf wrote without object streams, its classic cross-reference
// table made again for objects that moved.
std::string WithXRefRebuilt(const std::string& bytes) {
  const size_t xref = bytes.rfind("\nxref\n");
  const size_t trailer = bytes.find("trailer", xref);
  const size_t startxref = bytes.find("startxref", trailer);
  if (xref == std::string::npos || trailer == std::string::npos || startxref == std::string::npos) return bytes;
  std::string out = bytes.substr(0, xref + 1);
  std::vector<size_t> offsets;
  for (size_t from = 0;;) {
    const size_t at = out.find("\n" + std::to_string(offsets.size() + 1) + " 0 obj", from);
    if (at == std::string::npos) break;
    offsets.push_back(at + 1);
    from = at + 1;
  }
  const size_t table = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  return out + bytes.substr(trailer, startxref - trailer) + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
}

}  // namespace

TEST(EnginePageFaults, DamagedCryptFiltersOfAESFilesAreRefusedAsPasswordErrors) {
  // A crypt filter damaged into Identity or None leaves no password that
  // its own checks accept: qpdf says "invalid password", and so does the
  // engine (error 404) through the document and straight from the file,
  // for no password and for a wrong one. The user password still opens it.
  REQUIRE_PROGRAM("qpdf");
  ScratchDir dir;
  const std::string plain = OnePage("/MediaBox [0 0 300 400]");
  struct Revision {
    const char* name;
    std::vector<std::string> encryption;
  } revisions[] = {
      {"R4 AES-128", {"128", "--use-aes=y"}},
      {"R5", {"256", "--force-R5"}},
      {"R6", {"256"}},
  };
  struct Damage {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replacements;
  } damages[] = {
      {"streams Identity", {{"/StmF /StdCF", "/StmF /Identity"}}},
      {"strings and streams Identity", {{"/StmF /StdCF", "/StmF /Identity"}, {"/StrF /StdCF", "/StrF /Identity"}}},
      {"CFM None", {{"/CFM /AESV2", "/CFM /None"}, {"/CFM /AESV3", "/CFM /None"}}},
  };
  for (const Revision& revision : revisions) {
    std::vector<std::string> encryption = revision.encryption;
    encryption.insert(encryption.end(), {"--", "--object-streams=disable"});
    const std::string encrypted = enginetest::Encrypted(plain, encryption);
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(revision.name) + ", " + damage.name);
      std::string bytes = encrypted;
      for (const auto& [from, to] : damage.replacements) bytes = Replaced(bytes, from, to);
      ASSERT_NE(bytes, encrypted);
      const std::string pdf = Put(dir, "damaged.pdf", WithXRefRebuilt(bytes));
      for (const std::string password : {"", "wrong"}) {
        SCOPED_TRACE("password \"" + password + "\"");
        const auto peer = RunOracle({"qpdf", "--password=" + password, "--check", pdf});
        const std::string said = peer.out + peer.err;
        EXPECT_NE(said.find("invalid password"), std::string::npos) << said;
        TCorvanPDFLibrary1111 engine;
        EXPECT_EQ(engine.OpenDocumentFile(Wide(pdf), Wide(password)), 0);
        EXPECT_EQ(engine.TakeLastError(), 404);
        EXPECT_EQ(engine.ReadFilePageText(Wide(pdf), Wide(password), 1, 8), u"");
        EXPECT_EQ(engine.TakeLastError(), 404);
      }
      TCorvanPDFLibrary1111 engine;
      EXPECT_EQ(engine.OpenDocumentFile(Wide(pdf), u"user"), 1);
      EXPECT_EQ(engine.TakeLastError(), 0);
    }
  }
}
