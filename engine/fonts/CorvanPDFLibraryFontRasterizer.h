// Glyph rasterizers: the abstract base every font kind derives from, and the
// Type 3 rasterizer that holds the glyph procedures of a Type 3 font.
//
// A rasterizer turns one glyph, named by a key, into path segments on a
// canvas; the caller fills, strokes or clips the path and advances the pen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

class TPDFObject;
class TPDFStream;
class TPDFDictionary;
class TPDFImageDecoder;
class TOrvelPDFCaseSensitiveStringList;

// The same hooks the image decoder takes: resolve a reference (any other
// object passes through), and decrypt / re-encrypt a stream around reading
// its data (stream, the reference it was reached through).
using TPDFFindObjectEvent = std::function<TPDFObject*(TPDFObject* obj)>;
using TPDFStreamCryptEvent = std::function<void(TPDFStream* stream, TPDFObject* ref)>;

class TPDFFontRasterizer {
public:
  virtual ~TPDFFontRasterizer();
  TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
  TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;

  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;
  // The text rendering mode, set by the caller before drawing.
  int32_t TextRenderMode = 0;

  // Appends the outline of the glyph named Key to the canvas's current path,
  // placed at (X, Y) in glyph space and mapped by Matrix. True when the glyph
  // was found.
  virtual bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key,
                         const TPDFMatrix& Matrix, TPDFGenericCanvas& Canvas) = 0;
  // The factor between the font's glyph units and thousandths of text space.
  virtual double GetFontMatrixScale() = 0;
  // Lets a rasterizer prepare for the output canvas; the base does nothing.
  virtual void AttachCanvas(TPDFGenericCanvas* Canvas);

  // Through the find-object hook when it is set, else a reference resolves
  // itself; other objects pass through.
  TPDFObject* ResolveObject(TPDFObject* Obj);

protected:
  TPDFFontRasterizer() = default;
};

// The glyph procedures of a Type 3 font. The text-showing operators run a
// procedure through the full content interpreter (GetCharProc); DrawGlyph
// itself draws a procedure with a small operator set: m l c h f cm and
// inline images.
class TPDFType3Rasterizer : public TPDFFontRasterizer {
public:
  TPDFType3Rasterizer();
  ~TPDFType3Rasterizer() override;

  bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key, const TPDFMatrix& Matrix,
                 TPDFGenericCanvas& Canvas) override;
  double GetFontMatrixScale() override;

  // Reads /FontMatrix and /CharProcs of the font dictionary.
  void LoadFont(TPDFDictionary* FontDict);
  // The procedure text of the glyph; empty when the name is not in CharProcs.
  void GetCharProc(const std::string& GlyphName, std::string& Proc) const;

  TPDFDictionary* FontDictionary = nullptr;  // not owned
  // CharProcs keys, each carrying (as its object) its position in CharProcs
  // order; sorted after loading.
  std::unique_ptr<TOrvelPDFCaseSensitiveStringList> GlyphNameList;
  std::vector<std::string> GlyphProcList;
  // Packed colour of stencil inline images.
  int32_t FillColor = 0;
  // Glyph name -> the decoder of the glyph's inline image (owned).
  std::unique_ptr<TOrvelPDFCaseSensitiveStringList> InlineImageCache;
  TPDFMatrix FontMatrix{1, 0, 0, 1, 0, 0};

private:
  void DrawInlineImage(const std::string& Key, const std::string& Proc, size_t& Pos,
                       const TPDFMatrix& G, TPDFGenericCanvas& Canvas);
};
