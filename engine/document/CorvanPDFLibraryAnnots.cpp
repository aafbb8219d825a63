/*
 * Points TPDFAnnots at a page's annotation array after dropping any per-annotation data.
 */
#include "CorvanPDFLibraryAnnots.h"

void TPDFAnnots::SetAnnots(TPDFArray* annots) {
  Clear();
  annots_ = annots;
}

void TPDFAnnots::Clear() {
  annots_ = nullptr;
  currentIndex_ = -1;
  dictionaries_.clear();
  flags_.clear();
  kinds_.clear();
}
