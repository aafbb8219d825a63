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
#include "render_test_helpers.h"

using rendertest::TestDocument;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

// A binary PPM whose header may hold comment lines.
TBitmap ReadPpm(std::string ppm) {
  size_t hash;
  while ((hash = ppm.find("\n#")) != std::string::npos && hash < 64) ppm.erase(hash + 1, ppm.find('\n', hash + 1) - hash);
  return pigmoratest::FromPpm(ppm);
}

// The picture averaged over 3 x 3 pixels: what is compared is how much of
// each small area is covered, so that a thin line drawn as one dark pixel
// and as two grey ones look alike.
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

}  // namespace

TEST(RendererCorpus, PathPagesMatchPdftoppm) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftoppm");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf" && entry.file_size() < 300000)
      files.push_back(entry.path());
  // A fixed order that mixes the corpus's folders.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    const auto key = [](const std::filesystem::path& p) {
      uint32_t h = 2166136261u;
      for (unsigned char ch : p.filename().string()) h = (h ^ ch) * 16777619u;
      return std::make_pair(h, p);
    };
    return key(a) < key(b);
  });

  int compared = 0;
  std::string names;
  std::vector<std::string> differing;
  for (const auto& file : files) {
    if (compared >= 25) break;
    ScratchDir dir;
    const auto qdf = RunOracle({"qpdf", "--qdf", "--object-streams=disable", "--decrypt", file.string(),
                                (dir / "qdf.pdf").string()},
                               {}, 20);
    if (qdf.exitCode != 0 && qdf.exitCode != 3) continue;
    const std::string text = testsupport::ReadFileBytes(dir / "qdf.pdf");
    if (text.empty()) continue;
    TestDocument doc(text);
    if (!PathsOnly(text, doc)) continue;
    const auto ppm = RunOracle({"pdftoppm", "-cropbox", "-r", "36", "-f", "1", "-l", "1", "-singlefile",
                                (dir / "qdf.pdf").string(), (dir / "p").string()},
                               {}, 30);
    if (ppm.exitCode != 0) continue;
    const TBitmap poppler = ReadPpm(testsupport::ReadFileBytes(dir / "p.ppm"));
    if (poppler.Width() == 0) continue;

    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 36;
    const std::string name = file.filename().string();
    ++compared;
    names += name + " ";
    try {
      r.RenderPage();
    } catch (const Exception& e) {
      differing.push_back(name + " raised " + e.Message());
      continue;
    }
    if (r.Bitmap->Width() != poppler.Width() || r.Bitmap->Height() != poppler.Height()) {
      differing.push_back(name + " size " + std::to_string(r.Bitmap->Width()) + "x" +
                          std::to_string(r.Bitmap->Height()) + " against " + std::to_string(poppler.Width()) + "x" +
                          std::to_string(poppler.Height()));
      continue;
    }
    if (const char* dump = getenv("RENDER_DUMP")) {
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-ours.bmp", pigmoratest::BmpFile(*r.Bitmap));
      testsupport::WriteFileBytes(std::string(dump) + "/" + name + "-pdftoppm.bmp", pigmoratest::BmpFile(poppler));
    }
    const double share = pigmoratest::DifferingShare(Coverage(*r.Bitmap), Coverage(poppler), 64);
    if (share > 0.05) differing.push_back(name + " " + std::to_string(share) + " " + r.MessageText);
  }
  if (compared == 0) GTEST_SKIP() << "no corpus page with paths only";
  std::string list;
  for (const std::string& d : differing) list += d + "\n";
  EXPECT_TRUE(differing.empty()) << compared << " compared, differing:\n" << list;
  RecordProperty("compared", compared);
  RecordProperty("files", names);
}
