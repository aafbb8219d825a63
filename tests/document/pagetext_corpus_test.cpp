// The plain text (type 8) of the first page of corpus files against
// pdftotext and mutool's text of the same page: the words, white space
// normalised, are compared as bags and as runs of neighbouring words.
// A sample of files runs by default; CORVAN_CORPUS_ALL=1 takes every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <unordered_set>

#include "../graphics/pigmora_test_helpers.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "Graphics.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageText.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::WholeCorpus;

// Unencrypted files up to 300 KB of the folders with ordinary producers;
// every seventh by default.
std::vector<std::filesystem::path> SampledFiles(const std::filesystem::path& corpus) {
  return testsupport::SampledCorpusFiles(corpus, {"py-pdf", "format-corpus", "pdfium", "pdfjs", "qpdf"}, 300 * 1024, 7,
                                         testsupport::EncryptedOrDamagedName);
}

using testsupport::Words;

// The first leaf of the page tree.
TPDFDictionary* FirstPage(TPDFDictionary* node) {
  std::unordered_set<TPDFDictionary*> seen;
  for (int depth = 0; node != nullptr && depth < 64 && seen.insert(node).second; ++depth) {
    TPDFObject* kids = node->FindValue("Kids", false);
    if (kids != nullptr && kids->KindTag() == 'I') kids = static_cast<TPDFIndRef*>(kids)->Resolve();
    if (kids == nullptr || kids->KindTag() != 'A') return node->TypeName() == "Page" ? node : nullptr;
    auto* array = static_cast<TPDFArray*>(kids);
    if (array->Count() == 0) return nullptr;
    TPDFObject* kid = array->ItemAt(0);
    if (kid != nullptr && kid->KindTag() == 'I') kid = static_cast<TPDFIndRef*>(kid)->Resolve();
    node = kid != nullptr && kid->KindTag() == 'D' ? static_cast<TPDFDictionary*>(kid) : nullptr;
  }
  return nullptr;
}

// Pages whose text may lie in form XObjects or annotation appearances,
// which are drawn elsewhere, are left out.
bool TextOnlyInContent(TPDFDictionary* page) {
  if (page->FindValue("Annots", false) != nullptr) return false;
  TPDFObject* resources = page->FindValue("Resources", false);
  if (resources != nullptr && resources->KindTag() == 'I') resources = static_cast<TPDFIndRef*>(resources)->Resolve();
  if (resources == nullptr || resources->KindTag() != 'D') return true;
  TPDFObject* xobjects = static_cast<TPDFDictionary*>(resources)->FindValue("XObject", false);
  if (xobjects != nullptr && xobjects->KindTag() == 'I') xobjects = static_cast<TPDFIndRef*>(xobjects)->Resolve();
  return xobjects == nullptr || xobjects->KindTag() != 'D' || static_cast<TPDFDictionary*>(xobjects)->Count() == 0;
}

// Whether the first page has no Type 3 font, whose glyphs may draw
// pictures or forms.
bool FontsDrawable(const std::filesystem::path& path) {
  const auto fonts = testsupport::PeerRun({"pdffonts", "-f", "1", "-l", "1", path.string()}, 30);
  return fonts.exitCode == 0 && fonts.out.find("Type 3") == std::string::npos;
}

// Share of Theirs' words found in Ours, as a bag.
double BagRecall(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  std::map<std::string, int> bag;
  for (const std::string& w : ours) ++bag[w];
  size_t found = 0;
  for (const std::string& w : theirs)
    if (bag[w]-- > 0) ++found;
  return theirs.empty() ? 1.0 : static_cast<double>(found) / static_cast<double>(theirs.size());
}

// Share of Theirs' pairs of neighbouring words that are neighbours in Ours.
double PairRecall(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  std::map<std::string, int> pairs;
  for (size_t i = 0; i + 1 < ours.size(); ++i) ++pairs[ours[i] + " " + ours[i + 1]];
  size_t found = 0, total = 0;
  for (size_t i = 0; i + 1 < theirs.size(); ++i, ++total)
    if (pairs[theirs[i] + " " + theirs[i + 1]]-- > 0) ++found;
  return total == 0 ? 1.0 : static_cast<double>(found) / static_cast<double>(total);
}

TEST(PageTextCorpus, PlainTextOfFirstPagesAgreesWithPdftotext) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  int compared = 0, agreeing = 0;
  std::vector<std::string> disagreeing;
  for (const auto& path : SampledFiles(corpus)) {
    const auto poppler = testsupport::PeerRun({"pdftotext", "-q", "-f", "1", "-l", "1", path.string(), "-"}, 30);
    if (poppler.exitCode != 0) continue;
    const std::vector<std::string> theirs = Words(poppler.out);
    if (theirs.size() < 20) continue;
    // Only pages the two peers agree on serve as a reference.
    const auto mupdf = testsupport::PeerRun({"mutool", "draw", "-q", "-F", "txt", "-o", "-", path.string(), "1"}, 30);
    if (mupdf.exitCode != 0 || BagRecall(Words(mupdf.out), theirs) < 0.9) continue;

    TPDFDocument doc;
    TMemoryStream stream(testsupport::ReadFileBytes(path));
    if (doc.LoadFromStream(stream, u"") != 0) continue;
    TPDFDictionary* page = FirstPage(doc.GetPagesRoot());
    if (page == nullptr || !TextOnlyInContent(page)) continue;
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    TPDFPageTextSource source;
    source.Page = page;
    source.Fonts = &fonts;
    std::u16string text;
    try {
      PageTextByType(source, 8, nullptr, text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << path.filename() << ": " << e.what();
      continue;
    }
    const std::vector<std::string> ours = Words(Utf16ToUtf8(text));
    if (std::getenv("CORVAN_PAGETEXT_SHOW")) std::cout << path.filename() << ":\n" << Utf16ToUtf8(text) << "\n";
    ++compared;
    const double bag = BagRecall(ours, theirs), pairs = PairRecall(ours, theirs);
    if (bag >= 0.8 && pairs >= 0.6)
      ++agreeing;
    else
      disagreeing.push_back(path.filename().string() + " words " + std::to_string(bag) + " pairs " +
                            std::to_string(pairs));
  }
  std::cout << compared << " pages compared, " << agreeing << " agree\n";
  for (const std::string& d : disagreeing) std::cout << "  differs: " << d << "\n";
  EXPECT_GE(compared, 5);
  EXPECT_GE(agreeing * 10, compared * 8);
}

// Words as maximal runs of letters and digits (ASCII, and every character
// beyond it but the punctuation of the Latin-1 range), ligatures written
// out: the peers write them out, we keep them.
std::vector<std::u16string> LetterDigitWords(const std::u16string& text) {
  std::vector<std::u16string> words;
  std::u16string w;
  auto flush = [&] {
    if (!w.empty()) words.push_back(std::move(w));
    w.clear();
  };
  static const char16_t* const kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
  for (const char16_t c : text) {
    const bool letter = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                        (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) &&
                         !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF0F));
    if (c >= 0xFB00 && c <= 0xFB06)
      w += kLigatures[c - 0xFB00];
    else if (letter)
      w += c;
    else
      flush();
  }
  flush();
  return words;
}

// F1 of two word bags.
double BagF1(const std::vector<std::u16string>& ours, const std::vector<std::u16string>& theirs) {
  if (ours.empty() && theirs.empty()) return 1;
  std::map<std::u16string, int> bag;
  for (const auto& w : theirs) ++bag[w];
  size_t common = 0;
  for (const auto& w : ours)
    if (bag[w]-- > 0) ++common;
  if (common == 0) return 0;
  const double p = static_cast<double>(common) / ours.size(), r = static_cast<double>(common) / theirs.size();
  return 2 * p * r / (p + r);
}

// The sample of scripts/pagetext-corpus-check.py (which takes every file and
// eight pages of each): the pages where pdftotext and mutool agree on the
// words at F1 0.95 or more, and how many of them ours reaches as well.
TEST(PageTextCorpus, PeerAgreedPagesReachTheirWords) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  int compared = 0, reached = 0;
  std::vector<std::string> misses;
  for (const auto& path : SampledFiles(corpus)) {
    TPDFDocument doc;
    TMemoryStream stream(testsupport::ReadFileBytes(path));
    if (doc.LoadFromStream(stream, u"") != 0 || doc.PageTree == nullptr) continue;
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    const int32_t pages = std::min<int32_t>(doc.PageTree->PageCount(), 2);
    for (int32_t n = 1; n <= pages; ++n) {
      const std::string number = std::to_string(n);
      const auto poppler = testsupport::PeerRun({"pdftotext", "-q", "-f", number, "-l", number, path.string(), "-"}, 30);
      const auto mupdf = testsupport::PeerRun({"mutool", "draw", "-q", "-F", "txt", "-o", "-", path.string(), number}, 30);
      if (poppler.exitCode != 0 || mupdf.exitCode != 0) continue;
      const auto theirs = LetterDigitWords(UTF8ToWide(poppler.out));
      if (theirs.size() < 10 || BagF1(LetterDigitWords(UTF8ToWide(mupdf.out)), theirs) < 0.95) continue;
      TPDFPageTextSource source;
      source.Page = doc.PageTree->PageByNumber(n);
      source.Fonts = &fonts;
      if (source.Page == nullptr) continue;
      std::u16string text;
      try {
        PageTextByType(source, 8, nullptr, text);
      } catch (const std::exception& e) {
        ADD_FAILURE() << path.filename() << " page " << n << ": " << e.what();
        continue;
      }
      ++compared;
      const double f1 = BagF1(LetterDigitWords(text), theirs);
      if (f1 >= 0.95)
        ++reached;
      else
        misses.push_back(path.filename().string() + " page " + number + " F1 " + std::to_string(f1));
    }
  }
  std::cout << compared << " peer-agreed pages, " << reached << " reach F1 0.95\n";
  for (const std::string& m : misses) std::cout << "  miss: " << m << "\n";
  EXPECT_GE(compared, 10);
  EXPECT_GE(reached * 100, compared * 93);
}

// Rows of a picture that hold dark pixels, counted in bands of Band rows.
std::vector<bool> InkedBands(const TBitmap& bitmap, int band) {
  std::vector<bool> bands(static_cast<size_t>((bitmap.Height() + band - 1) / band), false);
  for (int y = 0; y < bitmap.Height(); ++y) {
    int dark = 0;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGBQuad p = bitmap.Pixel(x, y);
      if (p.rgbRed + p.rgbGreen + p.rgbBlue < 3 * 128) ++dark;
    }
    if (dark > 1) bands[static_cast<size_t>(y / band)] = true;
  }
  return bands;
}

TEST(PageTextCorpus, TextLinesInkAsPdftoppm) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("pdfimages");
  int compared = 0, agreeing = 0;
  std::vector<std::string> disagreeing;
  for (const auto& path : SampledFiles(corpus)) {
    const auto words = testsupport::PeerRun({"pdftotext", "-q", "-f", "1", "-l", "1", path.string(), "-"}, 30);
    if (words.exitCode != 0 || Words(words.out).size() < 20) continue;
    // Pages with pictures or forms are left out: only text is compared.
    const auto images = testsupport::PeerRun({"pdfimages", "-list", "-f", "1", "-l", "1", path.string()}, 30);
    if (images.exitCode != 0 || std::count(images.out.begin(), images.out.end(), '\n') > 2) continue;
    const std::string data = testsupport::ReadFileBytes(path);
    const std::string rendered = testsupport::PeerOutput({"pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-singlefile",
                                                          path.string(), std::string(testsupport::kPeerOutput) + "/p"},
                                                         "p.ppm");
    if (rendered.empty()) continue;
    const TBitmap theirs = pigmoratest::FromPpm(rendered);

    TPDFDocument doc;
    TMemoryStream stream(data);
    if (doc.LoadFromStream(stream, u"") != 0) continue;
    TPDFDictionary* page = FirstPage(doc.GetPagesRoot());
    if (page == nullptr || !TextOnlyInContent(page) || !FontsDrawable(path)) continue;
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    TPDFRenderer renderer(&fonts);
    renderer.PageDictionary = page;
    renderer.Dpi = 36;
    renderer.RenderPage();
    const TBitmap& ours = *renderer.Bitmap;
    if (const char* show = std::getenv("CORVAN_PAGETEXT_SHOW")) {
      TFileStream out(UTF8ToWide(std::string(show) + "/" + path.stem().string() + ".bmp"), fmCreate);
      renderer.Bitmap->SaveToStream(out);
    }
    if (ours.Width() != theirs.Width() || ours.Height() != theirs.Height()) continue;
    const std::vector<bool> a = InkedBands(ours, 3), b = InkedBands(theirs, 3);
    // An inked band matches when the other picture has ink in it or next
    // to it: anti-aliasing differs at the edges of lines.
    auto near = [](const std::vector<bool>& v, size_t i) {
      return v[i] || (i > 0 && v[i - 1]) || (i + 1 < v.size() && v[i + 1]);
    };
    int matched = 0, inked = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i]) inked++, matched += near(b, i);
      if (b[i]) inked++, matched += near(a, i);
    }
    if (inked == 0) continue;
    ++compared;
    const double share = static_cast<double>(matched) / inked;
    if (share >= 0.8)
      ++agreeing;
    else
      disagreeing.push_back(path.filename().string() + " " + std::to_string(share));
  }
  std::cout << compared << " pages compared, " << agreeing << " agree\n";
  for (const std::string& d : disagreeing) std::cout << "  differs: " << d << "\n";
  EXPECT_GE(compared, 3);
  EXPECT_GE(agreeing * 10, compared * 8);
}

}  // namespace

// Form fields drawn from their values are in the page's text as pdftotext
// gives it: the options of list boxes without appearances, and the mark
// of a check box whose "on" appearance has no box in a form that asks for
// appearances (ours the check mark U+2714 that the box's caption names by
// default, pdftotext's the lighter U+2713). A document whose own Type 3
// fonts name their glyphs as the dingbats are named keeps its letters.
TEST(PageTextCorpus, FormFieldValuesAndDingbatNames) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftotext");
  const auto sorted = [](std::string text) {
    std::vector<std::string> words = testsupport::Words(text);
    std::sort(words.begin(), words.end());
    return words;
  };
  const struct {
    const char* File;
    std::string From, To;  // a character of pdftotext's written as ours
    bool SameWords;        // else only the dingbats are checked
  } cases[] = {
      {"pdfium/testing__resources__listbox_form.pdf", "", "", true},
      {"pdfjs/checkbox-bad-appearance.pdf", "\u2713", "\u2714", true},
      {"pdfjs/issue918.pdf", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::filesystem::path file = corpus / c.File;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not in the corpus";
    const auto peer = testsupport::RunOracle({"pdftotext", "-q", "-l", "1", file.string(), "-"}, {}, 60);
    ASSERT_EQ(peer.exitCode, 0);
    std::string theirs = peer.out;
    if (!c.From.empty())
      for (size_t at = theirs.find(c.From); at != std::string::npos; at = theirs.find(c.From, at + c.To.size()))
        theirs.replace(at, c.From.size(), c.To);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(file.u16string(), u""), 1);
    engine.SetCurrentPage(1);
    const std::u16string ours = engine.ExtractPageText(8);
    if (c.SameWords) {
      EXPECT_EQ(sorted(Utf16ToUtf8(ours)), sorted(theirs));
    }
    EXPECT_GT(testsupport::Words(Utf16ToUtf8(ours)).size(), 5u);
    if (!c.To.empty()) {
      EXPECT_NE(ours.find(Utf8ToUtf16(c.To)), std::u16string::npos);
    } else {
      // No circled digits nor dingbats where the peer has none.
      for (const char16_t ch : ours) {
        EXPECT_FALSE((ch >= 0x2460 && ch <= 0x24FF) || (ch >= 0x2700 && ch <= 0x27BF)) << int(ch);
      }
    }
  }
}
