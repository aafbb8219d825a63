// Thinning of gradient stops, shared by the library (which hands cairo only
// the stops that matter) and by callers that thin a long stop list once and
// make many brushes of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The indexes of the gradient stops that matter among the first n of colors
// (ARGB) at positions: a stop is left out when the line between the kept
// stops around it passes within tolerance (half a level unless asked) of it
// in every channel (and of every other left-out stop between them). The
// first and last stops and both sides of a step (positions not increasing)
// stay. One pass: each stop narrows, channel by channel, the slopes from the
// last kept stop that pass within the tolerance of every stop since it.
template <class Position>
std::vector<size_t> EssentialStops(const uint32_t* colors, const Position* positions, size_t n,
                                   double tolerance = 0.5) {
  std::vector<size_t> kept;
  if (n == 0) return kept;
  auto channel = [colors](size_t i, int c) { return static_cast<double>((colors[i] >> (8 * c)) & 0xFF); };
  const double kTolerance = tolerance;  // of a channel level
  double low[4], high[4];
  size_t anchor = 0;
  auto restart = [&](size_t at) {
    anchor = at;
    kept.push_back(at);
    std::fill(low, low + 4, -HUGE_VAL);
    std::fill(high, high + 4, HUGE_VAL);
  };
  restart(0);
  for (size_t k = 1; k < n; ++k) {
    if (!(positions[k] > positions[k - 1])) {
      // A step (or stops out of order): both of its sides stay.
      if (k - 1 != anchor) kept.push_back(k - 1);
      restart(k);
      continue;
    }
    double dt = static_cast<double>(positions[k]) - static_cast<double>(positions[anchor]);
    bool inside = true;
    for (int c = 0; c < 4 && inside; ++c) {
      const double slope = (channel(k, c) - channel(anchor, c)) / dt;
      inside = slope >= low[c] && slope <= high[c];
    }
    if (!inside) {
      // The line from the anchor to k would stray from a stop between
      // them: the stop before k becomes the next anchor.
      restart(k - 1);
      dt = static_cast<double>(positions[k]) - static_cast<double>(positions[anchor]);
    }
    for (int c = 0; c < 4; ++c) {
      const double v = channel(k, c) - channel(anchor, c);
      low[c] = std::max(low[c], (v - kTolerance) / dt);
      high[c] = std::min(high[c], (v + kTolerance) / dt);
    }
  }
  if (kept.back() != n - 1) kept.push_back(n - 1);
  return kept;
}
