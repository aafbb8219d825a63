// First pages of corpus files that hold only paths and colours (no text,
// images, XObjects, shadings or annotations), drawn by the renderer and by
// pdftoppm at the same resolution and compared by coverage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "page_oracle_helpers.h"
#include "render_test_helpers.h"

using rendertest::TestDocument;

namespace {

// The first page's content and resources as qpdf writes them in QDF form,
// when they hold nothing but paths and colours.
bool PathsOnly(const std::string& qdf, const TestDocument& doc) {
  TPDFDictionary* page = doc.Page();
  if (page == nullptr || page->FindValue("Annots", false) != nullptr) return false;
  TPDFRenderer probe(nullptr);
  doc.Attach(probe);
  auto* resources = probe.FindInheritedValue(page, "Resources");
  if (resources != nullptr && resources->KindTag() == 'D') {
    auto* dict = static_cast<TPDFDictionary*>(resources);
    for (const char* key : {"Font", "XObject", "Shading", "Pattern", "Properties"})
      if (dict->FindValue(key, false) != nullptr) return false;
  }
  std::string content;
  probe.GatherContent(page, std::string(), nullptr, content);
  if (content.empty() || content.size() > (1u << 20)) return false;
  for (const char* op : {" Tj", " TJ", " Do", " sh", "BI", " scn", " SCN", " gs", "BT"})
    if (content.find(op) != std::string::npos) return false;
  return qdf.find("/Encrypt") == std::string::npos;
}

// Files whose bytes name fonts, XObjects or annotations are passed over
// without running qpdf: the first page of such a file seldom holds paths
// only, and the corpus has pages enough in files that name none of them.
bool MayHoldPathsOnly(const std::string& bytes) {
  for (const char* name : {"/Font", "/XObject", "/Annots"})
    if (bytes.find(name) != std::string::npos) return false;
  return true;
}

}  // namespace

TEST(RendererCorpus, PathPagesMatchPdftoppm) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftoppm");
  int compared = 0;
  std::string names;
  std::vector<std::string> differing;
  pageoracle::ForEachPickedPage(corpus, 300000, PathsOnly, [&](const std::string& name, const std::string&,
                                                             const TestDocument& doc, const TBitmap& poppler) {
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 36;
    ++compared;
    names += name + " ";
    try {
      r.RenderPage();
    } catch (const Exception& e) {
      differing.push_back(name + " raised " + e.Message());
      return compared < 25;
    }
    if (r.Bitmap->Width() != poppler.Width() || r.Bitmap->Height() != poppler.Height()) {
      differing.push_back(name + " size " + std::to_string(r.Bitmap->Width()) + "x" +
                          std::to_string(r.Bitmap->Height()) + " against " + std::to_string(poppler.Width()) + "x" +
                          std::to_string(poppler.Height()));
      return compared < 25;
    }
    if (const char* dump = getenv("RENDER_DUMP")) {
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-ours.bmp", pigmoratest::BmpFile(*r.Bitmap));
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-pdftoppm.bmp", pigmoratest::BmpFile(poppler));
    }
    const double share =
        pigmoratest::DifferingShare(pageoracle::Coverage(*r.Bitmap), pageoracle::Coverage(poppler), 64);
    if (share > 0.05) differing.push_back(name + " " + std::to_string(share) + " " + r.MessageText);
    return compared < 25;
  }, MayHoldPathsOnly);
  if (compared == 0) GTEST_SKIP() << "no corpus page with paths only";
  std::string list;
  for (const std::string& d : differing) list += d + "\n";
  EXPECT_TRUE(differing.empty()) << compared << " compared, differing:\n" << list;
  RecordProperty("compared", compared);
  RecordProperty("files", names);
}
