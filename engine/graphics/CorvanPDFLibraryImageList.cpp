/*
 * Stores each added image as a copy whose Tag is reset to -1.
 */
#include "CorvanPDFLibraryImageList.h"

void TPDFImageList::Add(const TPDFImageListItem& item) {
  TPDFImageListItem copy = item;
  copy.Tag = -1;
  Items.push_back(std::move(copy));
}
