// A file's first page drawn through the engine interface at 72 dpi, with
// what drawing it cost.
#pragma once

#include <string>

#include "engine_cost.h"
#include "engine_test_helpers.h"

namespace enginetest {

struct TDrawn {
  enginecost::TWorkCost cost;
  TBitmap picture;
};

inline TDrawn DrawnPage(const std::string& file) {
  TDrawn drawn;
  drawn.cost = enginecost::Measure([&] {
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    drawn.picture = ExportedPicture(engine, 72);
  });
  return drawn;
}

}  // namespace enginetest
