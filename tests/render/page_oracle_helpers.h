// Pages drawn by the renderer and by pdftoppm and mutool draw at the same
// resolution, compared by coverage (see renderer_oracle_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "render_test_helpers.h"

namespace pageoracle {

// A one-page PDF of the given size whose page dictionary also holds
// PageEntries, written afresh by qpdf so that every offset is right.
inline std::string Pdf(int Width, int Height, const std::string& Resources, const std::string& Content,
                       const std::vector<std::string>& Extra, const std::string& PageEntries = "") {
  std::string pdf = pigmoratest::MakePdf(Width, Height, Resources, Content, Extra);
  if (PageEntries.empty()) return pdf;
  const size_t at = pdf.find("/Contents 4 0 R");
  pdf.insert(at, PageEntries + " ");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  testsupport::RunOracle({"qpdf", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
  return testsupport::ReadFileBytes(dir / "out.pdf");
}

inline TBitmap ReadPpm(std::string ppm) {
  size_t hash;
  while ((hash = ppm.find("\n#")) != std::string::npos && hash < 64) ppm.erase(hash + 1, ppm.find('\n', hash + 1) - hash);
  return pigmoratest::FromPpm(ppm);
}

inline TBitmap Poppler(const std::string& pdf, int dpi) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  const std::string ppm = testsupport::PeerOutput({"pdftoppm", "-cropbox", "-r", std::to_string(dpi), "-singlefile",
                                                   (dir / "in.pdf").string(),
                                                   std::string(testsupport::kPeerOutput) + "/out"},
                                                  "out.ppm");
  if (ppm.empty()) return TBitmap();
  return ReadPpm(ppm);
}

inline TBitmap Mutool(const std::string& pdf, int dpi) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  const std::string ppm = testsupport::PeerOutput({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o",
                                                   std::string(testsupport::kPeerOutput) + "/out.ppm",
                                                   (dir / "in.pdf").string(), "1"},
                                                  "out.ppm");
  if (ppm.empty()) return TBitmap();
  return pigmoratest::FromPpm(ppm);
}

// Our picture of the page; Setup may change the renderer before it draws.
template <class F>
TBitmap Ours(const std::string& pdf, int dpi, F Setup) {
  rendertest::TestDocument doc(pdf);
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.Dpi = dpi;
  Setup(r);
  r.RenderPage();
  EXPECT_EQ(r.MessageText, "");
  return *r.Bitmap;
}
inline TBitmap Ours(const std::string& pdf, int dpi) {
  return Ours(pdf, dpi, [](TPDFRenderer&) {});
}

// Checks ours against pdftoppm (and mutool when asked) in both directions.
inline void ExpectAlike(const std::string& Name, const TBitmap& ours, const std::string& pdf, int dpi,
                        bool withMutool, double limit = 0.03) {
  const TBitmap poppler = Poppler(pdf, dpi);
  ASSERT_GT(poppler.Width(), 0) << Name;
  ASSERT_EQ(ours.Width(), poppler.Width()) << Name;
  ASSERT_EQ(ours.Height(), poppler.Height()) << Name;
  if (const char* dump = getenv("RENDER_DUMP")) {
    testsupport::WriteFileBytes(std::string(dump) + "/" + Name + ".pdf", pdf);
    testsupport::WriteFileBytes(std::string(dump) + "/" + Name + "-ours.bmp", pigmoratest::BmpFile(ours));
    testsupport::WriteFileBytes(std::string(dump) + "/" + Name + "-pdftoppm.bmp", pigmoratest::BmpFile(poppler));
  }
  EXPECT_LT(pigmoratest::DifferingShare(ours, poppler, 40), limit) << Name << " against pdftoppm";
  EXPECT_LT(pigmoratest::DifferingShare(poppler, ours, 40), limit) << Name << " against pdftoppm";
  if (withMutool) {
    const TBitmap mupdf = Mutool(pdf, dpi);
    if (mupdf.Width() == ours.Width() && mupdf.Height() == ours.Height()) {
      EXPECT_LT(pigmoratest::DifferingShare(ours, mupdf, 40), limit) << Name << " against mutool";
    }
  }
}

}  // namespace pageoracle

namespace pageoracle {

// The page written as EPS by the renderer and drawn by ghostscript at 72 dpi.
inline TBitmap GhostscriptOfOurEps(const std::string& pdf) {
  rendertest::TestDocument doc(pdf);
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.OutputKind = 3;
  r.Dpi = 72;
  r.RenderPage();
  EXPECT_EQ(r.MessageText, "");
  TMemoryStream eps;
  r.EPSWriter->SaveToStream(eps);
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "page.eps", eps.DataString());
  const auto result = testsupport::RunOracle({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                              "-sDEVICE=ppmraw", "-r72", "-dGraphicsAlphaBits=4",
                                              "-sOutputFile=" + (dir / "out.ppm").string(),
                                              (dir / "page.eps").string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return ReadPpm(testsupport::ReadFileBytes(dir / "out.ppm"));
}

}  // namespace pageoracle

namespace pageoracle {

// The picture averaged over 3 x 3 pixels: what is compared is how much of
// each small area is covered, so that a thin line drawn as one dark pixel
// and as two grey ones look alike.
inline TBitmap Coverage(const TBitmap& b) {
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

// The corpus's PDF files smaller than maxBytes, in a fixed order that mixes
// the corpus's folders.
inline std::vector<std::filesystem::path> MixedCorpusFiles(const std::filesystem::path& corpus, uintmax_t maxBytes) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf" && entry.file_size() < maxBytes)
      files.push_back(entry.path());
  const auto key = [](const std::filesystem::path& p) {
    uint32_t h = 2166136261u;
    for (unsigned char ch : p.filename().string()) h = (h ^ ch) * 16777619u;
    return std::make_pair(h, p);
  };
  std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return files;
}

// A file's bytes as they lie, before qpdf: always worth a look.
inline bool AnyFile(const std::string&) { return true; }

// Walks those files and hands each first page that qpdf writes in QDF form,
// that Pick(qdfText, doc) accepts and that pdftoppm draws at 36 dpi to
// Visit(name, qdfFile, doc, poppler), until Visit returns false. Files whose
// bytes MayPick refuses are passed over without running qpdf.
template <class Pick, class Visit, class MayPick = bool (*)(const std::string&)>
void ForEachPickedPage(const std::filesystem::path& corpus, uintmax_t maxBytes, Pick pick, Visit visit,
                       MayPick mayPick = AnyFile) {
  for (const auto& file : MixedCorpusFiles(corpus, maxBytes)) {
    if (!mayPick(testsupport::ReadFileBytes(file))) continue;
    testsupport::ScratchDir dir;
    const std::string qdfFile = (dir / "qdf.pdf").string();
    const auto qdf =
        testsupport::RunOracle({"qpdf", "--qdf", "--object-streams=disable", "--decrypt", file.string(), qdfFile}, {}, 20);
    if (qdf.exitCode != 0 && qdf.exitCode != 3) continue;
    const std::string text = testsupport::ReadFileBytes(qdfFile);
    if (text.empty()) continue;
    rendertest::TestDocument doc(text);
    if (!pick(text, doc)) continue;
    const std::string ppm = testsupport::PeerOutput({"pdftoppm", "-cropbox", "-r", "36", "-f", "1", "-l", "1",
                                                     "-singlefile", qdfFile,
                                                     std::string(testsupport::kPeerOutput) + "/p"},
                                                    "p.ppm", 30);
    if (ppm.empty()) continue;
    const TBitmap poppler = ReadPpm(ppm);
    // A crop box with no area in common with the MediaBox gives pdftoppm a
    // 1x1 picture, where we and the other peers draw a page: such pages are
    // compared with all peers by the engine's page-box tests instead.
    if (poppler.Width() <= 1 && poppler.Height() <= 1) continue;
    if (!visit(file.filename().string(), qdfFile, doc, poppler)) break;
  }
}

}  // namespace pageoracle
