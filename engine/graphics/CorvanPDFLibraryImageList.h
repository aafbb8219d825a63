// The images of a page as the renderer meets them: data, size, colour model
// and the four device-space corners of each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPDFObject;

struct TPDFImageListItem {
  int32_t Kind = 0;          // 1, 2 or 3: what the bytes in Data are
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;  // bits per component times colour components
  int32_t ColorModel = 0;    // 1 gray, 2 RGB, 3 CMYK
  std::string Data;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
  TPDFObject* Source = nullptr;  // the image object, nullptr for an inline image; not owned
  int32_t Tag = 0;
};

class TPDFImageList {
public:
  // Appends a copy of item whose Tag is -1.
  void Add(const TPDFImageListItem& item);

  std::vector<TPDFImageListItem> Items;
};
