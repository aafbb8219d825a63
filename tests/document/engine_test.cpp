// The engine interface: handles, opening files and streams with the
// last-error codes, information items, security items, units and
// coordinates, packed print options and the page bookkeeping of exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

using enginetest::ManyPagePdf;
using enginetest::Encrypted;
using enginetest::Put;
using enginetest::Wide;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

int32_t OpenBytes(TOrvelPDF& engine, const std::string& bytes, const std::u16string& password) {
  TMemoryStream stream;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  return engine.OpenDocumentStream(stream, password);
}

}  // namespace

// A fresh engine holds one default document, already selected and given the first handle; asking
// twice gives the same handle, and a null object has handle 0.
TEST(EngineHandles, HandlesNameListedObjectsOnly) {
  TCorvanPDFLibrary1111 engine;
  TPDFDocument* defaultDocument = engine.SelectedDocument();
  ASSERT_NE(defaultDocument, nullptr);
  EXPECT_EQ(engine.DocumentCount(), 1);
  const int32_t handle = engine.HandleOfObject(defaultDocument);
  EXPECT_EQ(handle, 0x58000000);
  EXPECT_EQ(engine.HandleOfObject(defaultDocument), handle);
  EXPECT_EQ(engine.HandleOfObject(static_cast<TPDFDocument*>(nullptr)), 0);

  // The cases probe the handle bits. 0x58000000 has bits 30, 28 and 27 set and index 0. So
  // 0x50000000 (no bit 27) and 0x18000000 (no bit 30) name nothing, while adding bit 31 or bit 29
  // still names the default document.
  struct Case {
    int32_t handle;
    bool names;
  } cases[] = {
      {0, false},
      {0x58000000, true},
      {0x58000001, false},  // the list count
      {static_cast<int32_t>(0xD8000000u), true},  // bit 31 is not looked at
      {0x78000000, true},                         // nor bit 29
      {0x50000000, false},
      {0x18000000, false},
      {-1, false},
  };
  // Every lookup must agree for each handle: object and document lookups succeed exactly for
  // listed handles, the font lookup never accepts a document's handle, and selecting returns 1 or
  // 0 to match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(engine.ObjectFromHandle(c.handle) != nullptr, c.names);
    EXPECT_EQ(engine.DocumentFromHandle(c.handle), c.names ? defaultDocument : nullptr);
    EXPECT_EQ(engine.FontFromHandle(c.handle), nullptr);
    EXPECT_EQ(engine.SelectDocumentHandle(c.handle), c.names ? 1 : 0);
  }
}

// Each failed open must report its code once through TakeLastError and leave both the selection
// and the document count as they were. 401 is expected for anything that cannot be read as a
// document, 404 for an empty or wrong password.
TEST(EngineDocuments, OpeningReportsTheLastErrorAndKeepsTheSelection) {
  REQUIRE_PROGRAM("qpdf");
  ScratchDir dir;
  const std::string good = Put(dir, "good.pdf", ManyPagePdf(3));
  const std::string locked = Put(dir, "locked.pdf", Encrypted(ManyPagePdf(2), {"128", "--use-aes=y"}));
  const std::string damaged = Put(dir, "damaged.pdf", "%PDF-1.4\nnothing here that is a PDF\n");
  const std::string garbage = Put(dir, "garbage.pdf", std::string(4000, '\x07'));

  TCorvanPDFLibrary1111 engine;
  TPDFDocument* first = engine.SelectedDocument();
  struct Case {
    std::string file;
    std::u16string password;
    int32_t result, error;
    int32_t pages;  // of the selected document afterwards
  } cases[] = {
      {(dir / "missing.pdf").string(), u"", 0, 401, 0},
      {dir.Path().string(), u"", 0, 401, 0},  // a folder is no file
      {damaged, u"", 0, 401, 0},
      {garbage, u"", 0, 401, 0},
      {locked, u"wrong", 0, 404, 0},
      {locked, u"", 0, 404, 0},
      {locked, u"user", 1, 0, 2},
      {good, u"", 1, 0, 3},
      {locked, u"owner", 1, 0, 2},
  };
  // Counts the documents the engine should hold, starting at 1 for the default document.
  int32_t documents = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + std::string(c.password.begin(), c.password.end()));
    TPDFDocument* before = engine.SelectedDocument();
    EXPECT_EQ(engine.OpenDocumentFile(Wide(c.file), c.password), c.result);
    // The second call returns 0, so taking the last error also clears it.
    EXPECT_EQ(engine.TakeLastError(), c.error);
    EXPECT_EQ(engine.TakeLastError(), 0);
    if (c.result == 0) {
      EXPECT_EQ(engine.SelectedDocument(), before);
      EXPECT_EQ(engine.DocumentCount(), documents);
      continue;
    }
    // A successful open appends a document, selects it, records its file name and makes page 1
    // current.
    ++documents;
    EXPECT_EQ(engine.DocumentCount(), documents);
    EXPECT_NE(engine.SelectedDocument(), before);
    EXPECT_EQ(engine.SelectedDocument()->FileName, Wide(c.file));
    EXPECT_EQ(engine.GetPageTotal(), c.pages);
    EXPECT_EQ(engine.GetCurrentPageNumber(), 1);
    // Each loaded document has the next handle.
    EXPECT_EQ(engine.HandleOfObject(engine.SelectedDocument()), 0x58000000 + documents - 1);
  }
  // Documents stay selectable by their handles.
  EXPECT_EQ(engine.SelectDocumentHandle(0x58000000), 1);
  EXPECT_EQ(engine.SelectedDocument(), first);
  // Handle 0x58000002 is the third listed document: the default one, then locked.pdf opened with
  // the user password, then good.pdf, hence 3 pages.
  EXPECT_EQ(engine.SelectDocumentHandle(0x58000002), 1);
  EXPECT_EQ(engine.GetPageTotal(), 3);
}

// A large file opened from disk gives what a copy of it in memory gives;
// files cut short or empty fail with the file error or are repaired, and
// never read past their end.
TEST(EngineDocuments, LargeFilesOpenAsViewsAndShortFilesFailClearly) {
  ScratchDir dir;
  const std::string whole = ManyPagePdf(700);
  ASSERT_GT(whole.size(), 96u * 1024);
  const size_t startxref = whole.rfind("startxref");
  ASSERT_NE(startxref, std::string::npos);
  // Keeps everything before the last startxref and points it at an offset far beyond the file's
  // end, so the cross-reference cannot be followed; the table expects all 700 pages back through
  // repair.
  std::string pastEnd = whole.substr(0, startxref) + "startxref\n9999999999\n%%EOF\n";
  struct Case {
    std::string name, bytes;
    int32_t result, error, pages;
  } cases[] = {
      {"whole.pdf", whole, 1, 0, 700},
      {"after-junk.pdf", std::string(3000, '#') + "\n" + whole, 1, 0, 700},
      {"startxref-past-end.pdf", pastEnd, 1, 0, 700},  // repaired from the objects
      {"empty.pdf", "", 0, 401, 0},
      {"header-only.pdf", "%PDF-1.7\n", 0, 401, 0},
      {"cut-in-header.pdf", whole.substr(0, 6), 0, 401, 0},
      // A header and the start of an object: a document without pages.
      {"cut-in-first-object.pdf", whole.substr(0, 20), 1, 0, 0},
  };
  // The whole file opened from memory is the reference each successful file case is compared with.
  TCorvanPDFLibrary1111 memory;
  ASSERT_EQ(OpenBytes(memory, whole, u""), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCorvanPDFLibrary1111 engine;
    const std::string file = Put(dir, c.name, c.bytes);
    EXPECT_EQ(engine.OpenDocumentFile(Wide(file), u""), c.result);
    EXPECT_EQ(engine.TakeLastError(), c.error);
    // Failed cases only check the error code, and a document without pages has no page to compare.
    if (c.result != 1) continue;
    ASSERT_EQ(engine.GetPageTotal(), c.pages);
    if (c.pages == 0) continue;
    // Pages 1, 2 and 700 cover both ends of the document; page 2 is expected 300 wide and the
    // others 200, while every height must equal the memory copy's.
    for (const int32_t page : {1, 2, 700}) {
      ASSERT_EQ(engine.SetCurrentPage(page), 1);
      ASSERT_EQ(memory.SetCurrentPage(page), 1);
      EXPECT_EQ(engine.MediaWidthInUnits(), page == 2 ? 300 : 200);
      EXPECT_EQ(engine.MediaHeightInUnits(), memory.MediaHeightInUnits());
    }
  }
  // Cut in the middle: the objects before the cut are found again.
  const std::string file = Put(dir, "cut.pdf", whole.substr(0, whole.size() / 2));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  // The same half opened from memory must find the same number of pages, and page 2 must still be
  // there with its width.
  TCorvanPDFLibrary1111 cutInMemory;
  ASSERT_EQ(OpenBytes(cutInMemory, whole.substr(0, whole.size() / 2), u""), 1);
  EXPECT_EQ(engine.GetPageTotal(), cutInMemory.GetPageTotal());
  ASSERT_EQ(engine.SetCurrentPage(2), 1);
  EXPECT_EQ(engine.MediaWidthInUnits(), 300);
}

namespace {

// A long document of short text pages whose page and resource objects
// qpdf packs into object streams (a hundred to a stream), so that reading
// it page by page passes through many of them.
std::string LongTextPdf(const ScratchDir& dir, int pageCount) {
  // Page i takes four consecutive objects from 5 + 4i: page, resources, a ProcSet array and the
  // content stream. Page 1 uses objects 5 to 8 and page 2 objects 9 to 12, matching the Kids list
  // built first.
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < pageCount; ++i) kids += std::to_string(5 + 4 * i) + " 0 R ";
  objects.push_back(doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push_back(doctest::Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>"));
  objects.push_back(doctest::Obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  objects.push_back(doctest::Obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
  for (int i = 0; i < pageCount; ++i) {
    const int page = i + 1, first = 5 + 4 * i;
    objects.push_back(doctest::Obj(first, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Resources " +
                                              std::to_string(first + 1) + " 0 R /Contents " +
                                              std::to_string(first + 3) + " 0 R >>"));
    // Odd pages use font object 3 and even pages object 4, so both fonts stay in use throughout.
    objects.push_back(doctest::Obj(first + 1, "<< /Font << /F1 " + std::string(page % 2 ? "3" : "4") +
                                                  " 0 R >> /ProcSet " + std::to_string(first + 2) + " 0 R >>"));
    objects.push_back(doctest::Obj(first + 2, "[/PDF /Text]"));
    // The word number varies per page: page 150 gives 150 × 7 = 1050, modulo 1000 = 50, so its
    // text ends in word50.
    const std::string words = "(Page " + std::to_string(page) + " of the long manual, word" +
                              std::to_string(page * 7 % 1000) + ")";
    objects.push_back(doctest::StreamObj(first + 3, "", "BT /F1 12 Tf 20 60 Td " + words + " Tj ET"));
  }
  // The uncompressed file is written first and qpdf rewrites it into long.pdf with generated
  // object streams; a failing qpdf is reported, but the packed path is still returned.
  const std::string plain = Put(dir, "plain.pdf", doctest::MakePdf(objects).bytes);
  const std::string packed = (dir / "long.pdf").string();
  const auto result = RunOracle({"qpdf", "--object-streams=generate", plain, packed});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return packed;
}

}  // namespace

// Every page of a long document read in turn through the interface gives
// pdftotext's words, read back to front the same text again (object streams
// let go on the way are decoded anew), and read straight from the file the
// same text too.
TEST(EngineText, ALongDocumentPageAfterPageReadsAsPdftotextDoes) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  ScratchDir dir;
  constexpr int kPages = 800;
  const std::string file = LongTextPdf(dir, kPages);
  // pdftotext ends each page with a form feed, so splitting on it gives one string per page and
  // possibly a trailing piece, which is why at least kPages strings are required.
  const auto oracle = RunOracle({"pdftotext", "-q", file, "-"}, {}, 120);
  ASSERT_EQ(oracle.exitCode, 0);
  std::vector<std::string> expected;
  std::stringstream pages(oracle.out);
  for (std::string page; std::getline(pages, page, '\f');) expected.push_back(page);
  ASSERT_GE(expected.size(), static_cast<size_t>(kPages));

  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  ASSERT_EQ(engine.GetPageTotal(), kPages);
  // More than 4 × 800 = 3200 indirect objects: four per page plus the catalog, page tree and
  // fonts.
  ASSERT_GT(engine.SelectedDocument()->IndObjs.size(), static_cast<size_t>(4 * kPages));
  // Indexed by page number from 1; slot 0 stays empty.
  std::vector<std::u16string> texts(kPages + 1);
  for (int page = 1; page <= kPages; ++page) {
    ASSERT_EQ(engine.SetCurrentPage(page), 1);
    texts[page] = engine.ExtractPageText(8);
    ASSERT_EQ(testsupport::Words(Utf16ToUtf8(texts[page])), testsupport::Words(expected[page - 1])) << page;
  }
  // After every page has been read forward, the engine may keep no more than kKeptObjectStreams
  // decoded object streams.
  EXPECT_LE(engine.SelectedDocument()->ObjectStreams.size(), kKeptObjectStreams);
  // Going back from page 800 in steps of 37 (800, 763, 726, ...) revisits pages whose streams were
  // let go, and each must give exactly the text read the first time.
  for (int page = kPages; page >= 1; page -= 37) {
    ASSERT_EQ(engine.SetCurrentPage(page), 1);
    EXPECT_EQ(engine.ExtractPageText(8), texts[page]) << page;
  }
  // A second engine reads every third page straight from the file with ReadFilePageText, without
  // opening it as its selected document.
  TCorvanPDFLibrary1111 straight;
  for (int page = 1; page <= kPages; page += 3)
    EXPECT_EQ(testsupport::Words(Utf16ToUtf8(straight.ReadFilePageText(Wide(file), u"", page, 8))),
              testsupport::Words(Utf16ToUtf8(texts[page])))
        << page;
}

// A document opened from a stream has no file name; a failed open of an empty stream returns 0
// with 401 and keeps the four-page document selected.
TEST(EngineDocuments, StreamsOpenLikeFiles) {
  TCorvanPDFLibrary1111 engine;
  EXPECT_EQ(OpenBytes(engine, ManyPagePdf(4), u""), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);
  EXPECT_EQ(engine.GetPageTotal(), 4);
  EXPECT_TRUE(engine.SelectedDocument()->FileName.empty());
  EXPECT_EQ(OpenBytes(engine, "", u""), 0);
  EXPECT_EQ(engine.TakeLastError(), 401);
  EXPECT_EQ(engine.GetPageTotal(), 4);
}

// Item 7 is the creation date, filled out to the full form: "(2014)" lacks the D: prefix, month,
// day, time and zone and becomes D:20140101000000-00'00'. A Z zone keeps its Z and gets 00'00'.
// Trailing text, an empty or absent entry, or a three-digit year give an empty item and error 999.
TEST(EngineDocuments, InformationItemsAndDateNormalisation) {
  struct Case {
    std::string creationDate;  // the PDF string's text, absent when empty
    std::u16string item7;
    int32_t error;
  } cases[] = {
      {"(D:2014)", u"D:20140101000000-00'00'", 0},
      {"(2014)", u"D:20140101000000-00'00'", 0},
      {"(D:20140305)", u"D:20140305000000-00'00'", 0},
      {"(D:20140305123456Z)", u"D:20140305123456Z00'00'", 0},
      {"(D:20140305123456+01'00')", u"D:20140305123456+01'00'", 0},
      {"(D:20140305123456+01'00'extra)", u"", 999},
      {"()", u"", 999},
      {"", u"", 999},
      {"(D:201)", u"", 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creationDate);
    std::string info = "<< /Title (A Title) /Author <FEFF00C4006C0069> /Subject (S) /Keywords (K) "
                       "/Creator (C) /Producer (P) /ModDate (D:1999) ";
    if (!c.creationDate.empty()) info += "/CreationDate " + c.creationDate;
    info += " >>";
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(OpenBytes(engine, ManyPagePdf(1, info, "%PDF-1.6\n"), u""), 1);
    EXPECT_EQ(engine.GetDocumentInfoItem(7), c.item7);
    EXPECT_EQ(engine.TakeLastError(), c.error);
    // Items 0 to 6 are the header version, the author (written as a hex string and expected back
    // as text), title, subject, keywords, creator and producer; item 8 fills out the modification
    // date the same way.
    const std::u16string expected[] = {u"1.6", u"\u00C4li", u"A Title", u"S", u"K", u"C", u"P"};
    for (int32_t item = 0; item <= 6; ++item) EXPECT_EQ(engine.GetDocumentInfoItem(item), expected[item]) << item;
    EXPECT_EQ(engine.GetDocumentInfoItem(8), u"D:19990101000000-00'00'");
    // Numbers outside 0 to 8 give an empty item and, unlike a bad date, set no error.
    for (int32_t item : {9, -1, 100}) EXPECT_EQ(engine.GetDocumentInfoItem(item), u"");
    EXPECT_EQ(engine.TakeLastError(), 0);
  }
}

// The default document names the engine as both creator and producer.
TEST(EngineDocuments, TheDefaultDocumentNamesTheEngine) {
  TCorvanPDFLibrary1111 engine;
  EXPECT_EQ(engine.GetDocumentInfoItem(6), kOrvelProductText);
  EXPECT_EQ(engine.GetDocumentInfoItem(5), kOrvelProductText);
  EXPECT_EQ(engine.GetDocumentInfoItem(6).rfind(u"Corvan Orvel PDF Library 11.11 (", 0), 0u);
  const std::u16string created = engine.GetDocumentInfoItem(7);
  // 23 characters is the full date form: D:, fourteen digits, a sign, two hour digits, a quote,
  // two minute digits and a quote.
  EXPECT_EQ(created.size(), 23u);
  EXPECT_EQ(created, engine.GetDocumentInfoItem(8));
  EXPECT_EQ(engine.TakeLastError(), 0);
  // Remaining defaults: not encrypted, not linearised, JPEG quality 75 and parse mode 2.
  EXPECT_EQ(engine.GetEncryptionKind(), 0);
  EXPECT_EQ(engine.GetLinearizedFlag(), 0);
  EXPECT_EQ(engine.JPEGQuality(), 75);
  EXPECT_EQ(engine.DocumentParseMode(), 2);
}

TEST(EngineSecurity, ItemsOfPlainAndEncryptedFiles) {
  REQUIRE_PROGRAM("qpdf");
  const std::string plain = ManyPagePdf(1);
  // Each row lists the expected values of security items 0 to 14; every encrypted row expects kind
  // 1 and its key length in bits, whichever password opens it.
  struct Case {
    const char* name;
    std::vector<std::string> encryption;  // empty: not encrypted
    std::u16string password;
    int32_t kind, bits;
    std::vector<int32_t> items;  // items 0..14
  } cases[] = {
      {"plain", {}, u"", 0, 0, {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 2, 2, 0, 11}},
      {"40-bit, no printing", {"40", "--print=n"}, u"user", 1, 40, {1, 3, 3, 5, 6, 6, 6, 5, 5, 5, 7, 3, 2, 0, 11}},
      {"40-bit, owner", {"40", "--modify=n", "--extract=n"}, u"owner", 1, 40, {1, 3, 3, 4, 5, 5, 6, 5, 5, 5, 7, 2, 3, 0, 11}},
      {"128-bit RC4, low printing", {"128", "--use-aes=n", "--print=low"}, u"user", 1, 128,
       {1, 3, 3, 10, 6, 6, 6, 6, 6, 6, 8, 3, 2, 0, 11}},
      {"AES-128, no assembly", {"128", "--use-aes=y", "--assemble=n"}, u"user", 1, 128,
       {1, 3, 3, 4, 6, 6, 6, 6, 6, 5, 12, 3, 2, 0, 11}},
      {"AES-256", {"256"}, u"user", 1, 256, {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 15, 3, 2, 0, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCorvanPDFLibrary1111 engine;
    // The plain bytes are used as they are when the row gives no arguments; otherwise qpdf
    // encrypts them with those arguments.
    const std::string bytes = c.encryption.empty() ? plain : Encrypted(plain, c.encryption);
    ASSERT_EQ(OpenBytes(engine, bytes, c.password), 1);
    EXPECT_EQ(engine.GetEncryptionKind(), c.kind);
    EXPECT_EQ(engine.GetEncryptionKeyBits(), c.bits);
    for (int32_t item = 0; item <= 14; ++item) EXPECT_EQ(engine.QuerySecurityItem(item), c.items[item]) << "item " << item;
    EXPECT_EQ(engine.TakeLastError(), 0);
  }
}

// Unit 0 is points, 1 millimetres (25.4 mm is 72 points) and 2 inches (72 points). Corner 1
// measures y from the top, 2 also x from the right, 3 only x from the right. On the 300 × 100
// page, 1 inch becomes 300 − 72 = 228 across or 100 − 72 = 28 up.
TEST(EngineUnits, CoordinatesFollowUnitsAndCorner) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(3), u""), 1);
  ASSERT_EQ(engine.SetCurrentPage(2), 1);  // 300 x 100
  struct Case {
    int32_t units, corner;
    double x, y, length;
    double px, py, plength, width, height;
  } cases[] = {
      {0, 0, 10, 20, 5, 10, 20, 5, 300, 100},
      {2, 1, 1, 1, 1, 72, 28, 72, 300.0 / 72, 100.0 / 72},
      {2, 2, 1, 1, 1, 228, 28, 72, 300.0 / 72, 100.0 / 72},
      {2, 3, 1, 1, 1, 228, 72, 72, 300.0 / 72, 100.0 / 72},
      {1, 0, 25.4, 25.4, 25.4, 72, 72, 72, 300 * 0.35277777777777775, 100 * 0.35277777777777775},
      {7, 9, 10, 20, 5, 10, 20, 5, 300, 100},    // points and bottom-left
      {-1, -1, 10, 20, 5, 10, 20, 5, 300, 100},  // as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << "/" << c.corner);
    // Unknown units and corners are still accepted with 1 and fall back to points and bottom-left,
    // as the last two rows show.
    EXPECT_EQ(engine.SelectUnitSystem(c.units), 1);
    EXPECT_EQ(engine.SelectOriginCorner(c.corner), 1);
    EXPECT_NEAR(engine.HorzUnitsToPoints(c.x), c.px, 1e-9);
    EXPECT_NEAR(engine.VertUnitsToPoints(c.y), c.py, 1e-9);
    EXPECT_NEAR(engine.UnitsToPoints(c.length), c.plength, 1e-9);
    EXPECT_NEAR(engine.MediaWidthInUnits(), c.width, 1e-9);
    EXPECT_NEAR(engine.MediaHeightInUnits(), c.height, 1e-9);
  }
  // Inches from the top-left corner of a Letter page.
  TCorvanPDFLibrary1111 letter;
  // On the 792-point-high Letter page, 1 inch down from the top is 792 − 72 = 720 points up.
  EXPECT_EQ(OpenBytes(letter, pigmoratest::MakePdf(612, 792, "", ""), u""), 1);
  letter.SelectUnitSystem(2);
  letter.SelectOriginCorner(1);
  EXPECT_NEAR(letter.VertUnitsToPoints(1.0), 720, 1e-9);
  EXPECT_NEAR(letter.HorzUnitsToPoints(1.0), 72, 1e-9);
  // Each document keeps its own units: the first one is still in points.
  EXPECT_EQ(letter.SelectDocumentHandle(0x58000000), 1);
  EXPECT_NEAR(letter.UnitsToPoints(1.0), 1.0, 1e-12);
}

// The area is given in inches from the top-left corner and stored in points: left 72, top 792 − 72
// = 720, width 2 × 72 = 144, height 0.5 × 72 = 36.
TEST(EngineUnits, TextCaptureArea) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, pigmoratest::MakePdf(612, 792, "", ""), u""), 1);
  engine.SelectUnitSystem(2);
  engine.SelectOriginCorner(1);
  EXPECT_EQ(engine.SetTextCaptureArea(1, 1, 2, 0.5), 1);
  TOrvelCaptureArea area = engine.TextCaptureArea();
  EXPECT_TRUE(area.On);
  EXPECT_NEAR(area.Left, 72, 1e-9);
  EXPECT_NEAR(area.Top, 720, 1e-9);
  EXPECT_NEAR(area.Width, 144, 1e-9);
  EXPECT_NEAR(area.Height, 36, 1e-9);
  // A zero width or height returns 2 and switches the area off without storing the new position:
  // left stays 72, not 3 × 72.
  for (auto size : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}}) {
    EXPECT_EQ(engine.SetTextCaptureArea(3, 3, size.first, size.second), 2);
    area = engine.TextCaptureArea();
    EXPECT_FALSE(area.On);
    EXPECT_NEAR(area.Left, 72, 1e-9);  // the edges are kept
  }
}

// Pages outside 1 to 3, including 0 and negatives, return 0 and leave the current page unchanged.
TEST(EnginePages, CurrentPageSelection) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(OpenBytes(engine, ManyPagePdf(3), u""), 1);
  struct Case {
    int32_t page, result, selected;
  } cases[] = {{2, 1, 2}, {4, 0, 2}, {0, 0, 2}, {-5, 0, 2}, {3, 1, 3}, {1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine.SetCurrentPage(c.page), c.result) << c.page;
    EXPECT_EQ(engine.GetCurrentPageNumber(), c.selected) << c.page;
  }
}

// Each call stores its title and returns the title's position, counted from 450, shifted up eight
// bits, plus a low byte from scaling and auto-rotation. The second title gives 451 × 256 + 0x12,
// and scaling 0x13 adds only its low four bits, 3.
TEST(EnginePrinting, PackedOptionsCarryTheTitlePosition) {
  TCorvanPDFLibrary1111 engine;
  struct Case {
    int32_t scaling, autoRotate;
    const char16_t* title;
    int32_t packed;
  } cases[] = {
      {1, -1, u"First", (450 << 8) + 0x31},
      {2, 1, u"Second", (451 << 8) + 0x12},
      {0x13, 0, u"Third", (452 << 8) + 0x03},
      {0, 5, u"\u00DCber", (453 << 8) + 0x10},
  };
  for (const Case& c : cases) EXPECT_EQ(engine.PackPrintOptions(c.scaling, c.autoRotate, c.title), c.packed);
  ASSERT_EQ(engine.PrintTitles().GetCount(), 4);
  // Titles are kept as UTF-8, so Ü is stored as the two bytes C3 9C.
  EXPECT_EQ(engine.PrintTitles().GetString(3), "\xC3\x9C" "ber");
}

TEST(EnginePrinting, UnknownPrinterNamesPrintNothing) {
  // Only a print service that refuses at once is in reach.
  setenv("CUPS_SERVER", "127.0.0.1:9", 1);
  TCorvanPDFLibrary1111 engine;
  // With no reachable print service the name is unknown, and printing a page range to it returns
  // 0.
  EXPECT_FALSE(engine.PrinterNameExists(u"No Such Printer Anywhere"));
  EXPECT_EQ(engine.PrintPageRangeByName(u"No Such Printer Anywhere", 1, 1, 0), 0);
}

// Every case returns empty text here, and only the error code tells them apart: 401 for a missing
// file, 409 for a file without a PDF header, 404 for an encrypted file read with an empty
// password, and 0 for a readable one.
TEST(EngineText, FilePageTextReportsWhatStopsIt) {
  REQUIRE_PROGRAM("qpdf");
  ScratchDir dir;
  const std::string good = Put(dir, "good.pdf", ManyPagePdf(2));
  const std::string locked = Put(dir, "locked.pdf", Encrypted(ManyPagePdf(1), {"128", "--use-aes=y"}));
  const std::string noHeader = Put(dir, "noheader.pdf", "no PDF at all");
  struct Case {
    std::string file;
    int32_t error;
  } cases[] = {
      {(dir / "missing.pdf").string(), 401},
      {noHeader, 409},
      {locked, 404},
      {good, 0},
  };
  TCorvanPDFLibrary1111 engine;
  for (const Case& c : cases) {
    EXPECT_EQ(engine.ReadFilePageText(Wide(c.file), u"", 1, 3), u"") << c.file;
    EXPECT_EQ(engine.TakeLastError(), c.error) << c.file;
  }
  // Reading a file leaves the selected document alone.
  EXPECT_EQ(engine.DocumentCount(), 1);
  // The default document gives empty text for its page, without an error.
  EXPECT_EQ(engine.ExtractPageText(9), u"");
  EXPECT_EQ(engine.TakeLastError(), 0);
}
