// The visibility of a document's optional content groups for one purpose
// (viewing or printing), built by the document and handed to renderers.
#pragma once

#include <cstdint>
#include <vector>

class TPDFIndRef;

struct TOPLOCGState {
  TPDFIndRef* Group = nullptr;  // nullptr for an entry that names no group
  uint8_t Visible = 1;
};

class TOPLOCGStateList {
public:
  std::vector<TOPLOCGState> Items;
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
};
