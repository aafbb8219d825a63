// Type 3 glyphs that are one stencil mask (bitmap fonts): the procedure is
// read once, the mask decoded once per reduction, and the glyph painted from
// coverage masks like an outline glyph.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Rtl.h"

namespace {

bool IsWhiteByte(uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

bool IsDelimiterByte(uint8_t b) {
  return IsWhiteByte(b) || b == '(' || b == ')' || b == '<' || b == '>' || b == '[' || b == ']' || b == '{' ||
         b == '}' || b == '/' || b == '%';
}

// Reads a glyph procedure that only sets its width and box, saves and
// restores the state, concatenates matrices and shows one inline stencil
// mask: where the mask's unit square lies in glyph space, and the image.
// False for any other procedure (it is then run as content).
bool ReadStencilProcedure(const std::string& Proc, const TPDFFindObjectEvent& Resolver, TPDFMatrix& Place,
                          TPDFInlineImage& Image) {
  Place = TPDFMatrix{1, 0, 0, 1, 0, 0};
  std::vector<double> operands;
  bool started = false, shown = false, ended = false;
  int32_t depth = 0;
  size_t at = 0;
  const size_t size = Proc.size();
  // Glyph procedures of bitmap fonts are short; a long one is not read here.
  constexpr size_t kMaxOperators = 64;
  size_t operators = 0;
  while (at < size) {
    const uint8_t b = static_cast<uint8_t>(Proc[at]);
    if (IsWhiteByte(b)) {
      ++at;
      continue;
    }
    if (b == '%') {
      while (at < size && Proc[at] != '\n' && Proc[at] != '\r') ++at;
      continue;
    }
    size_t end = at;
    while (end < size && !IsDelimiterByte(static_cast<uint8_t>(Proc[end]))) ++end;
    if (end == at) return false;  // strings, names, arrays: not of this kind
    const std::string token = Proc.substr(at, end - at);
    at = end;
    const char first = token[0];
    if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') {
      double value = 0;
      if (operands.size() >= 6) return false;
      try {
        ParseDecimalText(token, value);
      } catch (const Exception&) {
        return false;  // a number too large to be read
      }
      if (!std::isfinite(value)) return false;
      operands.push_back(value);
      continue;
    }
    if (++operators > kMaxOperators) return false;
    if (!started) {
      if (!((token == "d0" && operands.size() == 2) || (token == "d1" && operands.size() == 6))) return false;
      started = true;
    } else if (token == "q" && operands.empty() && !shown) {
      ++depth;
    } else if (token == "EI" && operands.empty() && shown && !ended) {
      // The image's end, where the search for it stopped short of it.
      ended = true;
    } else if (token == "Q" && operands.empty() && depth > 0) {
      ended = shown;
      --depth;
    } else if (token == "cm" && operands.size() == 6 && !shown) {
      const TPDFMatrix m{operands[0], operands[1], operands[2], operands[3], operands[4], operands[5]};
      MatrixMultiply(Place, m, Place);
    } else if (token == "BI" && operands.empty() && !shown) {
      // The position right after BI, 1-based; the image's end is read from
      // there.
      int32_t position = static_cast<int32_t>(at) + 1;
      if (!ParseInlineImage(Proc, position, Image, Resolver, nullptr) || !Image.ImageMask) return false;
      if (position < 1) return false;
      at = static_cast<size_t>(position) - 1;
      shown = true;
    } else {
      return false;
    }
    operands.clear();
  }
  return shown && operands.empty();
}

}  // namespace

TPDFRenderer::TType3Stencil& TPDFRenderer::Type3StencilOf(TPDFType3Rasterizer& Font, const std::string& Key) {
  std::string key(reinterpret_cast<const char*>(&Font.Serial), sizeof Font.Serial);
  key += Key;
  if (auto found = Type3Stencils.find(key); found != Type3Stencils.end()) return found->second;
  TType3Stencil stencil;
  std::string proc;
  Font.GetCharProc(Key, proc);
  stencil.Simple = !proc.empty() && ReadStencilProcedure(proc, OnFindObject, stencil.Place, stencil.Image);
  if (!stencil.Simple) stencil.Image = TPDFInlineImage();
  // What is kept stays within a bound: past it, all of it is let go.
  const int64_t bytes = static_cast<int64_t>(key.size() + stencil.Image.Data.size() + sizeof(TType3Stencil));
  if (Type3StencilBytes + bytes > kRendererGlyphImageBytes || Type3Stencils.size() >= kRendererGlyphImageCount) {
    Type3Stencils.clear();
    Type3StencilBytes = 0;
  }
  Type3StencilBytes += bytes;
  return Type3Stencils.emplace(std::move(key), std::move(stencil)).first->second;
}

bool TPDFRenderer::Type3StencilCoverage(TPDFType3Rasterizer& Font, const std::string& Key, const TPDFMatrix& Placed,
                                        GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride) {
  if (Run == nullptr) return false;
  TPDFRenderDevice& device = Device();
  if (!device.HasBackend()) return false;
  TType3Stencil& stencil = Type3StencilOf(Font, Key);
  if (!stencil.Simple) return false;
  TPDFMatrix image;
  MatrixMultiply(image, stencil.Place, Placed);
  const double drawnWidth = std::hypot(image.A, image.B), drawnHeight = std::hypot(image.C, image.D);
  const int32_t reduction = ImageReduction(stencil.Image.Width, stencil.Image.Height, drawnWidth, drawnHeight);
  auto kept = std::find_if(stencil.Pictures.begin(), stencil.Pictures.end(),
                           [reduction](const TType3StencilPicture& p) { return p.Reduction == reduction; });
  const TType3StencilPicture* picture = kept != stencil.Pictures.end() ? &*kept : nullptr;
  TType3StencilPicture made;
  if (picture == nullptr) {
    made.Reduction = reduction;
    TPDFInlineImage info = stencil.Image;
    const std::unique_ptr<TPDFImageDecoder> decoder = LoadInlineDecoder(info, drawnWidth, drawnHeight, true);
    ++GlyphImagesDecoded;
    made.Usable = !decoder->Failed && device.StencilAlpha(*decoder, made);
    if (!made.Usable) made.Alpha.clear();
    // Kept within the bound; past it the picture serves this drawing only
    // (the coverage made of it is kept with the other glyph masks).
    const int64_t bytes = static_cast<int64_t>(made.Alpha.size() + sizeof made);
    if (Type3StencilBytes + bytes <= kRendererGlyphImageBytes) {
      Type3StencilBytes += bytes;
      stencil.Pictures.push_back(std::move(made));
      picture = &stencil.Pictures.back();
    } else {
      picture = &made;
    }
  }
  if (!picture->Usable) return false;
  double m[6];
  ImageDrawingMatrixOf(image, m);
  return device.PictureCoverage(*picture, m, Bounds, Data, Stride);
}
