// First pages of corpus files whose text is set in embedded Type 1, CFF,
// TrueType and CID fonts, drawn on their crop boxes at 72 dpi by the
// renderer and by pdftoppm and compared pixel by pixel: a pixel differs when
// no pixel of the other picture within one pixel's shift lies within 40 in
// every channel. A page agrees when under 2% of its pixels differ; one that
// pdftoppm draws and we cannot, or draw at another size, differs. A sample
// of files runs by default; CORVAN_CORPUS_ALL=1 takes every file and
// CORVAN_FONTPAGES_REPORT names a file that receives one line of figures per
// page; CORVAN_FONTPAGES_ONLY keeps the files whose name holds its text and
// CORVAN_FONTPAGES_DUMP names a folder for both pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../graphics/pigmora_test_helpers.h"
#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "Graphics.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::WholeCorpus;

// The font kinds pdffonts lists for page 1 with "emb" yes; empty when the
// page uses a Type 3 font or a font without its program, or none at all.
std::string EmbeddedFontKinds(const std::filesystem::path& path) {
  const auto fonts = testsupport::PeerRun({"pdffonts", "-f", "1", "-l", "1", path.string()}, 30);
  if (fonts.exitCode != 0) return {};
  std::istringstream in(fonts.out);
  std::string line, kinds;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    if (++lineNumber <= 2) continue;
    if (line.find("Type 3") != std::string::npos) return {};
    // Columns: name, type, encoding, emb, sub, uni, object, id.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() < 7) continue;
    const std::string emb = w[w.size() - 5];
    if (emb != "yes") return {};
    for (const char* kind : {"CID TrueType", "CID Type 0C", "CID Type 0", "Type 1C", "Type 1", "TrueType"})
      if (line.find(kind) != std::string::npos) {
        if (kinds.find(kind) == std::string::npos) kinds += std::string(kinds.empty() ? "" : ",") + kind;
        break;
      }
  }
  return kinds;
}

struct TComparison {
  double Differing = 0;  // share of pixels that differ beyond the tolerance
  double Missing = 0;    // share of the reference's dark pixels with no dark pixel near them in ours
};

int Luma(const pigmoratest::RGB& c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

TComparison Compare(const TBitmap& ours, const TBitmap& theirs) {
  TComparison result;
  const int w = ours.Width(), h = ours.Height();
  int64_t differing = 0, dark = 0, missing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const pigmoratest::RGB a = pigmoratest::At(ours, x, y);
      const pigmoratest::RGB b = pigmoratest::At(theirs, x, y);
      bool near = false, darkNear = false;
      for (int v = std::max(0, y - 1); v <= std::min(h - 1, y + 1); ++v)
        for (int u = std::max(0, x - 1); u <= std::min(w - 1, x + 1); ++u) {
          const pigmoratest::RGB c = pigmoratest::At(theirs, u, v);
          if (std::abs(a.r - c.r) <= 40 && std::abs(a.g - c.g) <= 40 && std::abs(a.b - c.b) <= 40) near = true;
          if (Luma(pigmoratest::At(ours, u, v)) < 160) darkNear = true;
        }
      differing += !near;
      if (Luma(b) < 128) {
        ++dark;
        missing += !darkNear;
      }
    }
  result.Differing = w * h > 0 ? static_cast<double>(differing) / (static_cast<double>(w) * h) : 0;
  result.Missing = dark > 0 ? static_cast<double>(missing) / static_cast<double>(dark) : 0;
  return result;
}

// Pages whose text once went missing, compared whatever the sample: the
// share of their pixels that may differ, and of pdftoppm's dark pixels that
// we may leave light (the drawing page's hairlines are anti-aliased
// otherwise than by pdftoppm, which draws them wider).
struct TNamedPage {
  const char* Name;
  double MaxDiffering;
  double MaxMissing = 0.02;
};
const TNamedPage kNamedPages[] = {
    {"pdfjs/issue11549_reduced.pdf", 0.02},  // a font name written with a blank
    {"pdfjs/issue5084.pdf", 0.02},           // CFF glyph units other than 1/1000 em
    {"pdfjs/issue3928.pdf", 0.02},           // Type 1 lengths that lie
    {"pdfjs/bug1027533.pdf", 0.02},          // symbolic TrueType with Differences
    {"pdfjs/bug1151216.pdf", 0.02},
    {"pdfjs/issue3323.pdf", 0.02},
    {"pdfjs/issue20232.pdf", 0.04, 0.03},  // an embedded UTF-8 CMap before a CIDToGIDMap
};

bool IsNamedPage(const std::filesystem::path& path) {
  const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
  for (const TNamedPage& page : kNamedPages)
    if (name == page.Name) return true;
  return false;
}

std::vector<std::filesystem::path> Files(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"py-pdf", "format-corpus", "pdfium", "pdfjs", "qpdf"}) {
    std::vector<std::filesystem::path> all = testsupport::CorpusFolderFiles(corpus, folder, 2 * 1024 * 1024);
    std::erase_if(all, testsupport::EncryptedOrDamagedName);
    const size_t step = WholeCorpus() ? 1 : 11;
    for (size_t i = 0; i < all.size(); ++i)
      if (i % step == 0 || IsNamedPage(all[i])) files.push_back(all[i]);
  }
  return files;
}

}  // namespace

TEST(FontPagesCorpus, EmbeddedFontPagesMatchPdftoppm) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("pdffonts");
  std::ofstream report;
  if (const char* path = std::getenv("CORVAN_FONTPAGES_REPORT")) report.open(path);
  const char* dump = std::getenv("CORVAN_FONTPAGES_DUMP");
  const char* only = std::getenv("CORVAN_FONTPAGES_ONLY");
  int compared = 0, agreeing = 0, sampled = 0, sampledAgreeing = 0;
  std::vector<std::string> disagreeing;
  for (const auto& path : Files(corpus)) {
    if (only != nullptr && path.filename().string().find(only) == std::string::npos) continue;
    const std::string kinds = EmbeddedFontKinds(path);
    if (kinds.empty()) continue;
    const std::string rendered = testsupport::PeerOutput({"pdftoppm", "-cropbox", "-r", "72", "-f", "1", "-l", "1",
                                                          "-singlefile", path.string(),
                                                          std::string(testsupport::kPeerOutput) + "/p"},
                                                         "p.ppm");
    if (rendered.empty()) continue;
    const TBitmap theirs = pigmoratest::FromPpm(rendered);
    if (theirs.Width() == 0) continue;

    // pdftoppm drew the page: one that we cannot draw, or draw at another
    // size, counts as differing.
    const std::string data = testsupport::ReadFileBytes(path);
    TPDFDocument doc;
    TMemoryStream stream(data);
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    TPDFRenderer renderer(&fonts);
    std::string failure;
    TPDFDictionary* page = nullptr;
    if (doc.LoadFromStream(stream, u"") != 0) failure = "does not load";
    else if (!doc.PageTree || (page = doc.PageTree->PageByNumber(1)) == nullptr) failure = "has no page 1";
    else {
      renderer.PageDictionary = page;
      renderer.Dpi = 72;
      try {
        renderer.RenderPage();
      } catch (const Exception& e) {
        failure = std::string("raises ") + e.what();
      }
    }
    if (failure.empty() && !renderer.Bitmap) failure = "gives no picture";
    if (failure.empty() && (renderer.Bitmap->Width() != theirs.Width() || renderer.Bitmap->Height() != theirs.Height()))
      failure = "is " + std::to_string(renderer.Bitmap->Width()) + "x" + std::to_string(renderer.Bitmap->Height()) +
                " pixels, pdftoppm's " + std::to_string(theirs.Width()) + "x" + std::to_string(theirs.Height());
    const TComparison c = failure.empty() ? Compare(*renderer.Bitmap, theirs) : TComparison{1, 1};
    ++compared;
    const bool agrees = c.Differing < 0.02;
    agreeing += agrees;
    const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    bool named = false;
    for (const TNamedPage& page : kNamedPages)
      if (name == page.Name) {
        named = true;
        EXPECT_LT(c.Differing, page.MaxDiffering) << name << " " << failure;
        // The reference's dark pixels, which are mostly text, are inked here.
        EXPECT_LT(c.Missing, page.MaxMissing) << name << " " << failure;
      }
    if (!named) {
      ++sampled;
      sampledAgreeing += agrees;
    }
    if (!agrees)
      disagreeing.push_back(path.filename().string() + " " + (failure.empty() ? std::to_string(c.Differing) : failure));
    if (report.is_open())
      report << path.parent_path().filename().string() << "/" << path.filename().string() << "\t" << kinds << "\t"
             << c.Differing << "\t" << c.Missing << "\n";
    if (dump != nullptr && failure.empty()) {
      TFileStream a(UTF8ToWide(std::string(dump) + "/" + path.stem().string() + "-ours.bmp"), fmCreate);
      renderer.Bitmap->SaveToStream(a);
      testsupport::WriteFileBytes(std::string(dump) + "/" + path.stem().string() + "-pdftoppm.bmp",
                                  pigmoratest::BmpFile(theirs));
    }
  }
  std::cout << compared << " pages compared, " << agreeing << " agree\n";
  for (const std::string& d : disagreeing) std::cout << "  differs: " << d << "\n";
  RecordProperty("compared", compared);
  RecordProperty("agreeing", agreeing);
  if (compared == 0) GTEST_SKIP() << "no corpus page with embedded fonts";
  // Other drawing differences (images, shadings, annotations, clips) leave
  // some pages apart; four in five agree.
  EXPECT_GE(sampledAgreeing * 5, sampled * 4) << sampledAgreeing << " of " << sampled;
}
