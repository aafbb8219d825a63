// The TrueType table reader and glyph rasterizer on hostile fonts: the input
// is the font file. Every glyph is built (up to a limit), keys of every
// kind are resolved, widths are filled and the directory is rebased.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "Rtl.h"

namespace {

// Counts what it receives; a glyph build is bounded, so the counts are too.
class CountingCanvas : public TPDFGenericCanvas {
public:
  int64_t segments = 0;
  void NewPath() override {}
  void MoveTo(double, double) override { ++segments; }
  void LineTo(double, double) override { ++segments; }
  void CurveTo(double, double, double, double, double, double) override { ++segments; }
  void QuadCurveTo(double, double, double, double) override { ++segments; }
  void ClosePath() override { ++segments; }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string font(reinterpret_cast<const char*>(data), size);
  try {
    TPDFTrueTypeRasterizer2 r;
    r.SetSymbolicFlag(size > 0 ? data[size - 1] : 0);
    r.TableReader->LoadFromString(font);
    const int32_t count = r.TableReader->GlyphCount();
    CountingCanvas canvas;
    const TPDFMatrix m{1, 0, 0, 1, 0, 0};
    for (int32_t g = 0; g < count && g < 64; ++g) {
      double x = 0, y = 0;
      r.DrawGlyph(x, y, 0, "GID:" + std::to_string(g), m, canvas);
    }
    for (const char* key : {"U+0041", "PS:A", "CID:65", "A", "uni0041", "a12", "space", "GID:65535"}) {
      double x = 0, y = 0;
      r.DrawGlyph(x, y, 0, key, m, canvas);
    }
    if (canvas.segments > 80 * TPDFTrueTypeRasterizer2::kMaxGlyphCommands) std::abort();
    std::array<std::string, 256> names;
    std::array<double, 256> widths{};
    names[65] = "A";
    r.FillWidthsFromNames(names, widths);

    std::string copy = font;
    TPDFTrueTypeParser rebaser;
    rebaser.RebaseTableOffsets(copy, 12);
    if (copy.size() != font.size()) std::abort();
  } catch (const Exception&) {
    // unitsPerEm 0 raises a division error, as designed.
  }
  return 0;
}
