// The image decoder: turns one image XObject or inline image into a bitmap
// (with an optional mask bitmap) or a picture kept encoded in memory.
//
// The renderer and the Type 3 glyph rasteriser set and read the decoder's
// fields directly, so they are public. One decoder serves one image: it
// decodes completely when it is loaded and keeps the result until it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryPictureReducer.h"
#include "CorvanPDFLibraryPigmora_Settings.h"

class TBitmap;
struct TRGBQuad;
class TCPLImage;
class TByteSource;
struct TPDFReadFilter;
class TMemoryStream;
class TOrvelPDFStringList;
class TPDFArray;
class TPDFDictionary;
class TPDFObject;
class TPDFStream;
class TPDFStructure;
class TPDFSimpleColorManager;
class TPDFLabColorSpace;
class TPDFSeparationColorSpace;
class TPDFDeviceNColorSpace;
class TPDFPigmora;
class TPDFDecodeBudget;
struct TGDIPlusSettings;

// Resolves a reference (or passes any other object through).
using TPDFFindObjectEvent = std::function<TPDFObject*(TPDFObject* obj)>;
// Called with a stream and the reference it was reached through, before and
// after its data is read.
using TPDFStreamCryptEvent = std::function<void(TPDFStream* stream, TPDFObject* ref)>;

// The largest picture the decoder builds, in pixels (width x height); larger
// images are refused as a bitmap that cannot be given its size. 2^28 by
// default; SetImageDecoderMaxPixels returns the previous value (fuzzing runs
// under a tighter memory limit).
int64_t ImageDecoderMaxPixels();
int64_t SetImageDecoderMaxPixels(int64_t Pixels);
// How many image objects LoadImageObject has read and decoded in this
// process: the work a picture drawn again from a cache saves.
int64_t ImageObjectsLoaded();
// Whether a picture of that size is refused: a negative side, or more
// pixels than the budget. An empty side counts as one, since the rows or
// columns of the other side are still walked.
bool ExceedsPixelBudget(int64_t Width, int64_t Height);
// The side a stencil of side pixels is brought to where it is drawn drawn
// pixels long: the drawn size, when that is smaller.
int32_t StencilDrawnSide(double drawn, int32_t side);
// A stencil drawn upright over between these shares of a device pixel a
// sample either way is drawn from its bits sample by sample, each device
// pixel taking the sample its centre falls on: near one to one, measuring
// areas would only blur its edges over two device pixels.
constexpr double kDirectStencilLeast = 0.98;
constexpr double kDirectStencilMost = 1.02;
// Whether a stencil of side samples drawn drawn device pixels long is
// drawn sample by sample (given that it is drawn upright).
bool StencilDrawnDirectly(double drawn, int32_t side);
// The largest factor (1, 2, 4 or 8) a picture of Width x Height samples can
// be made smaller by and still have at least as many pixels across and down
// as it covers on the device (DrawnWidth x DrawnHeight); 1 when either drawn
// side is unknown (0 or not finite).
int32_t ImageReduction(int64_t Width, int64_t Height, double DrawnWidth, double DrawnHeight);
// The same for a stencil mask, which is made smaller to its coverage by
// any power of two up to kMaxStencilReduction.
constexpr int32_t kMaxStencilReduction = 64;
int32_t StencilMaskReduction(int64_t Width, int64_t Height, double DrawnWidth, double DrawnHeight);

// The colour spaces an inline image may name without resources.
extern const char* const InlineImageDeviceNames;

// An inline image as ParseInlineImage reads it from a content stream.
struct TPDFInlineImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerComponent = 0;
  std::string ColorSpace;
  TPDFObject* ColorSpaceObject = nullptr;  // not owned
  std::string Filter;
  std::string DecodeParms;
  std::string Data;
  int32_t DataStart = 0;  // 1-based content position of the first data byte
  int32_t DataEnd = 0;    // 1-based content position of the last data byte
  bool ImageMask = false;
  std::string Decode;
  // Compressed bytes inflated while looking for the end of Flate data: at
  // most kInlineTrialInputBudget and one more candidate's.
  int64_t TrialBytes = 0;
};

// The compressed bytes the end search of one inline image inflates in all,
// past which the next plausible end is taken.
constexpr int64_t kInlineTrialInputBudget = int64_t{64} << 20;

class TPDFImageDecoder {
public:
  TPDFImageDecoder();
  ~TPDFImageDecoder();
  TPDFImageDecoder(const TPDFImageDecoder&) = delete;
  TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

  TPDFObject* ImageObject = nullptr;
  TPDFStructure* Structure = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  std::string ColorSpace;
  std::unique_ptr<TBitmap> Bitmap;
  std::string Filter;
  int32_t BitsPerComponent = 0;
  std::string BaseColorSpace;
  std::string LookupTable;
  int32_t HighValue = 0;
  std::string Data;
  // The coded bytes of a picture whose one filter is its JPEG coding, read
  // where the stream keeps them instead of copied into Data; empty for any
  // other picture, and once the picture is decoded.
  std::string_view CodedBytes;
  std::string DecodeParms;
  std::string Decode;
  // The defaults, never changed; private backends get GetBackendSettings.
  TGDIPlusSettings Settings;
  bool PictureReady = false;
  std::unique_ptr<TBitmap> MaskBitmap;
  std::string MaskDecode;
  // The Matte of a soft mask: the colour (in the image's colour space) the
  // image's colours were blended with by their alpha before they were
  // stored. Emptied once the picture's colours are brought back.
  std::vector<double> Matte;
  std::vector<double> ColorKey;
  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;
  bool OwnsColorManager = false;
  TPDFSimpleColorManager* ColorManager = nullptr;
  // 0 none, 1 stencil, 2 mask picture, 3 soft mask, 4 colour key not yet a
  // picture.
  uint8_t MaskKind = 0;
  bool IsMaskDecoder = false;
  // 0 picture, 1 collect encoded data for the image list, 2 raw samples.
  uint8_t OutputMode = 0;
  bool CollectRequested = false;
  // 0 nothing, 1 JPEG, 3 TIFF, 4 PNG bytes in EncodedImage.
  uint8_t KeptDataKind = 0;
  std::unique_ptr<TMemoryStream> EncodedImage;
  // Flate-compressed ICC profile of an ICCBased colour space.
  std::string ICCProfile;
  TPDFLabColorSpace* LabSpace = nullptr;               // owned
  TPDFSeparationColorSpace* SeparationSpace = nullptr; // owned
  TPDFDeviceNColorSpace* DeviceNSpace = nullptr;       // owned
  uint8_t SavedPalette[2][3] = {};
  bool ForEPS = false;
  bool Failed = false;
  bool DrawFailed = false;
  bool Interpolate = true;
  std::vector<uint8_t> RawData;
  std::unique_ptr<TCPLImage> RawImage;
  std::unique_ptr<TCPLImage> RawMask;
  TPDFPigmora* RawCanvas = nullptr;  // not owned
  std::vector<uint8_t> RawPalette;
  bool IsInline = false;
  int32_t ResumePosition = 0;
  std::string CachedProfile;
  int32_t CachedProfileObject = 0;
  bool SkipICCProfile = false;
  // The device pixels the picture's rows and columns cover where it is
  // drawn (the lengths of its top and left sides), 0 when not known. A
  // decoder told them decodes at a reduced size when the picture is drawn
  // much smaller than its samples (see ImageReduction) and keeps its pixels
  // for drawing instead of a PNG. Set before loading.
  double DrawnWidth = 0;
  double DrawnHeight = 0;
  // The decoding budget of the page the picture is drawn on (not owned),
  // which the decoders and the decoder of its mask spend from; none
  // outside a page. A picture whose decoding finds it spent fails.
  TPDFDecodeBudget* Budget = nullptr;
  // The factor the picture was decoded smaller by: 1, 2, 4 or 8 (for a
  // stencil mask, and a JPEG picture the library made an eighth of its
  // size, any power of two up to kMaxStencilReduction).
  int32_t Reduction = 1;
  // Whether what was decoded for one drawing has the pixels a later drawing
  // over DrawnWidth x DrawnHeight device pixels needs (a picture decoded
  // smaller than that is decoded again).
  bool ServesDrawing(double DrawnWidth, double DrawnHeight) const;
  // A stencil mask keeps its full size wherever it is drawn (a glyph's
  // stencil, painted as coverage from its whole picture). Set before
  // loading.
  bool KeepStencilSize = false;

  // Uses manager from now on without owning it.
  void SetColorManager(TPDFSimpleColorManager* manager);
  // Reads and decodes an image XObject stream.
  void LoadImageObject(TPDFObject* image);
  // Reads and decodes an inline image; structure may be nullptr.
  void LoadInlineImage(const TPDFInlineImage& info, TPDFStructure* structure);
  TPDFObject* ResolveObject(TPDFObject* obj);
  void ReadColorSpace(TPDFObject* colorSpace, std::string& name);
  void ApplyFilters();
  void SamplesToBitmap();
  void ApplyICCProfile(TBitmap& bitmap);
  // What ApplyICCProfile does to a 24-bit picture, as a converter of one
  // row (its pixels of PixelBytes, 3 or 4, and their count) at a time;
  // empty when the profile changes nothing there (or is to be skipped), or
  // cannot convert pixels of that size. The profile stays.
  std::function<void(uint8_t*, size_t)> ICCRowConverter(size_t PixelBytes) const;
  void ApplyLabToBitmap(TBitmap& bitmap);
  void ApplySeparationToBitmap(TBitmap& bitmap);
  // Colours stored pre-multiplied with a Matte brought back by the soft
  // mask's alpha (c = m + (c' - m) / alpha); pixels of alpha 0 stay. Only
  // when picture and mask are of one size.
  void UnmultiplyMatte();

  // The final image codings and the raw-sample output.
  void DecodeDCT();
  // Brings a decoded picture's colours from its colour space to RGB.
  void ApplyDecodedColorSpace();
  void DecodeJPX();
  void DecodeCCITT(const TOrvelPDFStringList& parms);
  // The colours of a CCITT picture's 0 and 1 bits.
  void CCITTColors(bool stencil, bool invert, TRGBQuad& zero, TRGBQuad& one);
  // A decoded CCITT stencil kept as a PNG whose white entry marks the
  // painted pixels; Bitmap stays only for EPS.
  void KeepCCITTStencil();
  void DecodeJBIG2(TPDFObject* globalsRef);
  void CreateRawImage();
  void DecodeRawDCT();
  void DecodeRawCCITT(const TOrvelPDFStringList& parms);
  void DecodeRawJPX();
  void DecodeRawJBIG2(TPDFObject* globalsRef);
  void PrepareRawImage();

  // The coded images, drawing and the kept outputs.
  void ExpandIndexedJPX();
  void ApplyDeviceNToBitmap(TBitmap& bitmap);
  // The settings every private painting backend of the decoder starts with.
  void GetBackendSettings(TGDIPlusSettings& settings) const;
  // Matrix: six numbers a b c d e f from image space to device space;
  // FillColor: packed colour of a stencil.
  void DrawToCanvas(TPDFPigmora& canvas, const double (&matrix)[6], int32_t fillColor);
  // A stencil mask's picture as the canvas reads it, as alpha values (255
  // where it paints, whatever the colour; rows Width bytes apart, padded to
  // a multiple of 4 in Stride): what DrawToCanvas paints in a colour. False
  // when this is no stencil mask drawn as a picture, or it cannot be read.
  bool StencilAlpha(TPDFPigmora& canvas, std::vector<uint8_t>& alpha, int32_t& width, int32_t& height,
                    int32_t& stride);
  int64_t GetDataSize() const;
  void GetImageData(std::string& data);
  void GetBitmapAsBMP(std::string& data);
  void SaveBitmapAsBMP(std::string& data);
  // Command "Reset", "Swap" or "SetTrans" on a PNG with a two-entry palette;
  // false when the stream is no such PNG (and is left as it is).
  bool PatchPNGPalette(TMemoryStream& stream, const std::string& command, int32_t color);
  // The raw-sample conversions.
  void ConvertRawCMYKToBGR();
  void ConvertRawDeviceNToBGR();
  void ExpandRawIndexed();
  void ConvertRawLabToRGB();
  void SwapRawRedBlue();
  void ExpandRawSeparation();
  void BuildRawIndexedPalette();
  void LimitRawImageSize(int32_t maxWidth, int32_t maxHeight, TCPLImage* image);
  void FillRawStencilColor(int32_t color);
  // The key colours of a colour key as ARGB; false when the key cannot be
  // read for the colour space.
  bool ColorKeyColors(uint32_t& keyLow, uint32_t& keyHigh);
  void DrawRawToCanvas(TPDFPigmora& canvas, int32_t fillColor, bool keyed, uint32_t keyLow, uint32_t keyHigh);

private:
  // What the picture and the raw-sample paths share.
  struct TCCITTParms {
    int32_t K = 0;
    bool EncodedByteAlign = false;
    bool BlackIs1 = false;
    int32_t Columns = 1728;
  };
  static TCCITTParms ReadCCITTParms(const TOrvelPDFStringList& parms);
  // CCITT data the own decoder could not read, as a TIFF file for the
  // platform's reader; false for Group 4 data aligned to bytes, which has no
  // TIFF form.
  bool WrapCCITTAsTIFF(const TCCITTParms& parms, const std::string& data, bool blackIsZero,
                       TMemoryStream& tiff) const;
  // The decoded JBIG2Globals stream; false when globalsRef names none.
  bool ReadJBIG2Globals(TPDFObject* globalsRef, std::string& globals);
  // DCT data whose CMYK samples are stored inverted.
  bool HasInvertedCMYKSamples() const;
  // Whether four samples a pixel are CMYK ones.
  bool HasCMYKSamples() const;
  // A Decode array that maps samples from 1 down to 0.
  static bool InvertedDecode(const std::string& decode);
  // One CCITT image being decoded: its parameters, coded data and decoder.
  struct TCCITTJob;
  // The ways a CCITT image is decoded by the own decoder. Each is true when
  // the image is done (decoded, or failed for good), false when the
  // decoder could not read the data, which then goes to the platform's
  // TIFF reader.
  bool DecodeCCITTBitRows(TCCITTJob& job);
  bool ReduceCCITTBitRows(TCCITTJob& job, int32_t factor);
  bool EncodeCCITTStencilRows(TCCITTJob& job);
  bool ShrinkCCITTStencilRows(TCCITTJob& job);
  bool DecodeCCITTPicture(TCCITTJob& job);
  bool DecodeCCITTGreyRows(TCCITTJob& job);
  bool DecodeCCITTGreyStencil(TCCITTJob& job);
  // CCITT data the own decoder could not read (or kept for collecting),
  // through the platform's TIFF reader.
  void TranscodeCCITT(const TCCITTParms& ccitt, bool stencil);

  void ReadImageDictionary();
  bool IsJPEGCodingAlone(TPDFObject* filter);
  // The bytes of samples the image's size, depth and colour space call for;
  // 0 when that is beyond what the decoder converts.
  int64_t SampleBytes() const;
  // The byte that samples missing from the end of the data read as: zero,
  // or for a stencil mask the bits that leave its pixels unpainted.
  uint8_t MissingSampleByte() const;
  TPDFObject* LookUp(TPDFObject* dictionary, const char* key);
  void ReadMask(TPDFObject* value, uint8_t kind);
  void ReadDecodeParms(TPDFObject* dictionary, TOrvelPDFStringList& list);
  // The name of filter index of filters, with its parameters dictionary
  // (null where there is none), either of them stored indirectly; null
  // where the item is no name.
  const std::string* FilterAt(TPDFArray& filters, TPDFArray* parameters, int32_t index, TPDFDictionary*& parms);
  // The first of the filters (with their parameters, where there are any)
  // from which on each is read by a reader as the samples are converted:
  // the one after the last that is decoded whole. -1 when an image coding
  // is among them.
  int32_t FirstReadFilter(TPDFArray& filters, TPDFArray* parameters);
  // The filters as the stream readers take them, an item that is no name
  // as one that passes the bytes on; coded is set when an image coding is
  // among them.
  std::vector<TPDFReadFilter> ReadFiltersOf(TPDFArray& filters, TPDFArray* parameters, bool& coded);
  // Sets SampleReader to read the samples from Data through the filters.
  void ReadSamplesThrough(TPDFArray& filters, TPDFArray& parameters);
  void SamplesToOneBitGray(bool invert);
  // Whether the samples are read through their filters as they are
  // converted, never held whole: a picture decoded for drawing.
  bool ConvertsWhileInflating() const;
  // The bytes of a row of samples; 0 for a picture without rows.
  int64_t SampleRowBytes() const;
  // Rows First to First + Count - 1 of samples of RowBytes each (beyond the
  // data zero bytes): in Data, or read now through the filters when
  // SampleReader is set (rows are then asked for in order, each once).
  const uint8_t* SampleRows(int32_t first, int32_t count, int64_t rowBytes);
  // Converts Count sample rows from FirstRow on into the rows of Target
  // from TargetRow on, one picture row per sample row.
  void ConvertSamples(bool invert, int32_t firstRow, int32_t count, TBitmap& target, int32_t targetRow);
  // The same at the reduced size: each pixel of Bitmap the mean of a square
  // of Reduction x Reduction samples.
  void ConvertSamplesReduced(bool invert);
  void ConvertIndexed(const uint8_t* samples, int64_t rowBytes, int32_t firstRow, int32_t count, TBitmap& target,
                      int32_t targetRow);
  // The Indexed palette as blue, green, red for each of 256 indices, made
  // once a picture.
  void BuildIndexedPalette();
  // Makes a decoded 1-bit, 8-bit or 24-bit Bitmap (not a stencil's) smaller
  // by ImageReduction of its size where it is drawn, as a 24-bit picture of
  // box means; Reduction is multiplied by the factor.
  void ReduceDecodedBitmap();
  void KeepAsPNG();
  // The factor a stencil mask of width x height pixels is made smaller by
  // where it is drawn (1 when it keeps its full size).
  int32_t StencilReduction(int64_t width, int64_t height) const;
  // Keeps a stencil made smaller from its coverage, a 24-bit picture whose
  // blue is the share of painting samples in each box, as the pixels it is
  // drawn from (see StencilPixels); Bitmap goes.
  void KeepReducedStencil(const TBitmap& coverage);
  // Whether a stencil mask may be brought to where it is drawn.
  bool StencilFitsDrawing() const;
  // Whether a stencil mask of width x height is brought to where it is
  // drawn straight from its full size, being drawn smaller than that.
  bool StencilShrinks(int32_t width, int32_t height) const;
  // Keeps a stencil's rows of bits (1 paints), from a row complemented
  // by flip; rows never given are bytes of missing.
  void AddStencilBitRow(const uint8_t* bits, uint8_t flip);
  void KeepStencilBits(uint8_t missing);
  // Brings the stencil's rows of bits to where they are drawn and draws
  // them in the fill colour onto the corners.
  void DrawStencilBits(TPDFPigmora& canvas, int32_t fillColor, double x1, double y1, double x2, double y2,
                       double x3, double y3);
  // The same for a stencil drawn upright from (left, top) over across x
  // down device pixels, at one to one or larger: each device pixel in view
  // takes the sample its centre falls on. False (nothing drawn) where what
  // can be seen is not known.
  bool DrawStencilBitsDirectly(TPDFPigmora& canvas, int32_t fillColor, double left, double top, double across,
                               double down, bool rising);
  // Draws premultiplied pixels of a stencil (black, its coverage as alpha,
  // made the fill colour here) onto the corners.
  void DrawStencilPixels(TPDFPigmora& canvas, int32_t fillColor, uint8_t* pixels, int32_t width, int32_t height,
                         double x1, double y1, double x2, double y2, double x3, double y3);
  // Keeps a stencil's coverage, the means counted or the first of each
  // step bytes of rowAt(y) for width x height pixels, as the pixels it is
  // drawn from.
  void KeepStencilMeans(TAreaMeans& means);
  void KeepStencilPixels(int32_t width, int32_t height, size_t step,
                         const std::function<const uint8_t*(int32_t)>& rowAt);
  void KeepStencilCoverage(std::vector<uint8_t> coverage, int32_t width, int32_t height);
  // Keeps a picture made smaller: a stencil mask's coverage as above, any
  // other picture as Bitmap.
  void KeepReducedPicture(TBitmap picture);
  // Draws the stencil made smaller in the fill colour onto the corners.
  void DrawReducedStencil(TPDFPigmora& canvas, int32_t fillColor, double x1, double y1, double x2, double y2,
                          double x3, double y3);
  void EncodeStencil();
  void EncodeStencilSamples(bool invert, int64_t rowBytes);
  void ShrinkStencilSamples(bool invert, int64_t rowBytes);
  // The same from a stencil's rows of bits, each after its filter byte 0,
  // and its two colours.
  void EncodeStencilRows(int32_t width, int32_t height, const TRGBQuad& zero, const TRGBQuad& one,
                         const std::string& rows);

  // A stencil made smaller: one byte a pixel of StencilWidth x
  // StencilHeight, the share of painting samples in each box.
  std::vector<uint8_t> StencilPixels;
  // A picture under its soft or mask picture as GDI+ takes it: premultiplied
  // pixels (blue, green, red, alpha) of MaskedWidth x MaskedHeight, made at
  // its first drawing and kept for the next ones.
  std::unique_ptr<uint8_t[]> MaskedPixels;
  int32_t MaskedWidth = 0;
  int32_t MaskedHeight = 0;
  // A stencil drawn smaller than its samples, yet not by half: its rows of
  // bits, (Width + 7) / 8 bytes a row, 1 where it paints, brought to where
  // each drawing puts them.
  std::string StencilBits;
  int32_t StencilWidth = 0;
  int32_t StencilHeight = 0;

  // Reads the samples through the filters from Data while they are
  // converted.
  std::unique_ptr<TByteSource> SampleReader;
  std::vector<uint8_t> SampleBand;
  std::vector<uint8_t> IndexedPalette;
  // DeviceN colours already worked out, by their samples.
  std::unordered_map<uint64_t, int32_t> DeviceNColors;

  // Colour objects: created, loaded and freed where their classes live.
  void CreateOwnColorManager();
  void FreeColorObjects();
  void LoadLabSpace(TPDFObject* array);
  void LoadSeparationSpace(TPDFObject* array);
  void LoadDeviceNSpace(TPDFObject* array);
  int32_t DeviceNComponentCount() const;
  int32_t CMYKToPacked(uint8_t c, uint8_t m, uint8_t y, uint8_t k);
  int32_t DeviceNToPacked(const std::vector<double>& values);
  int32_t TintToPacked(double tint);
  // Gives every pixel of a 24-bit bitmap the packed colour that Table
  // holds for its first byte.
  static void PaintFromTable(TBitmap& bitmap, const int32_t (&Table)[256]);
};

// The content an inline image is read from: bytes that may be only the
// start of it, with a way to read on (a page's content is read a piece at a
// time, and an image's end is looked for only as far as it lies).
class TInlineContent {
public:
  // More(p) reads on into bytes until the 1-based position p lies within
  // them or the content ends, and says whether p lies within; bytes keeps
  // its first byte at position 1 while it grows.
  explicit TInlineContent(const std::string& bytes, std::function<bool(int64_t)> more = {})
      : bytes_(bytes), more_(std::move(more)) {}
  // Whether the 1-based position p lies within the content. Where it does
  // not, the whole content has been read and Size is its length.
  bool Has(int64_t p) const { return p <= Size() || (more_ && more_(p)); }
  // The byte at p, where Has(p).
  uint8_t At(int64_t p) const { return static_cast<uint8_t>(bytes_[static_cast<size_t>(p - 1)]); }
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
  const std::string& Bytes() const { return bytes_; }

private:
  const std::string& bytes_;
  std::function<bool(int64_t)> more_;
};

// Reads one token of an inline image dictionary from the 1-based position,
// moving it past the token.
std::string ReadInlineToken(const TInlineContent& content, int32_t& position);
std::string ReadInlineToken(const std::string& content, int32_t& position);
// The long form of an abbreviated name token; other tokens unchanged.
std::string ExpandInlineAbbreviation(const std::string& token);
// Whether the bytes from the 1-based position can follow the EI of an
// inline image.
bool IsPlausibleAfterEI(const TInlineContent& content, int64_t position);
bool IsPlausibleAfterEI(const std::string& content, int64_t position);
// The colour-space text of a named inline colour space.
std::string ResolveInlineColorSpace(const std::string& name, const TPDFFindObjectEvent& resolver,
                                    TPDFObject* resources);
TPDFObject* ResolveInlineObject(TPDFObject* obj, const TPDFFindObjectEvent& resolver);
// Reads an inline image from right after BI (1-based position). True when the
// data and its EI were found; position is then at or after the EI.
bool ParseInlineImage(const TInlineContent& content, int32_t& position, TPDFInlineImage& info,
                      const TPDFFindObjectEvent& resolver, TPDFObject* resources);
bool ParseInlineImage(const std::string& content, int32_t& position, TPDFInlineImage& info,
                      const TPDFFindObjectEvent& resolver, TPDFObject* resources);
