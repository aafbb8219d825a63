// Whole pages of real files drawn through the engine interface and by
// pdftoppm and mutool draw, and the comparison that decides whether two
// pictures of a page agree. Shared by the corpus test and the corpus check
// in bench/.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../graphics/pigmora_test_helpers.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace pagecompare {

// Two pictures agree when under this share of the pixels of either differs
// from all pixels around it (one pixel each way) by more than kTolerance in
// a channel.
constexpr double kMatchShare = 0.02;
constexpr int kTolerance = 40;

inline TBitmap ReadPpm(std::string ppm) {
  size_t hash;
  while ((hash = ppm.find("\n#")) != std::string::npos && hash < 64) ppm.erase(hash + 1, ppm.find('\n', hash + 1) - hash);
  return pigmoratest::FromPpm(ppm);
}

inline TBitmap Poppler(const std::filesystem::path& file, int page, int dpi) {
  const std::string ppm = testsupport::PeerOutput(
      {"pdftoppm", "-cropbox", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
       "-singlefile", file.string(), std::string(testsupport::kPeerOutput) + "/out"},
      "out.ppm");
  if (ppm.empty()) return TBitmap();
  return ReadPpm(ppm);
}

inline TBitmap Mutool(const std::filesystem::path& file, int page, int dpi) {
  const std::string ppm = testsupport::PeerOutput({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o",
                                                   std::string(testsupport::kPeerOutput) + "/out.ppm", file.string(),
                                                   std::to_string(page)},
                                                  "out.ppm");
  if (ppm.empty()) return TBitmap();
  return ReadPpm(ppm);
}

// The engine's picture of a page: the file opened and the page exported as
// a BMP through the engine interface, the road the program's page view
// takes (document, page tree, its fonts and the renderer).
class Ours {
public:
  explicit Ours(const std::filesystem::path& file) {
    opened_ = engine_.OpenDocumentFile(file.u16string(), u"") == 1;
  }
  bool Opened() const { return opened_; }
  int Pages() { return opened_ ? engine_.GetPageTotal() : 0; }
  TBitmap Page(int page, int dpi) {
    TBitmap out;
    TMemoryStream stream;
    try {
      if (!opened_ || engine_.ExportPageToStream(dpi, page, kExportBMP, stream) != 1) return out;
      stream.SetPosition(0);
      out.LoadFromStream(stream);
    } catch (const std::exception&) {
      return TBitmap();
    }
    return out;
  }

private:
  TOrvelPDF engine_;
  bool opened_ = false;
};

// A page as the engine and both peers draw it at one resolution.
struct TThreeWays {
  TBitmap Mine, Mupdf, Poppler;
  // Both peers drew it.
  bool PeersDrew() const { return Mupdf.Width() > 0 && Poppler.Width() > 0; }
};

inline TThreeWays ThreeWays(Ours& ours, const std::filesystem::path& file, int page, int dpi) {
  return {ours.Page(page, dpi), Mutool(file, page, dpi), Poppler(file, page, dpi)};
}

// The larger of the two one-way shares of differing pixels; 1 when the
// sizes differ.
inline double Difference(const TBitmap& a, const TBitmap& b) {
  if (a.Width() == 0 || a.Width() != b.Width() || a.Height() != b.Height()) return 1.0;
  return std::max(pigmoratest::DifferingShare(a, b, kTolerance), pigmoratest::DifferingShare(b, a, kTolerance));
}

inline int Luma(const pigmoratest::RGB& c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

// The mean darkness of a picture, 0 (white) to 255.
inline double Ink(const TBitmap& b) {
  double sum = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) sum += 255 - Luma(pigmoratest::At(b, x, y));
  return b.Width() > 0 ? sum / (static_cast<double>(b.Width()) * b.Height()) : 0;
}

// Dark pixels of a page: how many, and the box around them.
struct TInk {
  long Count = 0;
  int Left = 0, Top = 0, Right = -1, Bottom = -1;
};

inline TInk InkOf(const TBitmap& page) {
  TInk ink;
  ink.Left = page.Width();
  ink.Top = page.Height();
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      if (Luma(pigmoratest::At(page, x, y)) >= 128) continue;
      ++ink.Count;
      ink.Left = std::min(ink.Left, x), ink.Top = std::min(ink.Top, y);
      ink.Right = std::max(ink.Right, x), ink.Bottom = std::max(ink.Bottom, y);
    }
  return ink;
}

// What kind of difference ours shows against a peer: "size", "dark" when
// most differing pixels are darker in ours (boxes painted black, fills
// that should be light), "missing" when most are lighter (ink the peer
// draws and we do not), else "colour".
inline std::string Kind(const TBitmap& ours, const TBitmap& peer) {
  if (ours.Width() == 0) return "failed";
  if (ours.Width() != peer.Width() || ours.Height() != peer.Height()) return "size";
  long darker = 0, lighter = 0, other = 0;
  for (int y = 0; y < ours.Height(); ++y)
    for (int x = 0; x < ours.Width(); ++x) {
      const pigmoratest::RGB o = pigmoratest::At(ours, x, y), p = pigmoratest::At(peer, x, y);
      if (pigmoratest::Near(o, p, kTolerance)) continue;
      const int d = Luma(o) - Luma(p);
      if (d < -kTolerance)
        ++darker;
      else if (d > kTolerance)
        ++lighter;
      else
        ++other;
    }
  const long all = darker + lighter + other;
  if (all == 0) return "shift";
  if (darker * 10 > all * 6) return "dark";
  if (lighter * 10 > all * 6) return "missing";
  return "colour";
}

// Three pictures side by side (ours, pdftoppm, mutool), the widest height,
// on grey.
inline TBitmap SideBySide(const std::vector<const TBitmap*>& pictures) {
  int width = 0, height = 0;
  for (const TBitmap* p : pictures) {
    width += p->Width() + 4;
    height = std::max(height, p->Height());
  }
  TBitmap out(std::max(width, 1), std::max(height, 1), TPixelFormat::pf24bit);
  pigmoratest::Fill(out, {128, 128, 128});
  int x0 = 0;
  for (const TBitmap* p : pictures) {
    for (int y = 0; y < p->Height(); ++y)
      for (int x = 0; x < p->Width(); ++x) pigmoratest::SetPixel(out, x0 + x, y, pigmoratest::At(*p, x, y));
    x0 += p->Width() + 4;
  }
  return out;
}

// Pdf written into Dir as Name.pdf afresh by qpdf (which works out its
// offsets); a copy goes to the folder RENDER_DUMP names, when it is set.
inline std::filesystem::path WrittenByQpdf(const std::filesystem::path& Dir, const std::string& Name,
                                           const std::string& Pdf) {
  const std::filesystem::path raw = Dir / "raw.pdf", file = Dir / (Name + ".pdf");
  testsupport::WriteFileBytes(raw, Pdf);
  testsupport::RunOracle({"qpdf", raw.string(), file.string()});
  if (const char* dump = getenv("RENDER_DUMP"))
    std::filesystem::copy_file(file, std::string(dump) + "/" + Name + ".pdf",
                               std::filesystem::copy_options::overwrite_existing);
  return file;
}

inline const std::vector<std::string> kBothPeers = {"pdftoppm", "mutool"};

// Calls Check(label, ours, peer's picture) for page 1 of File at each
// resolution against each peer named; collects the lines it returns.
template <class F>
std::string EachPeerPicture(const std::filesystem::path& File, const std::string& Name,
                            const std::vector<std::string>& Peers, F Check,
                            const std::vector<int>& Resolutions = {72, 144, 288}) {
  Ours ours(File);
  if (!ours.Opened()) return Name + ": not opened\n";
  std::string differing;
  for (int dpi : Resolutions) {
    const TBitmap mine = ours.Page(1, dpi);
    const std::string label = Name + " at " + std::to_string(dpi) + " dpi";
    if (const char* dump = getenv("RENDER_DUMP"))
      testsupport::WriteFileBytes(std::string(dump) + "/" + label + ".bmp", pigmoratest::BmpFile(mine));
    for (const std::string& peer : Peers) {
      const TBitmap picture = peer == "pdftoppm" ? Poppler(File, 1, dpi) : Mutool(File, 1, dpi);
      differing += Check(label + " against " + peer, mine, picture);
    }
  }
  return differing;
}

// A line naming Label when the pictures differ by a match share or more.
inline std::string UnlikePeer(const std::string& Label, const TBitmap& Mine, const TBitmap& Peer) {
  const double share = Difference(Mine, Peer);
  return share < kMatchShare ? std::string() : Label + ": " + std::to_string(share) + "\n";
}

}  // namespace pagecompare
