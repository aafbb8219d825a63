// The GDI+ flat interface: status results, handles, enumerations and
// structures, and the entry points that libcorvan_gdiplus exports with C
// linkage. Callers load the library at run time and resolve the entry
// points by name; the declarations here give their types.
#pragma once

#include <cstdint>

#include "ComBase.h"
#include "WinTypes.h"

// Only declared, never defined here: the entry points take it by pointer, so an incomplete type is
// enough.
class IStream;

using REAL = float;
using ARGB = uint32_t;
using PROPID = uint32_t;
using PixelFormat = int32_t;

// The status codes that each Gdip entry point in this header returns through GpStatus; every other
// value means the call failed. The int32_t underlying type fixes the enum at four bytes, so it
// crosses the C boundary with the same size on both sides.
enum GpStatus : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// Handles. The brush kinds share one handle type, as do images, bitmaps and
// metafiles.
struct GpGraphics;
// Every handle is an incomplete struct, so callers can hold only pointers, and the compiler
// rejects passing a path where a region is expected. The using aliases below turn that check off
// within a family: a GpBitmap* goes anywhere a GpImage* does, and a texture passes as a solid
// fill.
struct GpPath;
struct GpRegion;
struct GpBrush;
struct GpPen;
struct GpImage;
struct GpImageAttributes;
struct GpMatrix;
struct GpFont;
struct GpFontCollection;
struct GpFontFamily;
using GpSolidFill = GpBrush;
using GpLineGradient = GpBrush;
using GpTexture = GpBrush;
using GpBitmap = GpImage;
using GpMetafile = GpImage;

using GpFillMode = int32_t;
// Alternate fills by the even-odd rule, so a point inside two overlapping figures is left empty.
// Winding fills by the nonzero rule, so that point is filled unless the figures run in opposite
// directions.
constexpr GpFillMode FillModeAlternate = 0;
constexpr GpFillMode FillModeWinding = 1;

using SmoothingMode = int32_t;
// These modes are plain int32_t aliases, not enums, so any integer compiles as a mode; only the
// constants listed here have names.
constexpr SmoothingMode SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2,
                        SmoothingModeNone = 3, SmoothingModeAntiAlias = 4;
using InterpolationMode = int32_t;
constexpr InterpolationMode InterpolationModeDefault = 0, InterpolationModeLowQuality = 1,
                            InterpolationModeHighQuality = 2, InterpolationModeBilinear = 3,
                            InterpolationModeBicubic = 4, InterpolationModeNearestNeighbor = 5,
                            InterpolationModeHighQualityBilinear = 6, InterpolationModeHighQualityBicubic = 7;
using PixelOffsetMode = int32_t;
constexpr PixelOffsetMode PixelOffsetModeDefault = 0, PixelOffsetModeHighSpeed = 1,
                          PixelOffsetModeHighQuality = 2, PixelOffsetModeNone = 3, PixelOffsetModeHalf = 4;
using CompositingMode = int32_t;
constexpr CompositingMode CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1;
using CompositingQuality = int32_t;
using GpUnit = int32_t;
// UnitWorld through UnitMillimeter run from 0 to 6 with no gaps; MetafileFrameUnit below reuses
// the values from 2 to 6.
constexpr GpUnit UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5,
                 UnitMillimeter = 6;
using CombineMode = int32_t;
// Chooses how a new clip region or path joins the current clip. For example, Intersect keeps only
// the overlap, and Replace discards the old clip.
constexpr CombineMode CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeUnion = 2,
                      CombineModeXor = 3, CombineModeExclude = 4, CombineModeComplement = 5;
using GpWrapMode = int32_t;
constexpr GpWrapMode WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3,
                     WrapModeClamp = 4;
using GpMatrixOrder = int32_t;
constexpr GpMatrixOrder MatrixOrderPrepend = 0, MatrixOrderAppend = 1;
using GpLineJoin = int32_t;
constexpr GpLineJoin LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3;
using GpLineCap = int32_t;
constexpr GpLineCap LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3;
using GpDashCap = int32_t;
// There is no dash cap with the value 1, so DashCapRound and DashCapTriangle share the values of
// LineCapRound and LineCapTriangle.
constexpr GpDashCap DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3;
using ColorAdjustType = int32_t;
constexpr ColorAdjustType ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1;
using ColorMatrixFlags = int32_t;
constexpr ColorMatrixFlags ColorMatrixFlagsDefault = 0;
using EmfType = int32_t;
// The values start at 3, so zero is not a valid EmfType.
constexpr EmfType EmfTypeEmfOnly = 3, EmfTypeEmfPlusOnly = 4, EmfTypeEmfPlusDual = 5;
using MetafileFrameUnit = int32_t;
// The values from 2 to 6 are the same numbers as UnitPixel through UnitMillimeter, so a GpUnit in
// that range can be passed as is. MetafileFrameUnitGdi (7) has no GpUnit counterpart.
constexpr MetafileFrameUnit MetafileFrameUnitPixel = 2, MetafileFrameUnitPoint = 3, MetafileFrameUnitInch = 4,
                            MetafileFrameUnitDocument = 5, MetafileFrameUnitMillimeter = 6,
                            MetafileFrameUnitGdi = 7;
// Each option is its own bit, and they are ORed into the flags argument of GdipDrawDriverString.
// For example, CmapLookup | RealizedAdvance gives 5.
constexpr INT DriverStringOptionsCmapLookup = 1, DriverStringOptionsVertical = 2,
              DriverStringOptionsRealizedAdvance = 4, DriverStringOptionsLimitSubpixel = 8;

// Property bits that are ORed into the full formats below. For example, PixelFormat32bppARGB
// (0x0026200A) carries Alpha (0x00040000) and GDI (0x00020000), and PixelFormat8bppIndexed carries
// Indexed and GDI.
constexpr PixelFormat PixelFormatIndexed = 0x00010000, PixelFormatGDI = 0x00020000,
                      PixelFormatAlpha = 0x00040000, PixelFormatPAlpha = 0x00080000;
// Bits 8 to 15 of each format hold its bits per pixel: 0x01, 0x04, 0x08, 0x18 (24) and 0x20 (32).
// Shifting right by 8 and masking with 0xFF gives 32 for PixelFormat32bppRGB.
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101, PixelFormat4bppIndexed = 0x00030402,
                      PixelFormat8bppIndexed = 0x00030803, PixelFormat24bppRGB = 0x00021808,
                      PixelFormat32bppRGB = 0x00022009, PixelFormat32bppARGB = 0x0026200A,
                      PixelFormat32bppPARGB = 0x000E200B;

struct GpPointF {
  REAL X = 0, Y = 0;
};
using PointF = GpPointF;
// A rectangle given by its origin and size, not by its far corner. X=10 with Width=5 spans x from
// 10 to 15.
struct GpRectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
};

// The integer form, used for the area passed to GdipBitmapLockBits.
struct GpRect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
};

// The palette of an indexed bitmap: Count colours (straight ARGB) from
// Entries on (the structure is allocated with room for them all).
struct ColorPalette {
  // ORed from the PaletteFlags* bits below.
  UINT Flags = 0;
  UINT Count = 0;
  // Declared with one entry, but it is the head of a variable-length array. A 16-colour palette
  // needs sizeof(ColorPalette) plus 15 more ARGB entries: 12 + 60 = 72 bytes.
  ARGB Entries[1] = {0};
};
constexpr UINT PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4;

// What GdipFlush waits for: the drawing handed over (Flush) or done (Sync).
enum GpFlushIntention { FlushIntentionFlush = 0, FlushIntentionSync = 1 };

// Locking a bitmap's pixels for reading or writing.
constexpr UINT ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4;
// Describes a locked block of pixels. Inside the struct, the member named PixelFormat hides the
// type of the same name, so that member's declaration reaches the type as ::PixelFormat. Row y
// starts at (BYTE*)Scan0 + y * Stride. Stride is signed, so rows may run upward in memory; 10
// pixels at 32 bpp need at least 40 bytes per row.
struct BitmapData {
  UINT Width = 0, Height = 0;
  INT Stride = 0;
  ::PixelFormat PixelFormat = 0;
  void* Scan0 = nullptr;
  // Not for callers' use; the default zero is kept.
  ULONG_PTR Reserved = 0;
};

// A 5x5 colour transform over R, G, B, A and a constant term. It has no default member
// initializer, so a plain ColorMatrix cm; holds indeterminate values, while ColorMatrix cm{} is
// all zeros; set the diagonal to 1 for the identity.
struct ColorMatrix {
  REAL m[5][5];
};

using DebugEventProc = void (*)(int32_t level, char* message);
using NotificationHookProc = GpStatus (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);
using DrawImageAbort = BOOL (*)(void* data);

// Passed to GdiplusStartup. Its defaults ask for version 1, with no debug callback and neither
// suppression set.
struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  // When set, this is called with a level and a message text.
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

// Holds the hook and unhook pair. The hook writes a token through its pointer argument, and that
// same token is later handed to the unhook.
struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook = nullptr;
  NotificationUnhookProc NotificationUnhook = nullptr;
};

// One entry of the buffer that GdipGetImageEncoders fills. Its string and signature pointers point
// into memory beyond the array of entries. That is why the byte size reported by
// GdipGetImageEncodersSize is passed separately from the count.
struct ImageCodecInfo {
  // Pass this as clsidEncoder to GdipSaveImageToStream or GdipSaveImageToFile to choose this
  // encoder.
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  // SigPattern and SigMask each hold SigCount signatures of SigSize bytes.
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

// The value types for EncoderParameter::Type, also used for PropertyItem::type. A Rational is a
// pair of longs, and a LongRange is a low and high pair.
constexpr ULONG EncoderParameterValueTypeByte = 1, EncoderParameterValueTypeASCII = 2,
                EncoderParameterValueTypeShort = 3, EncoderParameterValueTypeLong = 4,
                EncoderParameterValueTypeRational = 5, EncoderParameterValueTypeLongRange = 6,
                EncoderParameterValueTypeUndefined = 7;

// Value points to NumberOfValues items of the kind named by Type. To ask for LZW, set Guid to
// EncoderCompression, NumberOfValues to 1, Type to EncoderParameterValueTypeLong, and point Value
// at a ULONG holding EncoderValueCompressionLZW (2).
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};

// Like ColorPalette, this is a trailing one-element array. Room for Count parameters means
// sizeof(EncoderParameters) plus (Count - 1) * sizeof(EncoderParameter).
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

// The values that go with the EncoderCompression parameter.
constexpr int32_t EncoderValueCompressionLZW = 2, EncoderValueCompressionCCITT3 = 3,
                  EncoderValueCompressionCCITT4 = 4, EncoderValueCompressionRle = 5,
                  EncoderValueCompressionNone = 6;

// value points to length bytes of data of the given type. A PropertyItem filled in by
// GdipGetPropertyItem sits at the start of a propSize-byte buffer that also holds that data.
struct PropertyItem {
  PROPID id;
  ULONG length;
  WORD type;
  void* value;
};

// {7462DC86-6180-4C7E-8E3F-EE7333A7A483}
constexpr GUID FrameDimensionPage{0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
// {6AEDBD6D-3FB5-418A-83A6-7F45229DC872}
constexpr GUID FrameDimensionTime{0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
// {E09D739D-CCD4-44EE-8EBA-3FBF8BE4FC58}
constexpr GUID EncoderCompression{0xE09D739D, 0xCCD4, 0x44EE, {0x8E, 0xBA, 0x3F, 0xBF, 0x8B, 0xE4, 0xFC, 0x58}};
// {66087055-AD66-4C7C-9A18-38A2310B8337}
constexpr GUID EncoderColorDepth{0x66087055, 0xAD66, 0x4C7C, {0x9A, 0x18, 0x38, 0xA2, 0x31, 0x0B, 0x83, 0x37}};
// {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}
constexpr GUID EncoderQuality{0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

// The entry points, in the order the binding resolves them.
#define CORVAN_GDIPLUS_ENTRY_POINTS(X)                                                                  \
  X(GdiplusStartup) X(GdiplusShutdown) X(GdipCreateFromHDC) X(GdipDeleteGraphics)                        \
  X(GdipSetSmoothingMode) X(GdipSetPixelOffsetMode) X(GdipSetInterpolationMode)                          \
  X(GdipSetCompositingMode) X(GdipSetCompositingQuality) X(GdipSetPageUnit)                              \
  X(GdipGetImageGraphicsContext) X(GdipGraphicsClear) X(GdipCreateRegion) X(GdipGetClip)                 \
  X(GdipDeleteRegion) X(GdipSetClipRegion) X(GdipCreatePath) X(GdipDeletePath) X(GdipAddPathLine)        \
  X(GdipClosePathFigure) X(GdipAddPathBezier) X(GdipFillPath) X(GdipDrawPath) X(GdipSetPathFillMode)     \
  X(GdipSetClipPath) X(GdipStartPathFigure) X(GdipGetPointCount) X(GdipGetVisibleClipBounds)             \
  X(GdipGetPathWorldBounds) X(GdipCreatePath2) X(GdipCreateSolidFill) X(GdipDeleteBrush)                 \
  X(GdipCreateLineBrush) X(GdipSetLinePresetBlend) X(GdipSetLineTransform) X(GdipCreateTexture2)         \
  X(GdipSetTextureTransform) X(GdipMultiplyTextureTransform) X(GdipScaleTextureTransform)               \
  X(GdipCreatePen1) X(GdipDeletePen) X(GdipSetPenDashArray) X(GdipSetPenDashOffset)                      \
  X(GdipSetPenLineJoin) X(GdipSetPenStartCap) X(GdipSetPenEndCap) X(GdipSetPenMiterLimit)                \
  X(GdipSetPenDashCap197819) X(GdipSetPenTransform) X(GdipLoadImageFromStream)                           \
  X(GdipLoadImageFromStreamICM) X(GdipSaveImageToStream) X(GdipLoadImageFromFile)                        \
  X(GdipSaveImageToFile) X(GdipDisposeImage) X(GdipDrawImageRect) X(GdipDrawImagePoints)                 \
  X(GdipDrawImagePointsRect) X(GdipDrawImageI) X(GdipDrawImageRectI) X(GdipDrawImagePointRectI)          \
  X(GdipGetSmoothingMode) X(GdipGetPixelOffsetMode) X(GdipGetInterpolationMode)                          \
  X(GdipGetCompositingMode)                                                                              \
  X(GdipGetImageDimension) X(GdipGetImageWidth) X(GdipGetImageHeight)                                    \
  X(GdipGetImageHorizontalResolution) X(GdipGetImageVerticalResolution) X(GdipGetImagePixelFormat)       \
  X(GdipImageGetFrameDimensionsCount) X(GdipImageGetFrameDimensionsList) X(GdipImageGetFrameCount)       \
  X(GdipImageSelectActiveFrame) X(GdipSetImageAttributesColorKeys) X(GdipCreateImageAttributes)          \
  X(GdipDisposeImageAttributes) X(GdipSetImageAttributesColorMatrix) X(GdipGetImageEncodersSize)         \
  X(GdipGetImageEncoders) X(GdipGetEncoderParameterListSize) X(GdipGetEncoderParameterList)              \
  X(GdipGetPropertyItem) X(GdipSetPropertyItem) X(GdipGetPropertyCount) X(GdipGetAllPropertyItems)       \
  X(GdipRecordMetafileFileName) X(GdipRecordMetafileStream) X(GdipCreateBitmapFromGraphics)              \
  X(GdipCreateBitmapFromScan0) X(GdipCreateBitmapFromGdiDib) X(GdipCreateBitmapFromHBITMAP)              \
  X(GdipBitmapSetResolution) X(GdipCreateMatrix2) X(GdipInvertMatrix) X(GdipCreateFontFromDC)            \
  X(GdipDrawDriverString) X(GdipCreatePen2) X(GdipBitmapLockBits) X(GdipBitmapUnlockBits)                \
  X(GdipSetImagePalette) X(GdipDrawImageRectRectI) X(GdipResetWorldTransform) X(GdipTranslateWorldTransform) \
  X(GdipFlush) X(GdipIsInfiniteRegion) X(GdipGetRegionScansCount) X(GdipGetRegionScans)

// extern "C" keeps the names unmangled, and default visibility keeps them in the dynamic symbol
// table even under -fvisibility=hidden. Both are needed for a lookup by the plain entry-point name
// to succeed.
#define CORVAN_GDIPLUS_API extern "C" __attribute__((visibility("default")))

// Writes a token that is passed back to GdiplusShutdown. The output receives the notification hook
// pair.
CORVAN_GDIPLUS_API GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                           GdiplusStartupOutput* output);
CORVAN_GDIPLUS_API void GdiplusShutdown(ULONG_PTR token);
// The graphics draws onto the device context's surface and is released with GdipDeleteGraphics.
CORVAN_GDIPLUS_API GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
CORVAN_GDIPLUS_API GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// Ends the drawing handed over so far: the device's pixels hold it, and the
// caller may change them itself before its next call on the graphics.
CORVAN_GDIPLUS_API GpStatus GdipFlush(GpGraphics* graphics, GpFlushIntention intention);
CORVAN_GDIPLUS_API GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
CORVAN_GDIPLUS_API GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
CORVAN_GDIPLUS_API GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
// Each getter reports the current setting through its pointer argument.
CORVAN_GDIPLUS_API GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
CORVAN_GDIPLUS_API GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode);
CORVAN_GDIPLUS_API GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
CORVAN_GDIPLUS_API GpStatus GdipGetCompositingMode(GpGraphics* graphics, CompositingMode* mode);
CORVAN_GDIPLUS_API GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode);
CORVAN_GDIPLUS_API GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality);
CORVAN_GDIPLUS_API GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
// Gives a graphics that draws into the image itself. It is released with GdipDeleteGraphics, like
// one made from a device context.
CORVAN_GDIPLUS_API GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
CORVAN_GDIPLUS_API GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);
CORVAN_GDIPLUS_API GpStatus GdipCreateRegion(GpRegion** region);
// Copies the clip into a region the caller already made. It takes GpRegion*, not GpRegion**, so
// call GdipCreateRegion first and GdipDeleteRegion after.
CORVAN_GDIPLUS_API GpStatus GdipGetClip(GpGraphics* graphics, GpRegion* region);
CORVAN_GDIPLUS_API GpStatus GdipDeleteRegion(GpRegion* region);
// Writes TRUE or FALSE through result.
CORVAN_GDIPLUS_API GpStatus GdipIsInfiniteRegion(GpRegion* region, GpGraphics* graphics, BOOL* result);
// The region as rectangles (after the matrix, null for none). Only regions
// that are one upright rectangle or an intersection of them are given, as
// that one rectangle (none when they meet nowhere), to its exact edges;
// any other region is NotImplemented.
CORVAN_GDIPLUS_API GpStatus GdipGetRegionScansCount(GpRegion* region, UINT* count, GpMatrix* matrix);
// The caller sizes rects from the count that GdipGetRegionScansCount gives for the same region and
// matrix.
CORVAN_GDIPLUS_API GpStatus GdipGetRegionScans(GpRegion* region, GpRectF* rects, INT* count, GpMatrix* matrix);
// The region is combined with the current clip using the CombineMode values above.
CORVAN_GDIPLUS_API GpStatus GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode mode);
// The fill mode chosen here decides what GdipFillPath covers, and GdipSetPathFillMode can change
// it later.
CORVAN_GDIPLUS_API GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path);
CORVAN_GDIPLUS_API GpStatus GdipDeletePath(GpPath* path);
// Adds the segment from (x1,y1) to (x2,y2) to the path's current figure.
CORVAN_GDIPLUS_API GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
CORVAN_GDIPLUS_API GpStatus GdipClosePathFigure(GpPath* path);
// A cubic Bezier curve: it starts at point 1, is pulled toward control points 2 and 3, and ends at
// point 4.
CORVAN_GDIPLUS_API GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                                              REAL x4, REAL y4);
// Fills the inside of the path by its fill mode, while GdipDrawPath strokes its outline with a
// pen.
CORVAN_GDIPLUS_API GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
CORVAN_GDIPLUS_API GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
// The pixels whose coverage thin pens have worked out in this process (the
// work of drawing rules; not a GDI+ entry point).
CORVAN_GDIPLUS_API uint64_t CorvanThinStrokePixelsMeasured();
CORVAN_GDIPLUS_API GpStatus GdipSetPathFillMode(GpPath* path, GpFillMode fillMode);
CORVAN_GDIPLUS_API GpStatus GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode mode);
// Ends the current figure without closing it, so the next point added starts a new one;
// GdipClosePathFigure ends it with a closing line.
CORVAN_GDIPLUS_API GpStatus GdipStartPathFigure(GpPath* path);
CORVAN_GDIPLUS_API GpStatus GdipGetPointCount(GpPath* path, INT* count);
// The visible part of the clip, written to rect as origin and size.
CORVAN_GDIPLUS_API GpStatus GdipGetVisibleClipBounds(GpGraphics* graphics, GpRectF* rect);
// Returns the world transform to the identity, dropping every earlier translation.
CORVAN_GDIPLUS_API GpStatus GdipResetWorldTransform(GpGraphics* graphics);
// World transforms here are moves only.
CORVAN_GDIPLUS_API GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order);
CORVAN_GDIPLUS_API GpStatus GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix,
                                                   const GpPen* pen);
// points and types are parallel arrays of count entries each. Each type byte says how its point
// joins the figure.
CORVAN_GDIPLUS_API GpStatus GdipCreatePath2(const GpPointF* points, const BYTE* types, INT count,
                                            GpFillMode fillMode, GpPath** path);
// Every brush kind is a GpBrush, so solid, gradient and texture brushes are all released with
// GdipDeleteBrush.
CORVAN_GDIPLUS_API GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
CORVAN_GDIPLUS_API GpStatus GdipDeleteBrush(GpBrush* brush);
// Blends from color1 at point1 to color2 at point2; wrapMode decides what lies beyond that span.
CORVAN_GDIPLUS_API GpStatus GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB color1,
                                                ARGB color2, GpWrapMode wrapMode, GpLineGradient** lineGradient);
// blend and positions are parallel arrays of count entries, placing each colour along the
// gradient. Positions run from 0 at the start to 1 at the end.
CORVAN_GDIPLUS_API GpStatus GdipSetLinePresetBlend(GpLineGradient* brush, const ARGB* blend,
                                                   const REAL* positions, INT count);
CORVAN_GDIPLUS_API GpStatus GdipSetLineTransform(GpLineGradient* brush, const GpMatrix* matrix);
// x, y, width and height choose the part of the image that tiles the fill.
CORVAN_GDIPLUS_API GpStatus GdipCreateTexture2(GpImage* image, GpWrapMode wrapMode, REAL x, REAL y, REAL width,
                                               REAL height, GpTexture** texture);
CORVAN_GDIPLUS_API GpStatus GdipSetTextureTransform(GpTexture* brush, const GpMatrix* matrix);
// Prepend applies the new matrix before the current transform, and Append applies it after.
CORVAN_GDIPLUS_API GpStatus GdipMultiplyTextureTransform(GpTexture* brush, const GpMatrix* matrix,
                                                         GpMatrixOrder order);
CORVAN_GDIPLUS_API GpStatus GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy, GpMatrixOrder order);
// Pen1 takes a solid colour and Pen2 takes any brush; both are released with GdipDeletePen.
CORVAN_GDIPLUS_API GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
CORVAN_GDIPLUS_API GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen);
CORVAN_GDIPLUS_API GpStatus GdipDeletePen(GpPen* pen);
// dash holds count lengths that alternate between dash and gap. The lengths are in multiples of
// the pen width, so {3, 1} with a 2-unit pen draws 6 on and 2 off.
CORVAN_GDIPLUS_API GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dash, INT count);
CORVAN_GDIPLUS_API GpStatus GdipSetPenDashOffset(GpPen* pen, REAL offset);
CORVAN_GDIPLUS_API GpStatus GdipSetPenLineJoin(GpPen* pen, GpLineJoin lineJoin);
CORVAN_GDIPLUS_API GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap startCap);
CORVAN_GDIPLUS_API GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap endCap);
CORVAN_GDIPLUS_API GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit);
CORVAN_GDIPLUS_API GpStatus GdipSetPenDashCap197819(GpPen* pen, GpDashCap dashCap);
CORVAN_GDIPLUS_API GpStatus GdipSetPenTransform(GpPen* pen, GpMatrix* matrix);
CORVAN_GDIPLUS_API GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image);
CORVAN_GDIPLUS_API GpStatus GdipLoadImageFromStreamICM(IStream* stream, GpImage** image);
// clsidEncoder is taken from ImageCodecInfo::Clsid. encoderParams carries settings such as
// EncoderCompression or EncoderQuality.
CORVAN_GDIPLUS_API GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder,
                                                  const EncoderParameters* encoderParams);
CORVAN_GDIPLUS_API GpStatus GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);
CORVAN_GDIPLUS_API GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                                                const EncoderParameters* encoderParams);
// Images, bitmaps and metafiles share one handle type, so this call releases any of them.
CORVAN_GDIPLUS_API GpStatus GdipDisposeImage(GpImage* image);
CORVAN_GDIPLUS_API GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width,
                                              REAL height);
// In GDI+, count is 3: the destination of the image's upper-left, upper-right and lower-left
// corners. This allows skewed or flipped drawing.
CORVAN_GDIPLUS_API GpStatus GdipDrawImagePoints(GpGraphics* graphics, GpImage* image, const GpPointF* points,
                                                INT count);
CORVAN_GDIPLUS_API GpStatus GdipDrawImagePointsRect(GpGraphics* graphics, GpImage* image, const GpPointF* points,
                                                    INT count, REAL srcx, REAL srcy, REAL srcwidth,
                                                    REAL srcheight, GpUnit srcUnit,
                                                    const GpImageAttributes* imageAttributes,
                                                    DrawImageAbort callback, void* callbackData);
CORVAN_GDIPLUS_API GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
CORVAN_GDIPLUS_API GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                                               INT height);
// Draws the source rectangle (srcx, srcy, srcwidth, srcheight), measured in srcUnit, unscaled with
// its corner at (x, y).
CORVAN_GDIPLUS_API GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcx,
                                                    INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit);
// Scales the source rectangle into the destination rectangle. imageAttributes can apply colour
// keys or a colour matrix, and callback is called with callbackData while drawing.
CORVAN_GDIPLUS_API GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty,
                                                   INT dstwidth, INT dstheight, INT srcx, INT srcy, INT srcwidth,
                                                   INT srcheight, GpUnit srcUnit,
                                                   const GpImageAttributes* imageAttributes,
                                                   DrawImageAbort callback, void* callbackData);
CORVAN_GDIPLUS_API GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette);
// Gives the size as REAL values; GdipGetImageWidth and GdipGetImageHeight give it as whole
// numbers.
CORVAN_GDIPLUS_API GpStatus GdipGetImageDimension(GpImage* image, REAL* width, REAL* height);
CORVAN_GDIPLUS_API GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
CORVAN_GDIPLUS_API GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
CORVAN_GDIPLUS_API GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution);
CORVAN_GDIPLUS_API GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* resolution);
CORVAN_GDIPLUS_API GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
// First get the number of frame dimensions, then their GUIDs with that count. Then
// GdipImageGetFrameCount gives the frames along one dimension, such as FrameDimensionPage.
// GdipImageSelectActiveFrame then takes an index from 0 to that count minus 1.
CORVAN_GDIPLUS_API GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count);
CORVAN_GDIPLUS_API GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, UINT count);
CORVAN_GDIPLUS_API GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, UINT* count);
CORVAN_GDIPLUS_API GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID, UINT frameIndex);
// Pixels whose every channel lies between the matching channels of colorLow and colorHigh are made
// transparent.
CORVAN_GDIPLUS_API GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* imageattr, ColorAdjustType type,
                                                            BOOL enableFlag, ARGB colorLow, ARGB colorHigh);
CORVAN_GDIPLUS_API GpStatus GdipCreateImageAttributes(GpImageAttributes** imageattr);
CORVAN_GDIPLUS_API GpStatus GdipDisposeImageAttributes(GpImageAttributes* imageattr);
// grayMatrix is a second matrix used for grey pixels, according to flags.
CORVAN_GDIPLUS_API GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* imageattr, ColorAdjustType type,
                                                              BOOL enableFlag, const ColorMatrix* colorMatrix,
                                                              const ColorMatrix* grayMatrix,
                                                              ColorMatrixFlags flags);
// Reports the encoder count and the total byte size. The caller allocates that many bytes and
// passes both numbers to GdipGetImageEncoders.
CORVAN_GDIPLUS_API GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
CORVAN_GDIPLUS_API GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
// Same two-step pattern: get the byte size for this image and encoder, then fill an
// EncoderParameters buffer of that size.
CORVAN_GDIPLUS_API GpStatus GdipGetEncoderParameterListSize(GpImage* image, const CLSID* clsidEncoder, UINT* size);
CORVAN_GDIPLUS_API GpStatus GdipGetEncoderParameterList(GpImage* image, const CLSID* clsidEncoder, UINT size,
                                                        EncoderParameters* buffer);
CORVAN_GDIPLUS_API GpStatus GdipGetPropertyItem(GpImage* image, PROPID propId, UINT propSize, PropertyItem* buffer);
CORVAN_GDIPLUS_API GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item);
// The count sizes the call that fetches every PropertyItem, together with the total buffer size
// that holds their data as well.
CORVAN_GDIPLUS_API GpStatus GdipGetPropertyCount(GpImage* image, UINT* numOfProperty);
CORVAN_GDIPLUS_API GpStatus GdipGetAllPropertyItems(GpImage* image, UINT totalBufferSize, UINT numProperties,
                                                    PropertyItem* allItems);
// Records into a file, or into the stream below. The result is an image handle, so it is released
// with GdipDisposeImage.
CORVAN_GDIPLUS_API GpStatus GdipRecordMetafileFileName(const WCHAR* fileName, HDC referenceHdc, EmfType type,
                                                       const GpRectF* frameRect, MetafileFrameUnit frameUnit,
                                                       const WCHAR* description, GpMetafile** metafile);
CORVAN_GDIPLUS_API GpStatus GdipRecordMetafileStream(IStream* stream, HDC referenceHdc, EmfType type,
                                                     const GpRectF* frameRect, MetafileFrameUnit frameUnit,
                                                     const WCHAR* description, GpMetafile** metafile);
CORVAN_GDIPLUS_API GpStatus GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target,
                                                         GpBitmap** bitmap);
// stride is the byte distance between rows. 100 pixels of PixelFormat32bppARGB need a stride of
// 400.
CORVAN_GDIPLUS_API GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                                      BYTE* scan0, GpBitmap** bitmap);
CORVAN_GDIPLUS_API GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* gdiBitmapInfo, void* gdiBitmapData,
                                                       GpBitmap** bitmap);
CORVAN_GDIPLUS_API GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
// Sets the dots per inch reported through the resolution getters.
CORVAN_GDIPLUS_API GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi);
// Fills lockedBitmapData with the area of the rect in the requested format. flags ORs the
// ImageLockMode* bits. Each lock is ended by GdipBitmapUnlockBits with the same BitmapData.
CORVAN_GDIPLUS_API GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                                               BitmapData* lockedBitmapData);
CORVAN_GDIPLUS_API GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData);
// An affine map in the GDI+ row-vector form: x' = m11*x + m21*y + dx and y' = m12*x + m22*y + dy.
// The arguments (1,0,0,1,5,7) move (1,1) to (6,8).
CORVAN_GDIPLUS_API GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy,
                                              GpMatrix** matrix);
// Replaces the matrix with its inverse, in place.
CORVAN_GDIPLUS_API GpStatus GdipInvertMatrix(GpMatrix* matrix);
// Not among the entry points the binding resolves; callers that make
// matrices look it up by name to free them.
CORVAN_GDIPLUS_API GpStatus GdipDeleteMatrix(GpMatrix* matrix);
CORVAN_GDIPLUS_API GpStatus GdipCreateFontFromDC(HDC hdc, GpFont** font);
// Private font collections and fonts made from their families. Not among
// the entry points the binding resolves: callers look them up by name.
// A collection's families belong to it; a font keeps its face for as long
// as it, or anything drawn with it, needs it.
constexpr INT FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2;
CORVAN_GDIPLUS_API GpStatus GdipNewPrivateFontCollection(GpFontCollection** collection);
// Takes the address of the handle, not the handle itself.
CORVAN_GDIPLUS_API GpStatus GdipDeletePrivateFontCollection(GpFontCollection** collection);
// Adds the font data found in the length bytes at memory.
CORVAN_GDIPLUS_API GpStatus GdipPrivateAddMemoryFont(GpFontCollection* collection, const void* memory, INT length);
CORVAN_GDIPLUS_API GpStatus GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* numFound);
// families receives up to numSought family pointers, and numFound reports how many were written.
// Get the count from GdipGetFontCollectionFamilyCount first.
CORVAN_GDIPLUS_API GpStatus GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT numSought,
                                                             GpFontFamily* families[], INT* numFound);
// The array parameter becomes a plain pointer, so the caller's buffer must hold 32 WCHARs.
CORVAN_GDIPLUS_API GpStatus GdipGetFamilyName(const GpFontFamily* family, WCHAR name[32], WORD language);
// style ORs the FontStyle bits, so Bold | Italic is 3.
CORVAN_GDIPLUS_API GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, GpUnit unit,
                                           GpFont** font);
CORVAN_GDIPLUS_API GpStatus GdipDeleteFont(GpFont* font);
// text holds length UINT16 values, and positions gives where each one is drawn. With
// DriverStringOptionsCmapLookup set, the values are characters mapped through the font; otherwise
// they are glyph indices.
CORVAN_GDIPLUS_API GpStatus GdipDrawDriverString(GpGraphics* graphics, const UINT16* text, INT length,
                                                 const GpFont* font, const GpBrush* brush,
                                                 const PointF* positions, INT flags, const GpMatrix* matrix);
