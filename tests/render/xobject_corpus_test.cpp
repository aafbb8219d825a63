// First pages of corpus files without text that use forms, images,
// patterns, shadings, optional content or annotations, drawn by the
// renderer and by pdftoppm (and mutool where those two differ) at the same
// resolution and compared by coverage. A sample runs by default;
// CORVAN_CORPUS_ALL=1 takes every such file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "page_oracle_helpers.h"
#include "render_test_helpers.h"

using rendertest::TestDocument;

namespace {

// No text anywhere in the file, and something of this part's on the page.
bool Wanted(const std::string& qdf, const TestDocument& doc) {
  if (qdf.find("/Encrypt") != std::string::npos || qdf.find("/Font") != std::string::npos) return false;
  TPDFDictionary* page = doc.Page();
  if (page == nullptr) return false;
  if (page->FindValue("Annots", false) != nullptr) return true;
  TPDFRenderer probe(nullptr);
  doc.Attach(probe);
  std::string content;
  probe.GatherContent(page, std::string(), nullptr, content);
  if (content.size() > (1u << 20) || content.find("BT") != std::string::npos) return false;
  for (const char* op : {" Do", " sh", " scn", " SCN", "/OC"})
    if (content.find(op) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(XObjectCorpus, PagesWithFormsImagesPatternsAndAnnotationsMatchPeers) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const bool all = getenv("CORVAN_CORPUS_ALL") != nullptr && std::string(getenv("CORVAN_CORPUS_ALL")) == "1";
  int compared = 0;
  std::vector<std::string> differing;
  std::string names;
  pageoracle::ForEachPickedPage(corpus, 400000, Wanted, [&](const std::string& name, const std::string& qdfFile,
                                                          const TestDocument& doc, const TBitmap& poppler) {
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 36;
    ++compared;
    names += name + " ";
    const bool more = all || compared < 12;
    r.RenderPage();
    if (r.Bitmap->Width() != poppler.Width() || r.Bitmap->Height() != poppler.Height()) {
      differing.push_back(name + " size");
      return more;
    }
    const TBitmap ours = pageoracle::Coverage(*r.Bitmap);
    double share = pigmoratest::DifferingShare(ours, pageoracle::Coverage(poppler), 64);
    if (share > 0.05) {
      // Peers disagree too: agreeing with mutool counts as well.
      const TBitmap mupdf = pageoracle::Mutool(testsupport::ReadFileBytes(qdfFile), 36);
      if (mupdf.Width() == ours.Width() && mupdf.Height() == ours.Height())
        share = std::min(share, pigmoratest::DifferingShare(ours, pageoracle::Coverage(mupdf), 64));
    }
    if (const char* dump = getenv("RENDER_DUMP")) {
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-ours.bmp", pigmoratest::BmpFile(*r.Bitmap));
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-pdftoppm.bmp", pigmoratest::BmpFile(poppler));
    }
    if (share > 0.05) differing.push_back(name + " " + std::to_string(share) + " " + r.MessageText);
    return more;
  });
  if (compared == 0) GTEST_SKIP() << "no corpus page of this kind";
  std::string list;
  for (const std::string& d : differing) list += d + "\n";
  // Blend modes, soft masks of graphics states and group compositing are
  // not drawn: a few pages may differ, most must not.
  EXPECT_LE(differing.size() * 4, static_cast<size_t>(compared)) << compared << " compared, differing:\n" << list;
  RecordProperty("compared", compared);
  RecordProperty("files", names);
  std::cout << compared << " compared, " << differing.size() << " differing:\n" << list;
}
