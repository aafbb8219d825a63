// Paging through a long document through the engine interface holds the
// objects of the pages in use, not those of every page passed: a page's
// dictionary, content, resources, picture and link annotations are read
// again when it is shown again, and it shows the same. A page written on
// keeps what was written, and the document saves whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryPageTree.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;
using enginetest::Exported;
using enginetest::Put;
using enginetest::Wide;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

constexpr int kPages = 1000;
constexpr int kPagesPerNode = 50;
constexpr int kLinksPerPage = 4;
constexpr double kDpi = 18;

// Pages under intermediate nodes of the page tree (a lookup passes the
// pages before it in its node), sharing one font; each with content,
// resources, a picture of its own colours and link annotations with drawn
// borders, all objects of their own.
std::string LongLinkedPdf(int pages = kPages) {
  const int kNodes = (pages + kPagesPerNode - 1) / kPagesPerNode;
  const int kFirstPage = 4 + kNodes;
  constexpr int kPerPage = 4 + kLinksPerPage;
  const auto pageObject = [kFirstPage](int i) { return kFirstPage + kPerPage * i; };
  std::vector<std::string> objects;
  std::string nodes;
  for (int n = 0; n < kNodes; ++n) nodes += std::to_string(4 + n) + " 0 R ";
  objects.push_back(Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push_back(Obj(2, "<< /Type /Pages /Kids [" + nodes + "] /Count " + std::to_string(pages) + " >>"));
  objects.push_back(Obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  for (int n = 0; n < kNodes; ++n) {
    std::string kids;
    int count = 0;
    for (int i = n * kPagesPerNode; i < pages && i < (n + 1) * kPagesPerNode; ++i, ++count)
      kids += std::to_string(pageObject(i)) + " 0 R ";
    objects.push_back(Obj(4 + n, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                                     std::to_string(count) + " >>"));
  }
  for (int i = 0; i < pages; ++i) {
    const int first = pageObject(i);
    std::string annots;
    for (int k = 0; k < kLinksPerPage; ++k) annots += std::to_string(first + 4 + k) + " 0 R ";
    objects.push_back(Obj(first, "<< /Type /Page /Parent " + std::to_string(4 + i / kPagesPerNode) +
                                     " 0 R /MediaBox [0 0 300 150] /Resources " + std::to_string(first + 2) +
                                     " 0 R /Contents " + std::to_string(first + 1) + " 0 R /Annots [" + annots +
                                     "] >>"));
    objects.push_back(StreamObj(first + 1, "",
                                "BT /F1 24 Tf 10 100 Td (Page " + std::to_string(i + 1) +
                                    ") Tj ET q 80 0 0 40 200 90 cm /Im1 Do Q"));
    objects.push_back(Obj(first + 2, "<< /Font << /F1 3 0 R >> /XObject << /Im1 " + std::to_string(first + 3) +
                                         " 0 R >> /ProcSet [/PDF /Text /ImageC] >>"));
    std::string pixels;
    for (int p = 0; p < 4; ++p)
      pixels += {static_cast<char>(i * 7 + p * 60), static_cast<char>(i * 13), static_cast<char>(255 - i % 256)};
    objects.push_back(StreamObj(first + 3,
                                "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8",
                                pixels));
    for (int k = 0; k < kLinksPerPage; ++k) {
      const int x = 10 + 70 * k + (i % 5) * 3;
      objects.push_back(Obj(first + 4 + k, "<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " 10 " +
                                               std::to_string(x + 50) + " " + std::to_string(30 + k * 10) +
                                               "] /Border [0 0 2] /C [0 0 1] /A << /S /GoTo /D [" +
                                               std::to_string(pageObject((i + 37 * (k + 1)) % pages)) +
                                               " 0 R /Fit] >> >>"));
    }
  }
  return doctest::MakePdf(objects).bytes;
}

// The memory a page passed may leave held: the page tree's own entry for
// it (some 150 bytes), where keeping the page's objects (its dictionary,
// content, resources, picture and links) takes some 7 KiB.
constexpr int64_t kHeldPerPagePassed = 1024;

// Shows every page in turn as the program's page view does. The memory
// held after the hundredth page grows by no more than the tree's entries
// by the thousandth. Pages shown again show as they did.
void PageThroughWithinBound(const std::string& file) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  ASSERT_EQ(engine.GetPageTotal(), kPages);
  std::map<int, std::string> pictures;
  int64_t heldAt100 = 0, kept = 0;
  for (int page = 1; page <= kPages; ++page) {
    const std::string picture = Exported(engine, kDpi, page, kExportBMP);
    ASSERT_FALSE(picture.empty()) << page;
    if (page % 97 == 1 || page == 100 || page == kPages) {
      pictures[page] = picture;
      if (page > 100) kept += static_cast<int64_t>(picture.capacity());
    }
    if (page == 100) heldAt100 = enginecost::HeldBytes();
  }
  // (Less the pictures this test keeps.)
  const int64_t grown = enginecost::HeldBytes() - heldAt100 - kept;
  EXPECT_LT(grown, kHeldPerPagePassed * (kPages - 100)) << heldAt100;
  ASSERT_NE(pictures[1], pictures[98]);
  for (const auto& [page, picture] : pictures) EXPECT_EQ(Exported(engine, kDpi, page, kExportBMP), picture) << page;
  // A page shown after the others went is shown as by an engine that
  // never showed another page.
  TCorvanPDFLibrary1111 fresh;
  ASSERT_EQ(fresh.OpenDocumentFile(Wide(file), u""), 1);
  EXPECT_EQ(Exported(fresh, kDpi, 98, kExportBMP), pictures[98]);
}

}  // namespace

TEST(LongDocumentMemory, PagesOfAClassicTableHoldNoMoreThanTheTree) {
  ScratchDir dir;
  PageThroughWithinBound(Put(dir, "long.pdf", LongLinkedPdf()));
}

TEST(LongDocumentMemory, PagesOfObjectStreamsHoldNoMoreThanTheTree) {
  REQUIRE_PROGRAM("qpdf");
  ScratchDir dir;
  const std::string plain = Put(dir, "plain.pdf", LongLinkedPdf());
  const std::string packed = (dir / "packed.pdf").string();
  const auto result =
      RunOracle({"qpdf", "--object-streams=generate", "--stream-data=preserve", plain, packed}, {}, 120);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  PageThroughWithinBound(packed);
}

// Page 7 written on and left for page 8 stays as written while every page
// is shown and let go of around it; the saved file passes qpdf's check,
// holds the written words where pdftotext finds them and shows every page
// as the engine showed it.
TEST(LongDocumentMemory, AWrittenPageAndTheSavedFileOutliveThePagesLetGo) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  constexpr int kShort = 120;
  ScratchDir dir;
  const std::string file = Put(dir, "long.pdf", LongLinkedPdf(kShort));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  std::vector<std::string> pictures(kShort + 1);
  for (int page = 1; page <= kShort; ++page) pictures[page] = Exported(engine, kDpi, page, kExportBMP);
  ASSERT_EQ(engine.SetCurrentPage(7), 1);
  engine.SelectUnitSystem(2);  // inches
  engine.SelectOriginCorner(1);
  ASSERT_EQ(engine.ApplyTextSize(14), 1);
  ASSERT_EQ(engine.DrawTextAt(0.5, 1, u"Written on page seven"), 1);
  ASSERT_EQ(engine.SetCurrentPage(8), 1);
  const std::string written = Exported(engine, kDpi, 7, kExportBMP);
  EXPECT_NE(written, pictures[7]);
  pictures[7] = written;
  for (int page = 1; page <= kShort; ++page)
    if (page != 7) {
      EXPECT_EQ(Exported(engine, kDpi, page, kExportBMP), pictures[page]) << page;
    }
  EXPECT_EQ(Exported(engine, kDpi, 7, kExportBMP), pictures[7]);

  const std::string saved = (dir / "saved.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
  const auto check = RunOracle({"qpdf", "--check", saved}, {}, 60);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const auto text = RunOracle({"pdftotext", "-q", "-f", "7", "-l", "7", saved, "-"}, {}, 60);
  EXPECT_NE(text.out.find("Written on page seven"), std::string::npos) << text.out;
  TCorvanPDFLibrary1111 reopened;
  ASSERT_EQ(reopened.OpenDocumentFile(Wide(saved), u""), 1);
  ASSERT_EQ(reopened.GetPageTotal(), kShort);
  for (int page = 1; page <= kShort; ++page)
    EXPECT_EQ(Exported(reopened, kDpi, page, kExportBMP), pictures[page]) << page;
}

// The program's page view selects each page before it shows it. A page
// only selected, with a font current, costs nothing once the selection
// moves on: the engine holds no more after the thousandth page than the
// tree's entries add to what it held after the hundredth, and the file
// saved then holds the pages as they were, but for the one written on.
TEST(LongDocumentMemory, PagesOnlySelectedAreLeftAsTheyWere) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  ScratchDir dir;
  const std::string file = Put(dir, "long.pdf", LongLinkedPdf());
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  ASSERT_NE(engine.AddBuiltInFont(4), 0);
  int64_t heldAt100 = 0;
  for (int page = 1; page <= kPages; ++page) {
    ASSERT_EQ(engine.SetCurrentPage(page), 1);
    if (page == 7) {
      ASSERT_EQ(engine.DrawTextAt(20, 20, u"Written on page seven"), 1);
    }
    ASSERT_FALSE(Exported(engine, kDpi, page, kExportBMP).empty()) << page;
    if (page == 100) heldAt100 = enginecost::HeldBytes();
  }
  const int64_t grown = enginecost::HeldBytes() - heldAt100;
  EXPECT_LT(grown, kHeldPerPagePassed * (kPages - 100)) << heldAt100;
  ASSERT_EQ(engine.SetCurrentPage(3), 1);

  const std::string saved = (dir / "saved.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
  const auto check = RunOracle({"qpdf", "--check", saved}, {}, 120);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const auto pages = RunOracle({"qpdf", "--show-npages", saved}, {}, 60);
  EXPECT_EQ(pages.out, std::to_string(kPages) + "\n");
  const auto textOf = [](const std::string& pdf, int first, int last) {
    return RunOracle({"pdftotext", "-q", "-f", std::to_string(first), "-l", std::to_string(last), pdf, "-"}, {}, 120)
        .out;
  };
  EXPECT_EQ(textOf(saved, 1, 6), textOf(file, 1, 6));
  EXPECT_EQ(textOf(saved, 8, kPages), textOf(file, 8, kPages));
  EXPECT_NE(textOf(saved, 7, 7).find("Written on page seven"), std::string::npos);
  // Every page but the one written on and the one selected keeps the
  // contents it had.
  const auto contents = RunOracle({"qpdf", "--json", "--json-key=pages", saved}, {}, 120);
  const auto original = RunOracle({"qpdf", "--json", "--json-key=pages", file}, {}, 120);
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  const auto contentsOf = [](const std::string& json) {
    std::vector<std::string> lists;
    for (size_t at = json.find("\"contents\""); at != std::string::npos; at = json.find("\"contents\"", at + 1))
      lists.push_back(json.substr(at, json.find(']', at) - at));
    return lists;
  };
  const std::vector<std::string> before = contentsOf(original.out), after = contentsOf(contents.out);
  ASSERT_EQ(after.size(), static_cast<size_t>(kPages));
  ASSERT_EQ(before.size(), after.size());
  int differing = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) {
      ++differing;
      EXPECT_TRUE(i == 6 || i == 2) << "page " << i + 1 << ": " << after[i];
    }
  EXPECT_EQ(differing, 2);
}
