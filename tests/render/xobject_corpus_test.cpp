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
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

TBitmap Coverage(const TBitmap& b) {
  TBitmap out(b.Width(), b.Height(), TPixelFormat::pf24bit);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (int v = std::max(0, y - 1); v <= std::min(b.Height() - 1, y + 1); ++v)
        for (int u = std::max(0, x - 1); u <= std::min(b.Width() - 1, x + 1); ++u) {
          const pigmoratest::RGB c = pigmoratest::At(b, u, v);
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
          ++n;
        }
      pigmoratest::SetPixel(out, x, y, {sum[0] / n, sum[1] / n, sum[2] / n});
    }
  return out;
}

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
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf" && entry.file_size() < 400000)
      files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    const auto key = [](const std::filesystem::path& p) {
      uint32_t h = 2166136261u;
      for (unsigned char ch : p.filename().string()) h = (h ^ ch) * 16777619u;
      return std::make_pair(h, p);
    };
    return key(a) < key(b);
  });

  int compared = 0;
  std::vector<std::string> differing;
  std::string names;
  for (const auto& file : files) {
    if (!all && compared >= 12) break;
    ScratchDir dir;
    const auto qdf = RunOracle({"qpdf", "--qdf", "--object-streams=disable", "--decrypt", file.string(),
                                (dir / "qdf.pdf").string()},
                               {}, 20);
    if (qdf.exitCode != 0 && qdf.exitCode != 3) continue;
    const std::string text = testsupport::ReadFileBytes(dir / "qdf.pdf");
    if (text.empty()) continue;
    TestDocument doc(text);
    if (!Wanted(text, doc)) continue;
    const auto ppm = RunOracle({"pdftoppm", "-cropbox", "-r", "36", "-f", "1", "-l", "1", "-singlefile",
                                (dir / "qdf.pdf").string(), (dir / "p").string()},
                               {}, 30);
    if (ppm.exitCode != 0) continue;
    const TBitmap poppler = pageoracle::ReadPpm(testsupport::ReadFileBytes(dir / "p.ppm"));
    if (poppler.Width() == 0) continue;

    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 36;
    const std::string name = file.filename().string();
    ++compared;
    names += name + " ";
    r.RenderPage();
    if (r.Bitmap->Width() != poppler.Width() || r.Bitmap->Height() != poppler.Height()) {
      differing.push_back(name + " size");
      continue;
    }
    const TBitmap ours = Coverage(*r.Bitmap);
    double share = pigmoratest::DifferingShare(ours, Coverage(poppler), 64);
    if (share > 0.05) {
      // Peers disagree too: agreeing with mutool counts as well.
      const auto mu = RunOracle({"mutool", "draw", "-q", "-r", "36", "-o", (dir / "m.ppm").string(),
                                 (dir / "qdf.pdf").string(), "1"},
                                {}, 30);
      const TBitmap mupdf = pigmoratest::FromPpm(testsupport::ReadFileBytes(dir / "m.ppm"));
      if (mu.exitCode == 0 && mupdf.Width() == ours.Width() && mupdf.Height() == ours.Height())
        share = std::min(share, pigmoratest::DifferingShare(ours, Coverage(mupdf), 64));
    }
    if (const char* dump = getenv("RENDER_DUMP")) {
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-ours.bmp", pigmoratest::BmpFile(*r.Bitmap));
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-pdftoppm.bmp", pigmoratest::BmpFile(poppler));
    }
    if (share > 0.05) differing.push_back(name + " " + std::to_string(share) + " " + r.MessageText);
  }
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
