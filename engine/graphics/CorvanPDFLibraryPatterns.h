// A PDF pattern or shading read for painting: the cell of a tiling pattern,
// the colour stops of an axial shading, or (for the external renderer) the
// raw definition of any shading type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryFunctions.h"
#include "CorvanPDFLibraryPatternTiler.h"

class TPDFDictionary;
class TPDFStream;
class TPDFObject;
class TMemoryStream;

// An axial shading is sampled at no more stops than this.
constexpr int32_t PDFMaxShadingStops = 4096;
// A shading evaluated into a picture covers no more pixels than this.
constexpr int64_t PDFMaxShadingPixels = int64_t{1} << 24;
// The most pixels of such a picture painted at a time: a larger one is
// evaluated and painted in bands of rows.
constexpr int64_t PDFShadingBandPixels = int64_t{1} << 20;

// The stops of an axial shading, and the indexes a gradient brush needs of
// them, ascending (filled in by the first brush made of them).
struct TAxialStops {
  std::vector<TPDFRGBValues> Stops;
  std::vector<size_t> BrushStops;
};

// Axial stops already worked out, by what makes them (the shading's colour
// space and domain, its function's dictionary and data): a document draws
// one gradient in many shadings, each with a function object of its own.
// A key first seen keeps no stops (most shadings share none); the second
// shading of it keeps its stops for the rest. Bounded in entries and bytes;
// emptied when full.
struct TAxialStopsCache {
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  std::unordered_map<std::string, std::shared_ptr<TAxialStops>> Entries;  // null: seen once
  size_t Bytes = 0;
  // How many stop lists the shadings loaded with the cache have worked
  // out: stops taken from it are not counted.
  size_t StopsWorkedOut = 0;
};

class TOPLPattern {
public:
  explicit TOPLPattern(TPDFColorManager* manager);
  ~TOPLPattern();
  TOPLPattern(const TOPLPattern&) = delete;
  TOPLPattern& operator=(const TOPLPattern&) = delete;

  void EnableRendererDLLModel() { RendererDLLModel = true; }
  void Load(TPDFDictionary* pattern, TPDFStream* content, TPDFObject* ref);

  double GetBBox(int32_t index) const;
  double GetStep(int32_t axis) const;
  double GetMatrixElement(int32_t index) const;
  double GetCoord(int32_t index) const;
  bool GetExtend(int32_t index) const;
  int32_t GetStopCount() const { return static_cast<int32_t>(Stops().size()); }
  double GetStopColor(int32_t stop, int32_t channel) const;
  double GetDomain(int32_t index) const;
  double GetShadingMatrixElement(int32_t index) const;
  const double* GetDecodeArray() const { return Decode.empty() ? nullptr : Decode.data(); }
  int32_t GetDecodeCount() const { return static_cast<int32_t>(Decode.size()); }
  bool HasBackground() const { return !BackgroundValues.empty(); }
  int32_t GetTilingType() const { return TilingType; }
  int32_t GetPaintType() const { return PaintType; }

  // A shading evaluated into a picture of the device pixels (X0, Y0) to
  // (X0 + Width, Y0 + Height), non-premultiplied ARGB, transparent where
  // the shading paints nothing: Kind 2 from its definition, Kind 1 (for
  // canvases without gradient brushes) from its stops. ToDevice maps
  // shading space to the device. False when nothing could be evaluated.
  bool CanRasterize() const;
  bool RasterizeShading(const std::array<double, 6>& ToDevice, int32_t X0, int32_t Y0, int32_t Width, int32_t Height,
                        std::vector<uint32_t>& Pixels);

  void SetUncoloredColor(const std::string& colorSpace, const std::vector<double>& values);
  void EvaluateShadingColor(const TPDFDoubleArray& inputs, TPDFRGBValues& rgb);
  void ComponentsToRGB(const TPDFDoubleArray& components, TPDFRGBValues& rgb);

  TPDFObject* ResolveReference(TPDFObject* obj) const { return ResolvePDFReference(obj, OnFindObject); }

  bool RendererDLLModel = false;
  // Tells this pattern from every other one made in the process, for
  // caches of what is made from its tile image.
  const uint64_t Serial;
  TPDFDictionary* Source = nullptr;
  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;
  uint8_t Kind = 0;
  uint8_t PatternType = 0;
  std::array<double, 6> Matrix{1, 0, 0, 1, 0, 0};
  TPDFColorManager* ColorManager = nullptr;
  std::unique_ptr<TMemoryStream> TileImage;
  std::string Content;
  std::array<double, 6> Coords{};
  std::array<double, 4> Domain{};
  std::array<bool, 2> Extend{};
  // An axial shading's stops and the indexes of those a gradient brush
  // needs (the canvas fills these in with the first brush it makes of the
  // stops); shared with the cache and the shadings that take them from it.
  std::shared_ptr<TAxialStops> Axial;
  const std::vector<TPDFRGBValues>& Stops() const;
  // Where stops worked out for other shadings are kept (none: each works
  // out its own).
  TAxialStopsCache* StopsCache = nullptr;
  std::array<double, 4> BBox{};
  double XStep = 0;
  double YStep = 0;
  double TileScale = 1.0;
  // The tile the renderer drew for a GDI+ canvas, and the part of pattern
  // space it (or TileImage) shows.
  TPDFPatternTile Tile;
  int32_t ShadingType = 0;
  std::unique_ptr<TPDFFunction> ShadingFunction;
  TPDFRGBValues Background;
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceNSpace;
  TPDFDeviceNColor DeviceNColor;
  // The shading function's outputs, kept from one pixel to the next.
  TPDFDoubleArray ShadingComponents;
  std::unique_ptr<TPDFSeparationColorSpace> SeparationSpace;
  int32_t ColorComponents = 0;
  int32_t BitsPerCoordinate = 0;
  int32_t BitsPerComponent = 0;
  int32_t BitsPerFlag = 0;
  int32_t VerticesPerRow = 0;
  TPDFDoubleArray Decode;
  TPDFDoubleArray BackgroundValues;
  int32_t TilingType = 0;
  int32_t PaintType = 0;
  std::vector<uint8_t> TileRenderBuffer;
  std::array<double, 6> ShadingMatrix{1, 0, 0, 1, 0, 0};
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  int32_t UncoloredColor = 0;
  std::string UncoloredColorSpace;
  // The BBox of a shading in shading space, which limits where it paints.
  bool HasShadingBBox = false;
  std::array<double, 4> ShadingBBox{};
  // A tiling pattern's cell content (not owned) and the reference it was
  // reached through, kept for drawing its tile again.
  TPDFStream* CellContent = nullptr;
  TPDFObject* CellReference = nullptr;

private:
  bool RasterizeStops(const std::array<double, 6>& ToDevice, int32_t X0, int32_t Y0, int32_t Width, int32_t Height,
                      std::vector<uint32_t>& Pixels) const;
  void LoadTiling(TPDFDictionary* dict);
  void LoadAxialStops(TPDFDictionary* dict);
  void LoadSampledShading(TPDFDictionary* dict, bool bare);
  void LoadShadingDefinition(TPDFDictionary* dict);
  // The entry resolved.
  TPDFObject* Entry(TPDFDictionary* dict, const char* key) const;
  // The stream's data decoded, read between the decrypt and encrypt hooks
  // when it was reached through a reference.
  std::string ReadStream(TPDFStream* stream, TPDFObject* ref) const;
};
