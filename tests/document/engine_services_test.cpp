// The engine interface over the document services, on pages with text:
// page text of every kind and of a capture area, page text read straight
// from plain and encrypted files, saving with the document information and
// its XMP packet, drawing text with the standard fonts, optional content in
// exports, and the documents the interface frees. Oracles: pdftotext,
// pdfinfo, pdftoppm, qpdf and xmllint.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;
using enginetest::Encrypted;
using enginetest::Put;
using enginetest::Wide;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A one-page file: the page (object 3) has pageEntries and shows content
// with /F1, Helvetica; the catalog gets catalogEntries and extra objects
// follow from number 6.
std::string TextPdf(const std::string& content, const std::string& pageEntries = "/MediaBox [0 0 612 792]",
                    const std::string& catalogEntries = "", const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R " + pageEntries +
                 " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"),
      StreamObj(4, "", content),
      Obj(5, kHelvetica),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return doctest::MakePdf(objects, "/Info << /Title (Text) >>").bytes;
}

const std::string kTwoLines =
    "BT /F1 12 Tf 72 700 Td (Hello World) Tj 0 -20 Td (Second line of text) Tj ET";

using testsupport::Words;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

std::string PdfToText(const std::string& file, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"pdftotext", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {file, "-"});
  const auto result = RunOracle(argv, {}, 30);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// The XMP packet of a file as pdfinfo reads it, and one property of it by
// xmllint.
std::string XmpProperty(const std::string& file, const std::string& localName) {
  const auto meta = RunOracle({"pdfinfo", "-meta", file}, {}, 30);
  EXPECT_EQ(meta.exitCode, 0) << meta.err;
  const size_t start = meta.out.find("<?xpacket");
  const size_t begin = start == std::string::npos ? meta.out.find("<x:xmpmeta") : start;
  EXPECT_NE(begin, std::string::npos) << meta.out;
  if (begin == std::string::npos) return std::string();
  const auto xpath = RunOracle(
      {"xmllint", "--nonet", "--xpath", "string(//*[local-name()='" + localName + "'])", "-"}, meta.out.substr(begin),
      30);
  EXPECT_EQ(xpath.exitCode, 0) << xpath.err;
  std::string value = xpath.out;
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  return value;
}

std::string InfoLine(const std::string& pdfinfo, const std::string& key) {
  const std::string lines = "\n" + pdfinfo;
  const size_t at = lines.find("\n" + key + ":");
  if (at == std::string::npos) return std::string();
  const size_t start = lines.find_first_not_of(' ', at + key.size() + 2);
  return lines.substr(start, lines.find('\n', start) - start);
}

}  // namespace

TEST(EngineText, EveryKindOfPageText) {
  TCorvanPDFLibrary1111 engine;
  TMemoryStream stream(TextPdf(kTwoLines));
  ASSERT_EQ(engine.OpenDocumentStream(stream, u""), 1);
  struct Case {
    int32_t kind;
    const char* holds;  // a text the result must hold
  } cases[] = {
      {0, "Hello World"},
      {1, "Hello World"},
      {2, ",\"Hello World\""},
      {3, "\"Hello World\""},
      {4, "\"Hello\""},  // words kept apart
      {5, "\"Hello World\"\r\n"},
      {6, "\"World\""},
      {7, "Hello World"},
      {8, "Hello World\r\nSecond line of text\r\n"},
  };
  for (const Case& c : cases) {
    const std::string text = Utf8(engine.ExtractPageText(c.kind));
    EXPECT_NE(text.find(c.holds), std::string::npos) << c.kind << ": " << text;
    EXPECT_NE(text.find("Second"), std::string::npos) << c.kind << ": " << text;
    EXPECT_EQ(engine.TakeLastError(), 0);
  }
  // Kinds 0 and 1 agree; the listing has twelve fields a block; the layout
  // puts the two lines on rows of their own.
  EXPECT_EQ(engine.ExtractPageText(0), engine.ExtractPageText(1));
  const std::string listing = Utf8(engine.ExtractPageText(3));
  EXPECT_EQ(std::count(listing.begin(), listing.end(), ','), 22) << listing;
  const std::string layout = Utf8(engine.ExtractPageText(7));
  EXPECT_LT(layout.find("Hello World"), layout.find("Second line of text"));
  EXPECT_NE(layout.find("\r\n", layout.find("Hello World")), std::string::npos);
  // The page tree's own funnel knows the page's size too.
  std::u16string own;
  engine.SelectedDocument()->PageTree->PageText(7, nullptr, own);
  EXPECT_EQ(Utf8(own), layout);
}

TEST(EngineText, CaptureAreaIsTheRectangleShownOnThePage) {
  REQUIRE_PROGRAM("pdftotext");
  // A MediaBox away from the origin, a smaller CropBox, and a word in each
  // corner of the crop box.
  const std::string content =
      "BT /F1 12 Tf 130 750 Td (NorthWest) Tj ET BT /F1 12 Tf 560 750 Td (NorthEast) Tj ET "
      "BT /F1 12 Tf 130 120 Td (SouthWest) Tj ET BT /F1 12 Tf 560 120 Td (SouthEast) Tj ET";
  ScratchDir dir;
  for (int rotate : {0, 90, 180, 270, -90}) {
    SCOPED_TRACE(rotate);
    const std::string file =
        Put(dir, "page.pdf",
            TextPdf(content, "/MediaBox [50 60 712 852] /CropBox [100 100 662 792] /Rotate " + std::to_string(rotate)));
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    engine.SelectUnitSystem(2);
    engine.SelectOriginCorner(1);
    // The shown page is 562 x 692 points, turned.
    const bool turned = rotate % 180 != 0;
    const double width = turned ? 692 : 562, height = turned ? 562 : 692;
    struct Rect {
      double x, y, w, h;  // points from the shown page's top-left corner
    } rects[] = {{0, 0, width / 2, height / 2}, {width / 2, height / 2, width / 2, height / 2},
                 {0, height / 2, width, height / 2}};
    // pdftotext measures its rectangle on the MediaBox as shown, which
    // begins this far above and left of the crop box.
    const int turn = (rotate + 360) % 360;
    const double dx = turn == 0 ? 50 : turn == 90 ? 40 : turn == 180 ? 50 : 60;
    const double dy = turn == 0 ? 60 : turn == 90 ? 50 : turn == 180 ? 40 : 50;
    for (const Rect& r : rects) {
      SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
      const std::string theirs =
          PdfToText(file, {"-x", std::to_string(static_cast<int>(r.x + dx)), "-y",
                           std::to_string(static_cast<int>(r.y + dy)), "-W", std::to_string(static_cast<int>(r.w)),
                           "-H", std::to_string(static_cast<int>(r.h))});
      ASSERT_EQ(engine.SetTextCaptureArea(r.x / 72, r.y / 72, r.w / 72, r.h / 72), 1);
      std::vector<std::string> ours = Words(Utf8(engine.ExtractPageText(8))), expected = Words(theirs);
      std::sort(ours.begin(), ours.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(ours, expected);
    }
    // A zero width switches the area off: the whole page again.
    EXPECT_EQ(engine.SetTextCaptureArea(0, 0, 0, 1), 2);
    EXPECT_EQ(Words(Utf8(engine.ExtractPageText(8))).size(), 4u);
  }
}

TEST(EngineText, FilePageTextOfPlainAndEncryptedFiles) {
  REQUIRE_PROGRAM("qpdf");
  ScratchDir dir;
  const std::string plain = TextPdf(kTwoLines);
  struct Case {
    const char* name;
    std::vector<std::string> encryption;  // empty: not encrypted
  } cases[] = {
      {"plain", {}},
      {"RC4 40-bit R2", {"40"}},
      {"RC4 128-bit R3", {"128", "--use-aes=n"}},
      {"RC4 128-bit R4", {"128", "--use-aes=n", "--force-V4"}},
      {"AES-128 R4", {"128", "--use-aes=y"}},
      {"AES-128 R4 in object streams", {"128", "--use-aes=y", "--", "--object-streams=generate"}},
      {"AES-256 R5", {"256", "--force-R5"}},
      {"AES-256 R6", {"256"}},
  };
  TCorvanPDFLibrary1111 engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own: the document opened from the file before stays
    // open, and its file must not change under it.
    const std::string file =
        Put(dir, std::string(c.name) + ".pdf", c.encryption.empty() ? plain : Encrypted(plain, c.encryption));
    const std::vector<std::u16string> right =
        c.encryption.empty() ? std::vector<std::u16string>{u""} : std::vector<std::u16string>{u"user", u"owner"};
    for (const std::u16string& password : right) {
      for (int32_t kind : {0, 1, 8}) {
        const std::string text = Utf8(engine.ReadFilePageText(Wide(file), password, 1, kind));
        EXPECT_EQ(engine.TakeLastError(), 0);
        EXPECT_NE(text.find("Hello World"), std::string::npos) << kind << ": " << text;
        EXPECT_NE(text.find("Second line of text"), std::string::npos) << kind << ": " << text;
      }
      // Kind 1 of a file is kind 2; pages outside the document have no
      // text.
      EXPECT_EQ(engine.ReadFilePageText(Wide(file), password, 1, 1),
                engine.ReadFilePageText(Wide(file), password, 1, 2));
      EXPECT_EQ(engine.ReadFilePageText(Wide(file), password, 2, 8), u"");
      EXPECT_EQ(engine.TakeLastError(), 0);
    }
    // The document opened with the password shows the same text.
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), right.front()), 1);
    EXPECT_EQ(engine.ExtractPageText(8), u"Hello World\r\nSecond line of text\r\n");
    if (c.encryption.empty()) continue;
    for (const std::u16string password : {u"", u"wrong", u"User"}) {
      EXPECT_EQ(engine.ReadFilePageText(Wide(file), password, 1, 8), u"");
      EXPECT_EQ(engine.TakeLastError(), 404);
    }
  }
}

// Pages read one call after the other share the reader of their file; a
// file written again in between is read anew, even under its old time.
TEST(EngineText, FilePageTextFollowsAFileWrittenAgain) {
  ScratchDir dir;
  const std::string file = Put(dir, "file.pdf", TextPdf(kTwoLines));
  TCorvanPDFLibrary1111 engine;
  EXPECT_NE(Utf8(engine.ReadFilePageText(Wide(file), u"", 1, 8)).find("Hello World"), std::string::npos);
  const auto time = std::filesystem::last_write_time(file);
  Put(dir, "file.pdf", TextPdf("BT /F1 12 Tf 72 700 Td (Other words here) Tj ET"));
  std::filesystem::last_write_time(file, time);
  const std::string again = Utf8(engine.ReadFilePageText(Wide(file), u"", 1, 8));
  EXPECT_NE(again.find("Other words here"), std::string::npos) << again;
  EXPECT_EQ(again.find("Hello"), std::string::npos) << again;
  EXPECT_EQ(engine.TakeLastError(), 0);
  // A file that is gone is an error, not the text read before.
  std::filesystem::remove(file);
  EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 1, 8), u"");
  EXPECT_EQ(engine.TakeLastError(), 401);
}

TEST(EngineSave, SavedFileKeepsPagesTextAndInformation) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  REQUIRE_PROGRAM("xmllint");
  ScratchDir dir;
  const std::string original = Put(dir, "original.pdf", TextPdf(kTwoLines));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(original), u""), 1);
  const std::u16string textBefore = engine.ExtractPageText(8);
  const std::string saved = (dir / "saved.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);
  const auto check = RunOracle({"qpdf", "--check", saved}, {}, 60);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(Words(PdfToText(saved)), Words(PdfToText(original)));
  TCorvanPDFLibrary1111 again;
  ASSERT_EQ(again.OpenDocumentFile(Wide(saved), u""), 1);
  EXPECT_EQ(again.GetPageTotal(), 1);
  EXPECT_EQ(again.ExtractPageText(8), textBefore);
  EXPECT_EQ(again.GetDocumentInfoItem(2), u"Text");

  // The modification date set on saving stands in Info and in the XMP
  // packet; the default document names the engine in both.
  const std::string modDate = Utf8(again.GetDocumentInfoItem(8));
  ASSERT_EQ(modDate.size(), 23u);
  const auto info = RunOracle({"pdfinfo", "-isodates", saved}, {}, 30);
  ASSERT_EQ(info.exitCode, 0);
  const std::string isoDate = modDate.substr(2, 4) + "-" + modDate.substr(6, 2) + "-" + modDate.substr(8, 2) + "T" +
                              modDate.substr(10, 2) + ":" + modDate.substr(12, 2) + ":" + modDate.substr(14, 2);
  EXPECT_EQ(InfoLine(info.out, "ModDate").substr(0, 19), isoDate) << info.out;
  EXPECT_EQ(XmpProperty(saved, "ModifyDate").substr(0, 19), isoDate);

  TCorvanPDFLibrary1111 fresh;
  const std::string blank = (dir / "blank.pdf").string();
  ASSERT_EQ(fresh.SaveDocumentFile(Wide(blank)), 1);
  const auto blankInfo = RunOracle({"pdfinfo", blank}, {}, 30);
  ASSERT_EQ(blankInfo.exitCode, 0);
  const std::string product = Utf8(kOrvelProductText);
  EXPECT_EQ(InfoLine(blankInfo.out, "Producer"), product);
  EXPECT_EQ(InfoLine(blankInfo.out, "Creator"), product);
  EXPECT_EQ(InfoLine(blankInfo.out, "Pages"), "1");
  EXPECT_EQ(XmpProperty(blank, "Producer"), product);
  EXPECT_EQ(XmpProperty(blank, "CreatorTool"), product);
}

// Saving writes every number so that it reads back as the value read:
// in the store's decimals when they keep it, else in the digits it was read
// in (those after the point and zeros before it included). Numbers with an
// exponent, which qpdf does not read, are written in plain decimals.
TEST(EngineSave, SavedNumbersReadBackAsTheyWereRead) {
  REQUIRE_PROGRAM("qpdf");
  const struct {
    const char* token;
    const char* written;
  } cases[] = {
      {"0.1234567890123", "0.1234567890123"}, {"00.123456", "00.123456"}, {"0.0000012340", "0.0000012340"},
      {"-.5", "-0.5"},  {"1.50", "1.5"},  {"4.", "4"},  {"612", "612"},  {"12345678901234", "12345678901234"},
      {"-2147483648", "-2147483648"}, {"1e2", "100"},  {"-2.5e-7", "-0.00000025"}, {"0.1E+1", "1"},
  };
  std::string tokens;
  for (const auto& c : cases) tokens += std::string(c.token) + " ";
  ScratchDir dir;
  const std::string original =
      Put(dir, "numbers.pdf", TextPdf(kTwoLines, "/MediaBox [0 0 612 792] /Numbers [" + tokens + "]"));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(original), u""), 1);
  const std::string saved = (dir / "saved.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
  const auto check = RunOracle({"qpdf", "--check", saved}, {}, 60);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // qpdf's JSON gives each number as the text it read.
  const auto json = RunOracle({"qpdf", "--json", "--json-key=qpdf", saved}, {}, 60);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const size_t open = json.out.find('[', json.out.find("\"/Numbers\""));
  ASSERT_NE(open, std::string::npos) << json.out;
  std::vector<std::string> read;
  std::istringstream items(json.out.substr(open + 1, json.out.find(']', open) - open - 1));
  for (std::string item; std::getline(items, item, ',');)
    read.push_back(item.substr(item.find_first_not_of(" \n"), item.find_last_not_of(" \n") + 1 -
                                                                 item.find_first_not_of(" \n")));
  ASSERT_EQ(read.size(), std::size(cases)) << json.out;
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i], cases[i].written) << cases[i].token;
    EXPECT_EQ(std::strtod(read[i].c_str(), nullptr), std::strtod(cases[i].token, nullptr)) << cases[i].token;
  }
}

namespace {

bool LibraryLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Libraries that only some documents need, loaded when one first does.
constexpr const char* kOccasionalLibraries[] = {"libxml2.so.2",  "libjpeg.so.62", "libopenjp2.so.7",
                                                "liblcms2.so.2", "libgif.so.7",   "libtiff.so.6"};

}  // namespace

// Opening a file and drawing its page leave them unloaded: the XML library
// until the document's metadata is written, the picture and colour
// libraries until a picture needs them. The work runs in a fresh process of
// this program (gtest's re-executing death test), where no other test has
// loaded any of them; pdftotext reads the page's text from the saved file.
TEST(EngineStart, DrawingATextPageLeavesTheOccasionalLibrariesUnloaded) {
  REQUIRE_PROGRAM("pdftotext");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string faults;
        for (const char* library : kOccasionalLibraries)
          if (LibraryLoaded(library)) faults += std::string(library) + " is linked into the program\n";
        const std::filesystem::path saved =
            std::filesystem::temp_directory_path() / ("engine-start-" + std::to_string(getpid()) + ".pdf");
        {
          TCorvanPDFLibrary1111 engine;
          TMemoryStream file(TextPdf(kTwoLines));
          if (engine.OpenDocumentStream(file, u"") != 1) faults += "the file did not open\n";
          TMemoryStream page;
          engine.ExportPageToStream(72, 1, kExportBMP, page);
          if (page.Size() == 0) faults += "no page was drawn\n";
          if (engine.GetDocumentInfoItem(2) != u"Text") faults += "the title was not read\n";
          for (const char* library : kOccasionalLibraries)
            if (LibraryLoaded(library)) faults += std::string(library) + " was loaded for a text page\n";
          if (engine.SaveDocumentFile(Wide(saved.string())) != 1) faults += "the file was not saved\n";
          if (!LibraryLoaded("libxml2.so.2")) faults += "saving the metadata did not load libxml2\n";
        }
        const auto text = testsupport::RunOracle({"pdftotext", "-q", saved.string(), "-"}, {}, 60);
        if (Words(text.out) != Words("Hello World Second line of text"))
          faults += "pdftotext reads the saved page as: " + text.out + "\n";
        std::filesystem::remove(saved);
        std::fputs(faults.c_str(), stderr);
        // Ends at once: the sanitizer's leak check at exit is the parent's.
        std::_Exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EngineDocuments, FailuresThatRaiseSetTheLastError) {
  ScratchDir dir;
  Put(dir, "good.pdf", TextPdf(kTwoLines));
  TCorvanPDFLibrary1111 engine;
  // The name matches the file as a pattern, but no file has that name.
  EXPECT_EQ(engine.OpenDocumentFile(Wide((dir / "good?pdf").string()), u""), 0);
  EXPECT_EQ(engine.TakeLastError(), 401);
  EXPECT_EQ(engine.SaveDocumentFile(Wide((dir / "no folder" / "out.pdf").string())), 0);
  EXPECT_EQ(engine.TakeLastError(), 401);
  EXPECT_EQ(engine.SaveDocumentFile(Wide((dir / "out.pdf").string())), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);
}

TEST(EngineDocuments, ADocumentOpenedInPlaceOfAnotherFreesIt) {
  TCorvanPDFLibrary1111 engine;
  TMemoryStream first(TextPdf(kTwoLines));
  ASSERT_EQ(engine.OpenDocumentStream(first, u""), 1);
  const int32_t font = engine.AddBuiltInFont(4);
  ASSERT_NE(font, 0);
  for (int round = 0; round < 3; ++round) {
    TMemoryStream next(enginetest::ManyPagePdf(2));
    ASSERT_EQ(engine.OpenDocumentStream(next, u""), 1);
    // The default document and the one shown.
    EXPECT_EQ(engine.DocumentCount(), 2);
    EXPECT_EQ(engine.GetPageTotal(), 2);
  }
  EXPECT_EQ(engine.FontFromHandle(font), nullptr);
  EXPECT_EQ(engine.SelectFontHandle(font), 0);
  EXPECT_EQ(engine.DocumentFromHandle(0x58000001), nullptr);
  EXPECT_EQ(engine.SelectDocumentHandle(0x58000001), 0);
  // A document whose handle was asked for stays selectable.
  const int32_t kept = engine.HandleOfObject(engine.SelectedDocument());
  TMemoryStream last(TextPdf(kTwoLines));
  ASSERT_EQ(engine.OpenDocumentStream(last, u""), 1);
  EXPECT_EQ(engine.DocumentCount(), 3);
  ASSERT_EQ(engine.SelectDocumentHandle(kept), 1);
  EXPECT_EQ(engine.GetPageTotal(), 2);
  EXPECT_EQ(engine.SelectDocumentHandle(0x58000000), 1);
  EXPECT_EQ(engine.GetPageTotal(), 1);
}

TEST(EngineDrawing, TextOnANewDocumentReadsBack) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("qpdf");
  TCorvanPDFLibrary1111 engine;
  EXPECT_EQ(engine.GetPageTotal(), 1);
  EXPECT_EQ(engine.GetCurrentPageNumber(), 1);
  EXPECT_DOUBLE_EQ(engine.MediaWidthInUnits(), 612);
  EXPECT_DOUBLE_EQ(engine.MediaHeightInUnits(), 792);
  EXPECT_EQ(engine.DrawTextAt(10, 10, u""), 1);
  EXPECT_EQ(engine.GetSelectedFontHandle(), 0);  // nothing drawn, no font added

  engine.SelectUnitSystem(2);
  engine.SelectOriginCorner(1);
  EXPECT_EQ(engine.DrawTextAt(1, 1, u"Written by the engine (caf\u00E9)"), 1);
  EXPECT_NE(engine.GetSelectedFontHandle(), 0);
  EXPECT_DOUBLE_EQ(engine.CurrentTextSize(), 12);
  const int32_t times = engine.AddBuiltInFont(8);
  ASSERT_NE(times, 0);
  EXPECT_EQ(engine.ApplyTextSize(20), 1);
  EXPECT_EQ(engine.DrawTextAt(1, 2, u"Second \u4E2Dline"), 1);  // a character the font lacks is left out
  EXPECT_NE(Utf8(engine.ExtractPageText(8)).find("Written by the engine"), std::string::npos);

  ScratchDir dir;
  const std::string file = (dir / "new.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(file)), 1);
  const auto check = RunOracle({"qpdf", "--check", file}, {}, 60);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(Words(PdfToText(file)),
            (std::vector<std::string>{"Written", "by", "the", "engine", "(café)", "Second", "line"}));
  // One inch from the top-left corner: the baseline of 12-point text at
  // 720 points, its box starting at 72.
  const std::string boxes = PdfToText(file, {"-bbox"});
  const size_t word = boxes.find(">Written<");
  ASSERT_NE(word, std::string::npos) << boxes;
  const size_t tag = boxes.rfind("<word", word);
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  ASSERT_EQ(std::sscanf(boxes.c_str() + tag, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                        &xMax, &yMax),
            4);
  EXPECT_NEAR(xMin, 72, 1);
  EXPECT_NEAR(yMax, 72 + 12 * 0.25, 2);
}

TEST(EngineDrawing, NewTextIsNotChangedByTheStateEarlierContentLeaves) {
  REQUIRE_PROGRAM("pdftotext");
  // Content that scales, turns the fill red and clips without restoring.
  const std::string content = "2 0 0 2 0 0 cm 1 0 0 rg 0 0 300 396 re W n BT /F1 12 Tf 36 300 Td (Old) Tj ET";
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(Put(dir, "in.pdf", TextPdf(content))), u""), 1);
  ASSERT_EQ(engine.DrawTextAt(400, 700, u"Fresh"), 1);
  const std::string file = (dir / "out.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(file)), 1);
  const std::string boxes = PdfToText(file, {"-bbox"});
  const size_t word = boxes.find(">Fresh<");
  ASSERT_NE(word, std::string::npos) << boxes;
  double xMin = 0, yMin = 0;
  ASSERT_EQ(std::sscanf(boxes.c_str() + boxes.rfind("<word", word), "<word xMin=\"%lf\" yMin=\"%lf\"", &xMin, &yMin),
            2);
  EXPECT_NEAR(xMin, 400, 1);
  EXPECT_NEAR(yMin, 792 - 700 - 12 * 0.718, 1);  // the top of Helvetica's capitals
  EXPECT_NE(boxes.find(">Old<"), std::string::npos);
  // Drawn in black: the pixels of the new word are dark, not red.
  const TBitmap page = enginetest::Poppler(file, 1, 72);
  ASSERT_EQ(page.Width(), 612);
  int dark = 0, red = 0;
  for (int y = 792 - 712; y < 792 - 698; ++y)
    for (int x = 400; x < 440; ++x) {
      const pigmoratest::RGB p = pigmoratest::At(page, x, y);
      dark += p.r < 100 && p.g < 100 && p.b < 100;
      red += p.r > 150 && p.g < 100;
    }
  EXPECT_GT(dark, 10);
  EXPECT_EQ(red, 0);
}

TEST(EngineDrawing, FontsJoinTheResourcesThePageInherits) {
  REQUIRE_PROGRAM("pdftotext");
  // The font resources sit two levels above the page.
  const std::string pdf = doctest::MakePdf({
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 6 0 R >> >> >>"),
      Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"),
      Obj(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"),
      StreamObj(5, "", "BT /F1 12 Tf 72 700 Td (Inherited) Tj ET"),
      Obj(6, kHelvetica),
  }).bytes;
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(Put(dir, "in.pdf", pdf)), u""), 1);
  ASSERT_EQ(engine.DrawTextAt(72, 600, u"Added"), 1);
  EXPECT_EQ(engine.SelectedDocument()->PageTree->SelectedPage()->FindValue("Resources", false), nullptr);
  const std::string file = (dir / "out.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(Wide(file)), 1);
  EXPECT_EQ(Words(PdfToText(file)), (std::vector<std::string>{"Inherited", "Added"}));
}

TEST(PageExport, OptionalContentOffByDefaultIsLeftOut) {
  REQUIRE_PROGRAM("pdftoppm");
  // Two groups: the red rectangle's is off, the blue one's on.
  const std::string content =
      "/OC /hidden BDC 1 0 0 rg 20 20 80 60 re f EMC /OC /shown BDC 0 0 1 rg 120 20 60 60 re f EMC";
  const std::string pdf = doctest::MakePdf({
      Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >> >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Properties << /hidden 5 0 R "
             "/shown 6 0 R >> >> /Contents 4 0 R >>"),
      StreamObj(4, "", content),
      Obj(5, "<< /Type /OCG /Name (Hidden) >>"),
      Obj(6, "<< /Type /OCG /Name (Shown) >>"),
  }).bytes;
  ScratchDir dir;
  const std::string file = Put(dir, "oc.pdf", pdf);
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  const std::string png = (dir / "page.png").string();
  ASSERT_EQ(engine.ExportPagesToFiles(72, 1, 1, kExportPNG, Wide(png)), 1);
  const TBitmap ours = enginetest::Decode((dir / "page1.png").string());
  const TBitmap theirs = enginetest::Poppler(file, 1, 72);
  ASSERT_EQ(ours.Width(), theirs.Width());
  ASSERT_EQ(ours.Height(), theirs.Height());
  EXPECT_TRUE(pigmoratest::Near(pigmoratest::At(ours, 60, 50), {255, 255, 255}, 10));
  EXPECT_TRUE(pigmoratest::Near(pigmoratest::At(ours, 150, 50), {0, 0, 255}, 40));
  EXPECT_LT(pigmoratest::DifferingShare(ours, theirs, 40), 0.02);
  EXPECT_LT(pigmoratest::DifferingShare(theirs, ours, 40), 0.02);
}

TEST(PageExport, TextOfALayerThatIsOffIsLeftOut) {
  // The layer is not drawn, nor are its words the page's text (as a viewer
  // shows it, and pdftotext reads it).
  const std::string content = "BT /F1 12 Tf 20 50 Td (Shown words) Tj /OC /hidden BDC ( and a hidden note) Tj EMC ET";
  const std::string pdf = doctest::MakePdf({
      Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Properties << /hidden 5 0 R >> "
             "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>"),
      StreamObj(4, "", content),
      Obj(5, "<< /Type /OCG /Name (Hidden) >>"),
      Obj(6, kHelvetica),
  }).bytes;
  TCorvanPDFLibrary1111 engine;
  TMemoryStream in(pdf);
  ASSERT_EQ(engine.OpenDocumentStream(in, u""), 1);
  EXPECT_EQ(engine.ExtractPageText(8), u"Shown words\r\n");
}

TEST(PageExport, AFailedBitmapWriteReachesTheCaller) {
  // A stream that takes nothing.
  class FullStream : public TMemoryStream {
  public:
    int64_t Write(const void*, int64_t) override { return 0; }
  };
  TCorvanPDFLibrary1111 engine;
  TMemoryStream in(enginetest::ManyPagePdf(2));
  ASSERT_EQ(engine.OpenDocumentStream(in, u""), 1);
  ASSERT_EQ(engine.SetCurrentPage(2), 1);
  FullStream full;
  EXPECT_THROW(engine.ExportPageToStream(36, 1, kExportBMP, full), std::exception);
  EXPECT_EQ(full.Position(), 0);
  EXPECT_EQ(engine.GetCurrentPageNumber(), 2);
  // The export after it comes out as from an engine where nothing failed.
  TMemoryStream after, expected;
  ASSERT_EQ(engine.ExportPageToStream(36, 1, kExportBMP, after), 1);
  TCorvanPDFLibrary1111 fresh;
  TMemoryStream again(enginetest::ManyPagePdf(2));
  ASSERT_EQ(fresh.OpenDocumentStream(again, u""), 1);
  ASSERT_EQ(fresh.ExportPageToStream(36, 1, kExportBMP, expected), 1);
  EXPECT_GT(after.Size(), 54);
  EXPECT_TRUE(after.DataString() == expected.DataString());
}
