// The pattern tiler driven through the canvas alone: a tile that waits is
// drawn through the cell drawer when its pattern first paints, the cell's
// content on a canvas of its own over transparent pixels, and painted
// from then on without drawing it again; a drawer that refuses (cells
// nested too deeply) leaves the pattern painting nothing.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryPatternTiler.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"
#include "function_test_objects.h"
#include "pigmora_test_helpers.h"

namespace {

using namespace pigmoratest;

constexpr RGB kWhite{255, 255, 255}, kRed{255, 0, 0};

// Stands in for the renderer: each drawing of the cell paints the left half
// of its BBox [0 0 10 10] red through the canvas it is given.
class TFakeCellDrawer : public TPDFCellDrawer {
public:
  class TContent : public TPDFCellContent {
  public:
    explicit TContent(TFakeCellDrawer& Owner) : owner_(Owner) {}
    TBitmap& Page() override { return *page_; }
    std::unique_ptr<TBitmap> TakePage() override { return std::move(page_); }
    void SetCanvas(TPDFPigmora* Canvas) override { canvas_ = Canvas; }
    void Draw(const TPDFMatrix& M) override {
      ++owner_.Draws;
      ASSERT_NE(canvas_, nullptr);
      auto at = [&](double x, double y) { return TPDFPoint{M.A * x + M.C * y + M.E, M.B * x + M.D * y + M.F}; };
      canvas_->SetFillColor(0x0000FF);
      canvas_->NewPath();
      const TPDFPoint corners[4] = {at(0, 0), at(5, 0), at(5, 10), at(0, 10)};
      canvas_->MoveTo(corners[0].X, corners[0].Y);
      for (int i = 1; i < 4; ++i) canvas_->LineTo(corners[i].X, corners[i].Y);
      canvas_->ClosePath();
      canvas_->Fill();
    }

  private:
    TFakeCellDrawer& owner_;
    std::unique_ptr<TBitmap> page_ = std::make_unique<TBitmap>(0, 0, TPixelFormat::pf24bit);
    TPDFPigmora* canvas_ = nullptr;
  };

  TFakeCellDrawer(const TPDFPigmora* Page, bool TooDeep) : page_(Page), tooDeep_(TooDeep) {
    InitGDIPlusSettings(settings_);
    settings_.AntiAlias = false;
  }
  bool DrawsTiles() override { return true; }
  double PageDpi() const override { return 72; }
  const TGDIPlusSettings& CellSettings() const override { return settings_; }
  const TPDFPigmora* PageCanvas() const override { return page_; }
  int64_t& CellBudget() override {
    if (tooDeep_) throw std::runtime_error("Tiling patterns nested too deeply");
    return Budget;
  }
  std::unique_ptr<TPDFCellContent> CellContent(TPDFObject*, TPDFObject*, const TOPLPattern*, int32_t Color, double Dpi,
                                               int32_t Width, int32_t Height, int64_t*) override {
    Requests.push_back({Color, Dpi, Width, Height});
    return std::make_unique<TContent>(*this);
  }

  struct TRequest {
    int32_t Color;
    double Dpi;
    int32_t Width, Height;
  };
  std::vector<TRequest> Requests;
  int Draws = 0;
  int64_t Budget = kRendererMaxCellPixels;

private:
  const TPDFPigmora* page_;
  bool tooDeep_;
  TGDIPlusSettings settings_;
};

TEST(PatternTiler, AWaitingTileIsDrawnThroughTheCellDrawerWhenItsPatternFirstPaints) {
  for (const bool tooDeep : {false, true}) {
    SCOPED_TRACE(tooDeep ? "the drawer refuses" : "the drawer draws");
    TPDFStructure store;
    testobjects::Builder build{store};
    TPDFSimpleColorManager manager;
    TBitmap bitmap(40, 20, TPixelFormat::pf24bit);
    Fill(bitmap, kWhite);
    TBitmapCanvas canvas(bitmap);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.AntiAlias = false;
    TPDFPigmora page;
    page.StartGDIPlus(&canvas, s);
    ASSERT_EQ(page.Mode, TPDFPigmora::kModeGDIPlus);

    TOPLPattern tiling(&manager);
    TPDFStream* cell = build.Stream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                    "/YStep 10 >>",
                                    "");
    tiling.Load(cell->Dictionary(), cell, nullptr);
    tiling.CellContent = cell;
    ASSERT_EQ(tiling.PatternType, 1);
    // A page 20 pixels high at 72 dpi, y flipped.
    const TPDFMatrix base{1, 0, 0, -1, 0, 20};
    TPDFKeptTiles tiles;
    TPDFKeptTiles::Found(tiling, base);
    TFakeCellDrawer drawer(&page, tooDeep);
    page.AttachPatternTiles(&tiles, &drawer);
    page.SetMatrix(base);
    for (int paint = 0; paint < 2; ++paint) {
      page.SetFillPattern(&tiling);
      page.NewPath();
      page.MoveTo(0, 0);
      page.LineTo(40, 0);
      page.LineTo(40, 20);
      page.LineTo(0, 20);
      page.ClosePath();
      page.Fill();
    }
    if (tooDeep) {
      // No cell drawn, and the pattern paints nothing (not the fill colour).
      EXPECT_TRUE(drawer.Requests.empty());
      EXPECT_EQ(drawer.Draws, 0);
      for (const int x : {2, 7, 12, 37}) EXPECT_EQ(At(bitmap, x, 10), kWhite) << "at " << x;
      continue;
    }
    // One tile of the cell's 10 x 10 pixels, drawn once, over nothing, in
    // the cell's own colours, and charged to the page's pixels for cells.
    ASSERT_EQ(drawer.Requests.size(), 1u);
    EXPECT_EQ(drawer.Requests[0].Color, -1);
    EXPECT_EQ(drawer.Requests[0].Width, 10);
    EXPECT_EQ(drawer.Requests[0].Height, 10);
    EXPECT_EQ(drawer.Draws, 1);
    EXPECT_EQ(drawer.Budget, kRendererMaxCellPixels - 2 * 10 * 10);
    // The tile repeats every 10 pixels: red where the cell drew, the page
    // through the rest.
    for (const int x : {0, 4, 10, 14, 30, 34}) EXPECT_EQ(At(bitmap, x, 10), kRed) << "at " << x;
    for (const int x : {5, 9, 15, 19, 35, 39}) EXPECT_EQ(At(bitmap, x, 10), kWhite) << "at " << x;
  }
}

}  // namespace
