// The engine interface on text pages of real files, as the desktop program
// reaches it: the first page's text of every kind against pdftotext, the
// text of a capture area against pdftotext's text of the same rectangle,
// the page exported as PNG against pdftoppm, the page text read straight
// from the file, and the file saved again against qpdf --check, pdfinfo
// and pdftotext. pdftotext's words are the reference of a page's text where
// mutool reads the same words. The pages carry fonts of every kind (Type 1,
// TrueType, CFF, CID, Type 3). A few pages of each kind by default;
// CORVAN_CORPUS_ALL=1 takes every text page of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "../graphics/pigmora_test_helpers.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryText.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

using testsupport::RunOracle;

namespace {

using testsupport::WholeCorpus;

// Pages of each font kind taken by default; the corpus has few text pages
// in Type 3 fonts.
constexpr int kPagesPerKind = 5;
constexpr int kType3Pages = 2;
// Text pages have at least this many words by pdftotext.
constexpr size_t kMinWords = 30;

using testsupport::Words;

// The harmonic mean of precision and recall of two word bags.
double WordF1(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  if (ours.empty() && theirs.empty()) return 1.0;
  std::map<std::string, int> bag;
  for (const std::string& w : theirs) ++bag[w];
  size_t common = 0;
  for (const std::string& w : ours)
    if (bag[w]-- > 0) ++common;
  if (common == 0) return 0.0;
  const double precision = static_cast<double>(common) / ours.size();
  const double recall = static_cast<double>(common) / theirs.size();
  return 2 * precision * recall / (precision + recall);
}

// The font kinds of the first page by pdffonts: "Type 1", "TrueType",
// "CFF", "CID" and "Type 3".
std::set<std::string> FontKinds(const std::string& file) {
  std::set<std::string> kinds;
  const auto fonts = testsupport::PeerRun({"pdffonts", "-f", "1", "-l", "1", file}, 30);
  if (fonts.exitCode != 0) return kinds;
  std::istringstream in(fonts.out);
  std::string header, rule, line;
  std::getline(in, header);
  std::getline(in, rule);
  const size_t typeAt = header.find("type"), encodingAt = header.find("encoding");
  if (typeAt == std::string::npos || encodingAt == std::string::npos) return kinds;
  while (std::getline(in, line)) {
    if (line.size() < encodingAt) continue;
    const std::string type = line.substr(typeAt, encodingAt - typeAt);
    if (type.rfind("CID", 0) == 0)
      kinds.insert("CID");
    else if (type.rfind("Type 3", 0) == 0)
      kinds.insert("Type 3");
    else if (type.rfind("Type 1C", 0) == 0 || type.rfind("Type 1 (OT)", 0) == 0)
      kinds.insert("CFF");
    else if (type.rfind("Type 1", 0) == 0)
      kinds.insert("Type 1");
    else if (type.rfind("TrueType", 0) == 0)
      kinds.insert("TrueType");
  }
  return kinds;
}

struct TextPage {
  std::filesystem::path file;
  std::string kind;
  std::string words;  // pdftotext of the page
  // mutool's words agree with pdftotext's: only then do they serve as the
  // reference of the page's text.
  bool peersAgree = false;
};

// Unencrypted files up to 1 MB whose first page holds text, chosen so that
// every font kind has its share; each page stands for the rarest kind it has.
std::vector<TextPage> TextPages(const std::filesystem::path& corpus) {
  static const char* const kKinds[] = {"Type 3", "CID", "CFF", "TrueType", "Type 1"};
  std::map<std::string, int> taken;
  auto full = [&taken](const std::string& kind) {
    return !WholeCorpus() && taken[kind] >= (kind == "Type 3" ? kType3Pages : kPagesPerKind);
  };
  std::vector<TextPage> pages;
  for (const char* folder : {"py-pdf", "format-corpus", "pdfjs", "pdfium", "qpdf"}) {
    std::vector<std::filesystem::path> files = testsupport::CorpusFolderFiles(corpus, folder, 1u << 20);
    std::erase_if(files, testsupport::EncryptedOrDamagedName);
    for (const auto& file : files) {
      if (std::all_of(std::begin(kKinds), std::end(kKinds), full)) return pages;
      // Fonts are named in a file's bytes or lie inside object streams; a
      // Type 3 font is named /Type3. Files with no font of a kind still
      // wanted are passed over without asking pdffonts.
      const std::string bytes = testsupport::ReadFileBytes(file);
      const bool named = std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) {
        return !full(k) && bytes.find(std::string(k) == "Type 3" ? "/Type3" : "/Font") != std::string::npos;
      });
      if (!named && bytes.find("/ObjStm") == std::string::npos) continue;
      const std::set<std::string> kinds = FontKinds(file.string());
      const char* const* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) {
        return kinds.count(k) != 0 && !full(k);
      });
      if (kind == std::end(kKinds)) continue;
      const auto text = testsupport::PeerRun({"pdftotext", "-q", "-f", "1", "-l", "1", file.string(), "-"}, 30);
      if (text.exitCode != 0 || Words(text.out).size() < kMinWords) continue;
      // Files the engine refuses are the loader's concern, not the page's.
      TCorvanPDFLibrary1111 probe;
      if (probe.OpenDocumentFile(enginetest::Wide(file.string()), u"") != 1) continue;
      ++taken[*kind];
      const auto mupdf = testsupport::PeerRun({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.string(), "1"}, 30);
      pages.push_back({file, *kind, text.out, mupdf.exitCode == 0 && WordF1(Words(mupdf.out), Words(text.out)) >= 0.9});
    }
  }
  return pages;
}

// The non-blank characters of a text, as a bag of words of one character:
// what every kind of text must show, whatever it puts between them.
std::vector<std::string> Characters(const std::string& utf8) {
  std::vector<std::string> characters;
  for (const std::string& word : Words(utf8))
    for (size_t i = 0; i < word.size();) {
      size_t n = 1;
      while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
      characters.push_back(word.substr(i, n));
      i += n;
    }
  return characters;
}

// The numbers of a "Name: [x1 y1 x2 y2]" line of pdfinfo -box.
bool Box(const std::string& info, const std::string& name, double (&box)[4]) {
  const size_t at = info.find(name + ":");
  return at != std::string::npos &&
         std::sscanf(info.c_str() + at + name.size() + 1, "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4;
}

// Pages compared by one check and those below its mark.
struct Tally {
  explicit Tally(const char* name) : what(name) {}
  const char* what;
  int compared = 0;
  std::vector<std::string> failing;
  void Add(const TextPage& page, bool good, const std::string& figure) {
    ++compared;
    if (!good) failing.push_back(page.file.filename().string() + " (" + page.kind + ") " + figure);
  }
  void Print() const {
    std::cout << what << ": " << compared << " pages compared, " << failing.size() << " below the mark\n";
    for (const std::string& f : failing) std::cout << "  " << f << "\n";
  }
  // At most a tenth below the mark.
  bool Holds() const { return failing.size() * 10 <= static_cast<size_t>(compared); }
};

// Plain text against pdftotext; every kind of text against its
// characters; the text read straight from the file against the document's.
void CheckPageText(TOrvelPDF& engine, const TextPage& page, Tally& plainText, Tally& kinds, Tally& fileText) {
  const std::vector<std::string> theirs = Words(page.words);
  const std::string plain = Utf16ToUtf8(engine.ExtractPageText(8));
  const double f1 = WordF1(Words(plain), theirs);
  if (page.peersAgree) plainText.Add(page, f1 >= 0.9, "F1 " + std::to_string(f1));
  std::string off;
  for (int32_t kind = 0; kind <= 8; ++kind) {
    const std::string text = Utf16ToUtf8(engine.ExtractPageText(kind));
    const bool whole = kind == 0 || kind == 1 || kind == 7 || kind == 8;
    if (text.empty() || (whole && WordF1(Characters(text), Characters(page.words)) < 0.8))
      off += " " + std::to_string(kind);
  }
  kinds.Add(page, off.empty(), "kinds" + off);
  const std::string fromFile = Utf16ToUtf8(engine.ReadFilePageText(enginetest::Wide(page.file.string()), u"", 1, 8));
  // The fast reader does not repair: a damaged file gives 409.
  if (engine.TakeLastError() == 409) return;
  const double same = WordF1(Words(fromFile), Words(plain));
  fileText.Add(page, same >= 0.95, "F1 " + std::to_string(same));
}

// The top half of the shown page, the whole width, against pdftotext's
// text of the same rectangle.
void CheckCaptureArea(TOrvelPDF& engine, const TextPage& page, Tally& tally) {
  const auto info = testsupport::PeerRun({"pdfinfo", "-box", "-f", "1", "-l", "1", page.file.string()}, 30);
  double media[4], crop[4];
  if (info.exitCode != 0 || !Box(info.out, "Page    1 MediaBox", media) || !Box(info.out, "Page    1 CropBox", crop))
    return;
  int rotation = 0;
  const size_t rot = info.out.find("Page    1 rot:");
  if (rot != std::string::npos) rotation = std::atoi(info.out.c_str() + rot + 14);
  const bool turned = rotation % 180 != 0;
  const double width = turned ? crop[3] - crop[1] : crop[2] - crop[0];
  const double height = turned ? crop[2] - crop[0] : crop[3] - crop[1];
  // pdftotext measures its rectangle on the MediaBox as shown.
  double dx = crop[0] - media[0], dy = media[3] - crop[3];
  if (rotation == 90) dx = crop[1] - media[1], dy = crop[0] - media[0];
  if (rotation == 180) dx = media[2] - crop[2], dy = crop[1] - media[1];
  if (rotation == 270) dx = media[3] - crop[3], dy = media[2] - crop[2];
  const auto theirs = RunOracle({"pdftotext", "-q", "-f", "1", "-l", "1", "-x", std::to_string(std::lround(dx)), "-y",
                                 std::to_string(std::lround(dy)), "-W", std::to_string(std::lround(width)), "-H",
                                 std::to_string(std::lround(height / 2)), page.file.string(), "-"},
                                {}, 30);
  if (!page.peersAgree || theirs.exitCode != 0 || Words(theirs.out).size() < 5) return;
  const std::u16string whole = engine.ExtractPageText(8);
  engine.SelectUnitSystem(0);
  engine.SelectOriginCorner(1);
  EXPECT_EQ(engine.SetTextCaptureArea(0, 0, width, height / 2), 1);
  const std::vector<std::string> ours = Words(Utf16ToUtf8(engine.ExtractPageText(8)));
  const double f1 = WordF1(ours, Words(theirs.out));
  tally.Add(page, f1 >= 0.8, "F1 " + std::to_string(f1));
  // The area switched off gives the whole page again.
  EXPECT_EQ(engine.SetTextCaptureArea(0, 0, 0, 0), 2);
  EXPECT_EQ(engine.ExtractPageText(8), whole);
}

// The page as PNG at 72 dpi against pdftoppm's: under 2% of the pixels
// either way differ by more than 40 in a channel, a shift of one pixel
// allowed. Only pages that fail without their text count.
void CheckExport(TOrvelPDF& engine, const TextPage& page, const testsupport::ScratchDir& dir, Tally& tally,
                 int& telling) {
  const TBitmap theirs = enginetest::Poppler(page.file.string(), 1, 72);
  if (theirs.Width() == 0) return;
  const std::string png = (dir / "page.png").string();
  ASSERT_EQ(engine.ExportPagesToFiles(72, 1, 1, kExportPNG, enginetest::Wide(png)), 1);
  const TBitmap ours = enginetest::Decode((dir / "page1.png").string());
  auto differingFrom = [](const TBitmap& picture, const TBitmap& peer) {
    if (picture.Width() != peer.Width() || picture.Height() != peer.Height()) return 1.0;
    return std::max(pigmoratest::DifferingShare(picture, peer, 40), pigmoratest::DifferingShare(peer, picture, 40));
  };
  auto differing = [&](const TBitmap& picture) { return differingFrom(picture, theirs); };
  // The page as the engine drew it while its exports had no fonts.
  TPDFRenderer textless(nullptr);
  textless.PageDictionary = engine.SelectedDocument()->PageTree->PageByNumber(1);
  textless.Dpi = 72;
  textless.RenderPage();
  if (differing(*textless.Bitmap) < 0.02) return;
  ++telling;
  // Where the two peers draw the page apart, agreeing with either counts.
  double share = differing(ours);
  if (share >= 0.02) share = std::min(share, differingFrom(ours, enginetest::Mutool(page.file.string(), 1, 72)));
  tally.Add(page, share < 0.02, std::to_string(share) + " of the pixels differ, " + std::to_string(ours.Width()) +
                                   "x" + std::to_string(ours.Height()) + " against " + std::to_string(theirs.Width()) +
                                   "x" + std::to_string(theirs.Height()));
}

// The file saved through the interface: qpdf --check, the page count by
// pdfinfo, the page's words by pdftotext and the page text by the engine.
void CheckSave(TOrvelPDF& engine, const TextPage& page, const testsupport::ScratchDir& dir) {
  const int32_t pages = engine.GetPageTotal();
  const std::u16string text = engine.ExtractPageText(8);
  const std::string out = (dir / "saved.pdf").string();
  ASSERT_EQ(engine.SaveDocumentFile(enginetest::Wide(out)), 1);
  // qpdf finds no errors in the saved file unless it finds some in the
  // original (in its content streams, which are saved as they are).
  const auto check = RunOracle({"qpdf", "--check", out}, {}, 120);
  if (check.exitCode == 2) {
    const auto original = RunOracle({"qpdf", "--check", page.file.string()}, {}, 120);
    EXPECT_EQ(original.exitCode, 2) << check.out.substr(0, 2000) << check.err.substr(0, 2000);
  }
  const auto info = RunOracle({"pdfinfo", out}, {}, 30);
  const size_t count = info.out.find("\nPages:");
  ASSERT_NE(count, std::string::npos) << info.out;
  EXPECT_EQ(std::atoi(info.out.c_str() + count + 7), pages);
  const auto words = RunOracle({"pdftotext", "-q", "-f", "1", "-l", "1", out, "-"}, {}, 30);
  EXPECT_EQ(Words(words.out), Words(page.words));
  TCorvanPDFLibrary1111 again;
  ASSERT_EQ(again.OpenDocumentFile(enginetest::Wide(out), u""), 1);
  EXPECT_EQ(again.GetPageTotal(), pages);
  EXPECT_EQ(again.ExtractPageText(8), text);
}

}  // namespace

// The text of a file's pages read one call after the other (the reader and
// its fonts kept between the calls) is the text of each page read alone.
TEST(EngineTextCorpus, FilePageTextPageAfterPageIsEachPageOnItsOwn) {
  const auto corpus = testsupport::CorpusDir();
  if (!corpus) {
    testsupport::CorpusMissing();
    GTEST_SKIP() << "PDF corpus not found (set PDF_CORPUS)";
  }
  const std::u16string file =
      enginetest::Wide((*corpus / "py-pdf/004-pdflatex-4-pages__pdflatex-4-pages.pdf").string());
  TCorvanPDFLibrary1111 inTurn;
  for (int32_t page : {1, 2, 3, 4, 2}) {
    const std::u16string alone = TCorvanPDFLibrary1111().ReadFilePageText(file, u"", page, 8);
    EXPECT_FALSE(alone.empty()) << page;
    EXPECT_EQ(inTurn.ReadFilePageText(file, u"", page, 8), alone) << page;
  }
}

TEST(EngineTextCorpus, TextPagesThroughTheInterface) {
  REQUIRE_CORPUS(corpus);
  for (const char* program : {"pdftotext", "pdffonts", "pdftoppm", "pdfinfo", "qpdf", "mutool"})
    REQUIRE_PROGRAM(program);
  testsupport::ScratchDir dir;
  std::map<std::string, int> kinds;
  Tally plainText{"plain text"}, textKinds{"every kind of text"}, fileText{"text from the file"},
      captureArea{"capture area"}, exported{"export"};
  int telling = 0;
  for (const TextPage& page : TextPages(corpus)) {
    SCOPED_TRACE(page.file.filename().string());
    ++kinds[page.kind];
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(page.file.string()), u""), 1);
    ASSERT_EQ(engine.SetCurrentPage(1), 1);
    CheckPageText(engine, page, plainText, textKinds, fileText);
    CheckCaptureArea(engine, page, captureArea);
    CheckExport(engine, page, dir, exported, telling);
    CheckSave(engine, page, dir);
  }
  for (const Tally* tally : {&plainText, &textKinds, &fileText, &captureArea, &exported}) tally->Print();
  std::cout << telling << " pages fail the export comparison without their text\n";
  for (const auto& [kind, count] : kinds) std::cout << "  " << kind << ": " << count << " pages\n";
  EXPECT_GE(plainText.compared, 20);
  EXPECT_EQ(kinds.size(), 5u);
  for (const Tally* tally : {&plainText, &textKinds, &fileText, &captureArea, &exported})
    EXPECT_TRUE(tally->Holds()) << tally->what;
  EXPECT_GE(captureArea.compared, 15);
  EXPECT_GE(telling, 15);
}
