// Helpers of the backend's image, pattern and metafile tests: pixels,
// small PDF files for pdftoppm, and pictures read back from the oracles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace pigmoratest {

struct RGB {
  int r = 0, g = 0, b = 0;
  bool operator==(const RGB&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RGB& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline RGB At(const TBitmap& b, int x, int y) {
  const TRGBQuad q = b.Pixel(x, y);
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

inline bool Near(RGB a, RGB b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline void Fill(TBitmap& b, RGB c) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    const int bpp = b.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    for (int x = 0; x < b.Width(); ++x) {
      row[bpp * x] = static_cast<uint8_t>(c.b);
      row[bpp * x + 1] = static_cast<uint8_t>(c.g);
      row[bpp * x + 2] = static_cast<uint8_t>(c.r);
    }
  }
}

inline void SetPixel(TBitmap& b, int x, int y, RGB c) {
  const int bpp = b.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  uint8_t* px = b.ScanLine(y) + bpp * x;
  px[0] = static_cast<uint8_t>(c.b);
  px[1] = static_cast<uint8_t>(c.g);
  px[2] = static_cast<uint8_t>(c.r);
}

// The BMP file of a bitmap.
inline std::string BmpFile(const TBitmap& b) {
  TMemoryStream s;
  b.SaveToStream(s);
  return s.DataString();
}

// The share of pixels of a that match no pixel of b within one pixel of the
// same place, to the tolerance in every channel: edges placed a pixel
// apart do not count.
inline double DifferingShare(const TBitmap& a, const TBitmap& b, int tolerance) {
  int differ = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      bool match = false;
      for (int dy = -1; dy <= 1 && !match; ++dy)
        for (int dx = -1; dx <= 1 && !match; ++dx) {
          const int u = x + dx, v = y + dy;
          match = u >= 0 && v >= 0 && u < b.Width() && v < b.Height() && Near(At(a, x, y), At(b, u, v), tolerance);
        }
      differ += !match;
    }
  return static_cast<double>(differ) / (a.Width() * a.Height());
}

// A binary PPM (P6, maxval 255) as a 24-bit bitmap; empty when it is not one.
inline TBitmap FromPpm(const std::string& ppm) {
  TBitmap out;
  int w = 0, h = 0, maxval = 0, used = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255 || w <= 0 || h <= 0)
    return out;
  const size_t start = static_cast<size_t>(used) + 1;
  if (ppm.size() < start + static_cast<size_t>(w) * h * 3) return out;
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out.ScanLine(y);
    const char* src = ppm.data() + start + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(src[3 * x + 2]);
      row[3 * x + 1] = static_cast<uint8_t>(src[3 * x + 1]);
      row[3 * x + 2] = static_cast<uint8_t>(src[3 * x]);
    }
  }
  return out;
}

// A one-page PDF of the given size with the content and extra objects
// (numbered from 5), its cross-reference offsets counted here.
inline std::string MakePdf(int width, int height, const std::string& resources, const std::string& content,
                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << " + resources + " >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The PDF rendered by pdftoppm; empty when that fails.
inline TBitmap RenderWithPdftoppm(const std::string& pdf, int dpi, bool antiAlias) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  const std::string aa = antiAlias ? "yes" : "no";
  const std::string ppm = testsupport::PeerOutput({"pdftoppm", "-r", std::to_string(dpi), "-aa", aa, "-aaVector", aa,
                                                   "-singlefile", (dir / "in.pdf").string(),
                                                   std::string(testsupport::kPeerOutput) + "/out"},
                                                  "out.ppm");
  if (ppm.empty()) return TBitmap();
  return FromPpm(ppm);
}

// Any picture file ImageMagick reads, flattened on white; SVG drawn by
// rsvg-convert.
inline TBitmap RasterisePicture(const std::string& file) {
  if (std::filesystem::path(file).extension() == ".svg") return FromPpm(testsupport::SvgToPpm(file));
  const auto result = testsupport::RunOracle({"convert", file, "-background", "white", "-flatten", "-depth", "8", "ppm:-"}, {}, 60);
  if (result.exitCode != 0) return TBitmap();
  return FromPpm(result.out);
}

}  // namespace pigmoratest
