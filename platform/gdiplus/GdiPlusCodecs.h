// The image decoders and encoders behind the flat interface
// (library-internal).
#pragma once

#include <memory>
#include <string>

#include "GdiPlusObjects.h"

// The most encoded bytes an image file may have.
constexpr int64_t kMaxEncodedBytes = int64_t{1} << 30;

// Format identifiers (an image's raw format) as Windows numbers them.
constexpr GUID ImageFormatOf(uint32_t d1) {
  return GUID{d1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
}
constexpr GUID ImageFormatMemoryBMP = ImageFormatOf(0xB96B3CAA);
constexpr GUID ImageFormatBMP = ImageFormatOf(0xB96B3CAB);
constexpr GUID ImageFormatEMF = ImageFormatOf(0xB96B3CAC);
constexpr GUID ImageFormatJPEG = ImageFormatOf(0xB96B3CAE);
constexpr GUID ImageFormatPNG = ImageFormatOf(0xB96B3CAF);
constexpr GUID ImageFormatGIF = ImageFormatOf(0xB96B3CB0);
constexpr GUID ImageFormatTIFF = ImageFormatOf(0xB96B3CB1);

// Class identifiers of the encoders.
constexpr CLSID EncoderClsidOf(uint32_t d1) {
  return CLSID{d1, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
}
constexpr CLSID EncoderClsidBMP = EncoderClsidOf(0x557CF400);
constexpr CLSID EncoderClsidJPEG = EncoderClsidOf(0x557CF401);
constexpr CLSID EncoderClsidGIF = EncoderClsidOf(0x557CF402);
constexpr CLSID EncoderClsidTIFF = EncoderClsidOf(0x557CF405);
constexpr CLSID EncoderClsidPNG = EncoderClsidOf(0x557CF406);

// Property tags and types used by the decoders and encoders.
constexpr PROPID PropertyTagImageDescription = 0x010E, PropertyTagXResolution = 0x011A,
                 PropertyTagYResolution = 0x011B, PropertyTagResolutionUnit = 0x0128,
                 PropertyTagFrameDelay = 0x5100, PropertyTagICCProfile = 0x8773;
constexpr WORD PropertyTagTypeByte = 1, PropertyTagTypeASCII = 2, PropertyTagTypeShort = 3,
               PropertyTagTypeLong = 4, PropertyTagTypeRational = 5, PropertyTagTypeUndefined = 7;

// Decodes a whole image file. With icm, an embedded colour profile is
// applied (the pixels become sRGB).
GpStatus DecodeImage(std::string data, bool icm, std::unique_ptr<GpImage>& image);

// Encodes the image's active frame with the encoder of that class
// identifier.
GpStatus EncodeImage(const GpImage& image, const CLSID& encoder, const EncoderParameters* params, std::string& out);

// A bitmap image of one frame of the given size, cleared to transparent.
std::unique_ptr<GpImage> NewBitmapImage(INT width, INT height, PixelFormat format);
