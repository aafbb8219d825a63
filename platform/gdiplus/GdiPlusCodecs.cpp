// The list of image encoders.
#include <cstring>
#include <string>

#include "GdiPlusCodecs.h"

namespace {

struct EncoderEntry {
  CLSID clsid;
  GUID format;
  const char16_t* name;
  const char16_t* description;
  const char16_t* extensions;
  const char16_t* mime;
};

// Each table entry's CLSID and format GUID are built from their first field alone, the remaining
// fields being shared.
constexpr GUID Codec(uint32_t d1) { return EncoderClsidOf(d1); }
constexpr GUID Format(uint32_t d1) { return ImageFormatOf(d1); }

// The order of this table fixes the order of GdipGetImageEncoders' results.
const EncoderEntry kEncoders[] = {
    {Codec(0x557CF400), Format(0xB96B3CAB), u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {Codec(0x557CF401), Format(0xB96B3CAE), u"Built-in JPEG Codec", u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF",
     u"image/jpeg"},
    {Codec(0x557CF402), Format(0xB96B3CB0), u"Built-in GIF Codec", u"GIF", u"*.GIF", u"image/gif"},
    {Codec(0x557CF405), Format(0xB96B3CB1), u"Built-in TIFF Codec", u"TIFF", u"*.TIF;*.TIFF", u"image/tiff"},
    {Codec(0x557CF406), Format(0xB96B3CAF), u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png"},
};
constexpr UINT kEncoderCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

// The size of the string in bytes, counting its terminating zero; e.g. u"GIF" takes 8.
size_t StringBytes(const char16_t* s) { return (std::char_traits<char16_t>::length(s) + 1) * sizeof(char16_t); }

// The buffer a caller must supply: one ImageCodecInfo per entry, followed by all their strings.
UINT EncodersSize() {
  size_t size = kEncoderCount * sizeof(ImageCodecInfo);
  for (const EncoderEntry& e : kEncoders)
    size += StringBytes(e.name) + StringBytes(e.description) + StringBytes(e.extensions) + StringBytes(e.mime);
  return static_cast<UINT>(size);
}

}  // namespace

GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  GDIP_CHECK(numEncoders && size);
  *numEncoders = kEncoderCount;
  *size = EncodersSize();
  return Ok;
}

GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  GDIP_CHECK(encoders);
  // The caller must pass back exactly the count and size from GdipGetImageEncodersSize; any other
  // value is refused, so the strings always fit the buffer.
  if (numEncoders != kEncoderCount || size != EncodersSize()) return GenericError;
  // Strings are packed right after the array in table order, and the info fields point into the
  // caller's buffer.
  char* strings = reinterpret_cast<char*>(encoders + kEncoderCount);
  auto place = [&strings](const char16_t* s) {
    const size_t n = StringBytes(s);
    std::memcpy(strings, s, n);
    const WCHAR* at = reinterpret_cast<const WCHAR*>(strings);
    strings += n;
    return at;
  };
  for (UINT i = 0; i < kEncoderCount; ++i) {
    const EncoderEntry& e = kEncoders[i];
    ImageCodecInfo& info = encoders[i];
    // Reset first, so fields this loop does not set are zero.
    info = ImageCodecInfo{};
    info.Clsid = e.clsid;
    info.FormatID = e.format;
    info.CodecName = place(e.name);
    info.DllName = nullptr;
    info.FormatDescription = place(e.description);
    info.FilenameExtension = place(e.extensions);
    info.MimeType = place(e.mime);
    info.Flags = 0x00010007;  // encoder, decoder, supports bitmap, built in
    info.Version = 1;
  }
  return Ok;
}
