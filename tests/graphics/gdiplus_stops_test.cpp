// Thinning of gradient stops: a stop goes when the line between the kept
// ones passes within the tolerance of it, steps and both ends stay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "GdiPlusStops.h"

namespace {

uint32_t Grey(int level) { return 0xFF000000u | static_cast<uint32_t>(level) * 0x010101u; }

TEST(EssentialStops, KeepWhatTheLinesBetweenTheOthersDoNotGive) {
  // A ramp from 0 to 200 over 1365 samples, cut (not rounded) to levels:
  // up to a level from its line.
  std::vector<uint32_t> cut;
  std::vector<double> positions;
  for (int i = 0; i < 1365; ++i) {
    cut.push_back(Grey(200 * i / 1364));
    positions.push_back(i / 1364.0);
  }
  struct Case {
    const char* name;
    std::vector<uint32_t> colors;
    std::vector<double> positions;
    double tolerance;
    std::vector<size_t> kept;  // empty: only more than two
  } cases[] = {
      {"straight ramp", {Grey(0), Grey(50), Grey(100), Grey(150)}, {0, 0.25, 0.5, 0.75}, 0.5, {0, 3}},
      {"bend", {Grey(0), Grey(50), Grey(100), Grey(100)}, {0, 0.25, 0.5, 0.75}, 0.5, {0, 2, 3}},
      {"step kept on both sides", {Grey(0), Grey(0), Grey(255), Grey(255)}, {0, 0.5, 0.5, 1}, 0.5, {0, 1, 2, 3}},
      {"a level off the line, half a level of tolerance", cut, positions, 0.5, {}},
      {"a level off the line, a level of tolerance", cut, positions, 1.0, {0, 1364}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<size_t> kept = EssentialStops(c.colors.data(), c.positions.data(), c.colors.size(), c.tolerance);
    if (c.kept.empty())
      EXPECT_GT(kept.size(), 2u);
    else
      EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
