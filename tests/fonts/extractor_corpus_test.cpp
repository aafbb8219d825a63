// Pages of real files through the font collection and the simple text
// extractor, against pdftotext's raw text of the same pages: the characters
// we extract must be characters poppler extracts too (Unicode per code of
// TrueType, Type 1, CFF, Type 3, standard and CJK fonts), compared as bags
// of characters and as words within poppler's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtractor.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

constexpr int32_t kPagesPerFile = 3;

bool WidenCorpus() {
  const char* all = std::getenv("CORVAN_CORPUS_ALL");
  return all && std::string(all) == "1";
}

// The files: by default every 6th of the smaller files of each folder (name
// order), all of them with CORVAN_CORPUS_ALL=1.
std::vector<std::filesystem::path> SampleFiles(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> files;
  const size_t step = WidenCorpus() ? 1 : 6;
  for (const char* folder : {"py-pdf", "pdfjs", "format-corpus", "pdfium"}) {
    std::vector<std::filesystem::path> all;
    if (!std::filesystem::exists(corpus / folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".pdf" || entry.file_size() > (3u << 20)) continue;
      if (name.find("U=") != std::string::npos || name.find("encrypted") != std::string::npos) continue;
      all.push_back(entry.path());
    }
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); i += step) files.push_back(all[i]);
  }
  return files;
}

TPDFObject* Resolved(TPDFObject* obj) {
  for (int32_t i = 0; i < 8 && obj && obj->KindTag() == 'I'; ++i) obj = static_cast<TPDFIndRef*>(obj)->Resolve();
  return obj;
}

TPDFDictionary* Dict(TPDFObject* obj) {
  obj = Resolved(obj);
  return obj && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

struct Page {
  TPDFDictionary* dict = nullptr;
  TPDFObject* resources = nullptr;
};

// Pages in order with their inherited resources, at most limit of them.
void CollectPages(TPDFDictionary* node, TPDFObject* resources, std::vector<Page>& pages, size_t limit,
                  std::set<TPDFObject*>& seen) {
  if (!node || pages.size() >= limit || !seen.insert(node).second) return;
  if (TPDFObject* own = node->FindValue("Resources", false)) resources = own;
  TPDFObject* kids = Resolved(node->FindValue("Kids", false));
  if (kids && kids->KindTag() == 'A') {
    for (TPDFObject* kid : static_cast<TPDFArray*>(kids)->Items())
      CollectPages(Dict(kid), resources, pages, limit, seen);
    return;
  }
  pages.push_back({node, resources});
}

std::string StreamData(TPDFObject* obj) {
  obj = Resolved(obj);
  std::string data;
  if (obj && obj->KindTag() == 'S' && !static_cast<TPDFStream*>(obj)->Decode(data)) data.clear();
  return data;
}

std::string PageContent(TPDFDictionary* page) {
  TPDFObject* contents = Resolved(page->FindValue("Contents", false));
  if (contents && contents->KindTag() == 'A') {
    std::string joined;
    for (TPDFObject* part : static_cast<TPDFArray*>(contents)->Items()) joined += StreamData(part) + "\n";
    return joined;
  }
  return StreamData(contents);
}

// UTF-8 text as code points, white space dropped and the Latin ligatures
// spelt out.
std::u32string Letters(const std::string& utf8) {
  std::u32string out;
  const std::u16string wide = Utf8ToUtf16(utf8);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    if (c <= 32 || c == 0xA0 || c == 0xFEFF || c == 0xFFFD) continue;
    static const std::map<char32_t, const char32_t*> ligatures = {
        {0xFB00, U"ff"}, {0xFB01, U"fi"}, {0xFB02, U"fl"}, {0xFB03, U"ffi"}, {0xFB04, U"ffl"}};
    if (const auto it = ligatures.find(c); it != ligatures.end())
      out += it->second;
    else
      out += c;
  }
  return out;
}

// The share of our characters that poppler's text holds as well (bags).
double CharacterPrecision(const std::u32string& ours, const std::u32string& theirs) {
  std::map<char32_t, int64_t> bag;
  for (char32_t c : theirs) ++bag[c];
  int64_t hit = 0;
  for (char32_t c : ours)
    if (bag[c]-- > 0) ++hit;
  return ours.empty() ? 1.0 : static_cast<double>(hit) / static_cast<double>(ours.size());
}

// The share of our runs of three characters that occur in poppler's text:
// sensitive to order and to every wrongly mapped code.
double TrigramPrecision(const std::u32string& ours, const std::u32string& theirs) {
  if (ours.size() < 3) return 1.0;
  std::set<std::u32string> grams;
  for (size_t i = 0; i + 3 <= theirs.size(); ++i) grams.insert(theirs.substr(i, 3));
  int64_t hit = 0;
  for (size_t i = 0; i + 3 <= ours.size(); ++i) hit += grams.count(ours.substr(i, 3)) ? 1 : 0;
  return static_cast<double>(hit) / static_cast<double>(ours.size() - 2);
}

TEST(ExtractorCorpus, PageTextAgreesWithPdftotext) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftotext");
  int32_t compared = 0, agreed = 0, withFonts = 0;
  std::vector<std::string> disagreements;
  for (const auto& path : SampleFiles(corpus)) {
    TPDFDocument doc;
    TMemoryStream stream(testsupport::ReadFileBytes(path));
    if (doc.LoadFromStream(stream, u"") != 0) continue;
    std::vector<Page> pages;
    std::set<TPDFObject*> seen;
    CollectPages(doc.GetPagesRoot(), nullptr, pages, kPagesPerFile, seen);
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    for (size_t p = 0; p < pages.size(); ++p) {
      const std::string content = PageContent(pages[p].dict);
      if (content.empty() || content.size() > (4u << 20)) continue;
      TPDFExtractor extractor(pages[p].resources, &fonts);
      std::u16string text;
      extractor.ExtractText(content, 0, text);
      const std::u32string ours = Letters(Utf16ToUtf8(text));
      if (fonts.FontCount() > 0) ++withFonts;
      if (ours.size() < 20) continue;
      const std::string page = std::to_string(p + 1);
      const auto oracle = testsupport::PeerRun(
          {"pdftotext", "-raw", "-enc", "UTF-8", "-f", page, "-l", page, path.string(), "-"}, 60);
      if (oracle.exitCode != 0) continue;
      const std::u32string theirs = Letters(oracle.out);
      if (theirs.size() < 20) continue;
      ++compared;
      const double precision = std::min(CharacterPrecision(ours, theirs), TrigramPrecision(ours, theirs));
      if (precision >= 0.9)
        ++agreed;
      else
        disagreements.push_back(path.filename().string() + " page " + page + ": " +
                                std::to_string(precision));
    }
  }
  std::string list;
  for (const auto& d : disagreements) list += d + "\n";
  std::cout << "pages compared " << compared << ", agreeing " << agreed << ", pages with fonts " << withFonts
            << "\n" << list;
  ASSERT_GT(compared, 10);
  // Pages whose fonts we read as poppler does; the others are listed.
  EXPECT_GE(agreed * 100, compared * 85) << list;
}

}  // namespace
