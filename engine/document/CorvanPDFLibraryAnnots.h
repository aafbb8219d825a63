// The annotation array of the page selected in the page tree.
#pragma once

#include <cstdint>
#include <vector>

class TPDFArray;
class TPDFDictionary;

class TPDFAnnots {
public:
  TPDFAnnots() = default;
  TPDFAnnots(const TPDFAnnots&) = delete;
  TPDFAnnots& operator=(const TPDFAnnots&) = delete;

  // The page's /Annots array, nullptr when it has none.
  TPDFArray* Annots() const { return annots_; }
  int32_t CurrentIndex() const { return currentIndex_; }
  // Clears, then takes the array.
  void SetAnnots(TPDFArray* annots);
  // No array, no current annotation, the per-annotation data emptied.
  void Clear();

private:
  TPDFArray* annots_ = nullptr;
  int32_t currentIndex_ = -1;
  // Per-annotation data gathered for the current array.
  std::vector<TPDFDictionary*> dictionaries_;
  std::vector<int32_t> flags_;
  std::vector<int32_t> kinds_;
};
