// TPDFDecodeBudget: the decoding work one page may spend on its pictures,
// counted as the samples (pixels times components, at the picture's own
// resolution) and the JPEG 2000 tiles the decoders actually produce. The
// page being drawn holds one; every decoder of its pictures spends from it
// as it goes (rows of samples as they are read through their filters, JPEG
// rows as the library hands them out, JPEG 2000 tiles as the codec decodes
// them, CCITT rows, JBIG2 regions) and stops once it is spent, so that the
// pictures drawn first are kept and the rest are reported as failed, the
// page as not drawn whole.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Rtl.h"

CORVAN_DECLARE_EXCEPTION(EDecodeBudgetSpent, EOutOfMemory)

class TPDFDecodeBudget {
public:
  // What a page can show: a picture drawn at the page's resolution needs a
  // sample per component (at most four) of every pixel it covers; pictures
  // laid over each other and pictures drawn smaller than their samples need
  // more, hence sixteen such layers.
  static constexpr int64_t kSamplesPerPagePixel = 64;
  // A page drawn small still shows its scans whole: a 600 dpi A4 scan is
  // 35 million pixels (105 million samples in colour), and pages holding
  // several happen. The floor takes ten colour scans or thirty grey ones,
  // and decodes in a few seconds.
  static constexpr int64_t kFloorSamples = int64_t{1} << 30;
  // A JPEG 2000 tile costs the codec a record of some kilobytes whatever it
  // holds; a tile of fewer than 64 page pixels shows nothing its
  // neighbours do not, and real pictures come in far fewer tiles than the
  // floor (a 3000 x 3000 picture in tiles of 32 x 32 has 8,836).
  static constexpr int64_t kPagePixelsPerTile = 64;
  static constexpr int64_t kFloorTiles = 16384;
  // The floors in force; tests lower them to spend a budget on small pages.
  static inline int64_t FloorSamples = kFloorSamples;
  static inline int64_t FloorTiles = kFloorTiles;

  static constexpr const char* kSpentMessage = "The page's budget for decoding pictures is spent";

  TPDFDecodeBudget() : samplesLeft_(FloorSamples), tilesLeft_(FloorTiles) {}

  // The budget of a page of PagePixels device pixels.
  static TPDFDecodeBudget ForPage(double PagePixels) {
    TPDFDecodeBudget budget;
    if (std::isfinite(PagePixels) && PagePixels > 0) {
      // Beyond 2^40 pixels no page is drawn anyway.
      const auto pixels = static_cast<int64_t>(std::min(PagePixels, 1099511627776.0));
      budget.samplesLeft_ = std::max(FloorSamples, pixels * kSamplesPerPagePixel);
      budget.tilesLeft_ = std::max(FloorTiles, pixels / kPagePixelsPerTile);
    }
    return budget;
  }

  // Spends Samples (negative counts as nothing); false, with the budget
  // marked spent, when fewer are left.
  bool Spend(int64_t Samples) { return Take(samplesLeft_, samplesSpent_, Samples); }
  bool SpendTiles(int64_t Tiles) { return Take(tilesLeft_, tilesSpent_, Tiles); }
  // Spends Samples even past what is left, marking the budget spent once it
  // is passed: a picture of samples begun within the budget is finished
  // (it is bounded on its own by the most a picture may be read), and
  // those after it are not begun.
  void SpendPast(int64_t Samples) {
    Samples = std::max<int64_t>(Samples, 0);
    samplesSpent_ += Samples;
    if (Samples > samplesLeft_) {
      samplesLeft_ = 0;
      spent_ = true;
    } else {
      samplesLeft_ -= Samples;
    }
  }
  // Whether Samples (or Tiles) could still be spent.
  bool Affords(int64_t Samples, int64_t Tiles = 0) const {
    return !spent_ && Samples <= samplesLeft_ && Tiles <= tilesLeft_;
  }

  bool Spent() const { return spent_; }
  int64_t SamplesSpent() const { return samplesSpent_; }
  int64_t TilesSpent() const { return tilesSpent_; }

private:
  bool Take(int64_t& left, int64_t& spentSoFar, int64_t count) {
    if (spent_) return false;
    count = std::max<int64_t>(count, 0);
    if (count > left) {
      spent_ = true;
      return false;
    }
    left -= count;
    spentSoFar += count;
    return true;
  }

  int64_t samplesLeft_;
  int64_t tilesLeft_;
  int64_t samplesSpent_ = 0;
  int64_t tilesSpent_ = 0;
  bool spent_ = false;
};

// Spends from Budget where there is one (a decoding outside a page has
// none); false once it is spent.
inline bool SpendDecodeBudget(TPDFDecodeBudget* Budget, int64_t Samples, int64_t Tiles = 0) {
  if (Budget == nullptr) return true;
  return Budget->Spend(Samples) && Budget->SpendTiles(Tiles);
}
