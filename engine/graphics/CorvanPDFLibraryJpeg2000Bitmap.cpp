#include "CorvanPDFLibraryJpeg2000Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "OpenJpegLibrary.h"

namespace {

// Colour spaces of the decoded picture: from the colr box of a JP2 file, 0
// for a raw code stream.
constexpr int kSpaceUnknown = -1;
constexpr int kSpaceNone = 0;
constexpr int kSpaceSRGB = 1;
constexpr int kSpaceGrey = 2;
constexpr int kSpaceSYCC = 3;

// Channel types.
enum : uint8_t {
  kChanUnspecified = 0,
  kChanRed = 1,
  kChanGreen = 2,
  kChanBlue = 3,
  kChanLuminance = 4,
  kChanCb = 5,
  kChanCr = 6,
  kChanOpacity = 7
};

constexpr uint8_t kJP2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
constexpr uint8_t kCodeStreamSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};

enum class TJpeg2000Kind { JP2, CodeStream };

TJpeg2000Kind DetectJpeg2000Kind(TStream& stream) {
  uint8_t head[8] = {};
  int64_t got = 0;
  while (got < 8) {
    const int64_t n = stream.Read(head + got, 8 - got);
    if (n <= 0) break;
    got += n;
  }
  stream.Seek(-got, TSeekOrigin::soCurrent);
  if (got == 8 && std::memcmp(head, kJP2Signature, 8) == 0) return TJpeg2000Kind::JP2;
  if (got == 8 && std::memcmp(head, kCodeStreamSignature, 4) == 0) return TJpeg2000Kind::CodeStream;
  throw EJpeg2000Error("Unknown JPEG 2000 file type");
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

[[noreturn]] void DecodeFailed() { throw EJpeg2000Error("JPEG 2000 image decoding failed"); }

struct TCdefEntry {
  uint16_t Channel;
  uint16_t Typ;
  uint16_t Asoc;
};

// The palette of a pclr box: Entries rows of one value per column, each
// column with its own depth and signedness.
struct TJP2Palette {
  uint32_t Entries = 0;
  uint32_t Columns = 0;
  std::vector<uint8_t> Depth;
  std::vector<bool> Signed;
  std::vector<int32_t> Values;  // Entries x Columns, row by row
};

// One channel of a cmap box: component Component used as it is (Type 0) or
// as the index into palette column Column (Type 1).
struct TComponentMapping {
  uint16_t Component;
  uint8_t Type;
  uint8_t Column;
};

// What the JP2 wrapper says about the code stream it holds.
struct TJP2Layout {
  int ColorSpace = kSpaceUnknown;
  bool HasCdef = false;
  std::vector<TCdefEntry> Cdef;
  bool HasPalette = false;
  TJP2Palette Palette;
  std::vector<TComponentMapping> Mapping;
  size_t CodeStreamStart = 0;
  size_t CodeStreamSize = 0;
  size_t End = 0;  // the bytes the file occupies
};

struct TBox {
  uint32_t Type = 0;
  size_t ContentStart = 0;
  size_t End = 0;
};

// Reads the box header at pos inside [pos, limit); false when none fits.
bool ReadBox(const uint8_t* data, size_t pos, size_t limit, TBox& box) {
  if (limit < pos || limit - pos < 8) return false;
  uint64_t length = BigEndian32(data + pos);
  box.Type = BigEndian32(data + pos + 4);
  size_t header = 8;
  if (length == 1) {
    if (limit - pos < 16) return false;
    length = (uint64_t{BigEndian32(data + pos + 8)} << 32) | BigEndian32(data + pos + 12);
    header = 16;
  } else if (length == 0) {
    length = limit - pos;
  }
  if (length < header || length > limit - pos) return false;
  box.ContentStart = pos + header;
  box.End = pos + static_cast<size_t>(length);
  return true;
}

constexpr uint32_t BoxType(const char (&name)[5]) {
  return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
         (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

// Most entries and columns a palette may have.
constexpr uint32_t kMaxPaletteEntries = 1024;
constexpr uint32_t kMaxPaletteDepth = 31;

void ReadPalette(const uint8_t* p, size_t size, TJP2Palette& palette) {
  if (size < 3) DecodeFailed();
  palette.Entries = BigEndian16(p);
  palette.Columns = p[2];
  if (palette.Entries == 0 || palette.Entries > kMaxPaletteEntries || palette.Columns == 0) DecodeFailed();
  if (size < 3 + size_t{palette.Columns}) DecodeFailed();
  size_t rowBytes = 0;
  for (uint32_t c = 0; c < palette.Columns; ++c) {
    const uint8_t b = p[3 + c];
    const uint32_t depth = (b & 0x7Fu) + 1;
    if (depth > kMaxPaletteDepth) DecodeFailed();
    palette.Depth.push_back(static_cast<uint8_t>(depth));
    palette.Signed.push_back((b & 0x80) != 0);
    rowBytes += (depth + 7) / 8;
  }
  const uint8_t* values = p + 3 + palette.Columns;
  if (size - 3 - palette.Columns < rowBytes * palette.Entries) DecodeFailed();
  palette.Values.reserve(size_t{palette.Entries} * palette.Columns);
  for (uint32_t e = 0; e < palette.Entries; ++e)
    for (uint32_t c = 0; c < palette.Columns; ++c) {
      const uint32_t depth = palette.Depth[c];
      uint32_t v = 0;
      for (uint32_t i = 0; i < (depth + 7) / 8; ++i) v = (v << 8) | *values++;
      v &= (uint32_t{1} << depth) - 1;
      int64_t value = v;
      if (palette.Signed[c] && (v >> (depth - 1)) != 0) value -= int64_t{1} << depth;
      palette.Values.push_back(static_cast<int32_t>(value));
    }
}

void ReadComponentMapping(const uint8_t* p, size_t size, std::vector<TComponentMapping>& mapping) {
  if (size == 0 || size % 4 != 0) DecodeFailed();
  mapping.clear();
  for (size_t i = 0; i < size; i += 4) mapping.push_back({BigEndian16(p + i), p[i + 2], p[i + 3]});
}

void ReadJP2Header(const uint8_t* data, const TBox& jp2h, TJP2Layout& layout) {
  TBox box;
  for (size_t pos = jp2h.ContentStart; ReadBox(data, pos, jp2h.End, box); pos = box.End) {
    const size_t size = box.End - box.ContentStart;
    const uint8_t* p = data + box.ContentStart;
    if (box.Type == BoxType("colr")) {
      // Method 1 is an enumerated colour space; anything else leaves it unknown.
      if (size >= 7 && p[0] == 1) {
        switch (BigEndian32(p + 3)) {
          case 16: layout.ColorSpace = kSpaceSRGB; break;
          case 17: layout.ColorSpace = kSpaceGrey; break;
          case 18: layout.ColorSpace = kSpaceSYCC; break;
          default: layout.ColorSpace = kSpaceUnknown; break;
        }
      }
    } else if (box.Type == BoxType("cdef")) {
      if (size < 2) DecodeFailed();
      const uint16_t count = BigEndian16(p);
      if (size != 2 + size_t{6} * count) DecodeFailed();
      layout.HasCdef = true;
      layout.Cdef.clear();
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 2 + 6 * size_t{i};
        layout.Cdef.push_back({BigEndian16(e), BigEndian16(e + 2), BigEndian16(e + 4)});
      }
    } else if (box.Type == BoxType("pclr")) {
      layout.Palette = TJP2Palette();
      ReadPalette(p, size, layout.Palette);
      layout.HasPalette = true;
    } else if (box.Type == BoxType("cmap")) {
      ReadComponentMapping(p, size, layout.Mapping);
    }
  }
}

TJP2Layout ReadJP2Layout(const uint8_t* data, size_t size) {
  TJP2Layout layout;
  bool haveCodeStream = false;
  TBox box;
  for (size_t pos = 0; !haveCodeStream && ReadBox(data, pos, size, box); pos = box.End) {
    if (box.Type == BoxType("jp2h")) {
      ReadJP2Header(data, box, layout);
    } else if (box.Type == BoxType("jp2c")) {
      layout.CodeStreamStart = box.ContentStart;
      layout.CodeStreamSize = box.End - box.ContentStart;
      layout.End = box.End;
      haveCodeStream = true;
    }
  }
  if (!haveCodeStream) DecodeFailed();
  return layout;
}

// The bytes a raw code stream occupies: the main header's marker segments,
// the tile-parts by their lengths, and the end-of-code-stream marker. When the
// walk cannot tell, the whole input.
size_t CodeStreamExtent(const uint8_t* data, size_t size) {
  size_t pos = 2;  // after SOC
  while (pos + 4 <= size) {
    const uint16_t marker = BigEndian16(data + pos);
    if (marker == 0xFFD9) return pos + 2;
    if (marker == 0xFF90) {  // SOT: Psot counts from the marker
      if (pos + 10 > size) return size;
      const uint32_t psot = BigEndian32(data + pos + 6);
      if (psot == 0 || psot > size - pos) return size;
      pos += psot;
      continue;
    }
    if ((marker & 0xFF00) != 0xFF00) return size;
    pos += 2 + BigEndian16(data + pos + 2);
  }
  return size;
}

// A read-only memory source for the codec.
struct TMemorySource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* src = static_cast<TMemorySource*>(user);
  if (src->Pos >= src->Size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, src->Size - src->Pos);
  std::memcpy(buffer, src->Data + src->Pos, n);
  src->Pos += n;
  return n;
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T count, void* user) {
  auto* src = static_cast<TMemorySource*>(user);
  if (count < 0) {
    const size_t back = std::min<size_t>(static_cast<size_t>(-count), src->Pos);
    src->Pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(count), src->Size - std::min(src->Pos, src->Size));
  src->Pos += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SourceSeek(OPJ_OFF_T offset, void* user) {
  auto* src = static_cast<TMemorySource*>(user);
  if (offset < 0 || static_cast<uint64_t>(offset) > src->Size) return OPJ_FALSE;
  src->Pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// A growing memory sink for the encoder, written at its position.
struct TMemorySink {
  std::string Data;
  size_t Pos = 0;
};

OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* sink = static_cast<TMemorySink*>(user);
  if (sink->Data.size() < sink->Pos + count) sink->Data.resize(sink->Pos + count);
  std::memcpy(sink->Data.data() + sink->Pos, buffer, count);
  sink->Pos += count;
  return count;
}
OPJ_OFF_T SinkSkip(OPJ_OFF_T count, void* user) {
  auto* sink = static_cast<TMemorySink*>(user);
  if (count < 0 && static_cast<uint64_t>(-count) > sink->Pos) return -1;
  sink->Pos = static_cast<size_t>(static_cast<OPJ_OFF_T>(sink->Pos) + count);
  if (sink->Data.size() < sink->Pos) sink->Data.resize(sink->Pos);
  return count;
}
OPJ_BOOL SinkSeek(OPJ_OFF_T offset, void* user) {
  auto* sink = static_cast<TMemorySink*>(user);
  if (offset < 0) return OPJ_FALSE;
  sink->Pos = static_cast<size_t>(offset);
  if (sink->Data.size() < sink->Pos) sink->Data.resize(sink->Pos);
  return OPJ_TRUE;
}

void Silent(const char*, void*) {}

struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { OpenJpeg().opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { OpenJpeg().opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { OpenJpeg().opj_image_destroy(i); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

void SilenceCodec(const TOpenJpegLibrary& opj, opj_codec_t* codec) {
  opj.opj_set_info_handler(codec, Silent, nullptr);
  opj.opj_set_warning_handler(codec, Silent, nullptr);
  opj.opj_set_error_handler(codec, Silent, nullptr);
}

// A position of the full reference grid on the grid Levels times halved.
int64_t Reduced(int64_t v, int levels) { return (v + (int64_t{1} << levels) - 1) >> levels; }

// What the image and tile size marker (SIZ, right after the start of the
// code stream) declares, read before the codec sees it: the codec sets up
// every tile and component of the main header at once, so a few bytes
// declaring a large canvas of small tiles would cost seconds and hundreds
// of megabytes before any data is read.
struct TCodeStreamSize {
  int64_t Width = 0, Height = 0;  // the image area on the reference grid
  int64_t Tiles = 0;
  uint32_t Components = 0;
};

bool ReadCodeStreamSize(const uint8_t* data, size_t size, TCodeStreamSize& siz) {
  // SOC, SIZ, its length, Rsiz, then the grid, each in 32 bits.
  if (size < 42 || BigEndian16(data) != 0xFF4F || BigEndian16(data + 2) != 0xFF51) return false;
  const uint16_t length = BigEndian16(data + 4);
  const uint16_t components = BigEndian16(data + 40);
  if (components == 0 || length != 38u + 3u * components || size < 4u + length) return false;
  const int64_t xSize = BigEndian32(data + 8), ySize = BigEndian32(data + 12);
  const int64_t xOrigin = BigEndian32(data + 16), yOrigin = BigEndian32(data + 20);
  const int64_t tileWidth = BigEndian32(data + 24), tileHeight = BigEndian32(data + 28);
  const int64_t tileX = BigEndian32(data + 32), tileY = BigEndian32(data + 36);
  if (xSize <= xOrigin || ySize <= yOrigin || tileWidth == 0 || tileHeight == 0 || tileX > xOrigin ||
      tileY > yOrigin || tileX + tileWidth <= xOrigin || tileY + tileHeight <= yOrigin)
    return false;
  for (uint32_t c = 0; c < components; ++c)
    if (data[42 + 3 * c + 1] == 0 || data[42 + 3 * c + 2] == 0) return false;  // sub-sampling of 0
  siz.Width = xSize - xOrigin;
  siz.Height = ySize - yOrigin;
  siz.Tiles = ((xSize - tileX + tileWidth - 1) / tileWidth) * ((ySize - tileY + tileHeight - 1) / tileHeight);
  siz.Components = components;
  return true;
}

// Whether a code stream declaring siz is within the memory budgets: the
// canvas within the bitmap budget; at most 65535 tiles (tile indexes are 16
// bits), whose records the codec sets up at once (about 8.5 KiB a tile and
// 1 KiB for each of its components) within kTileRecordBytes. What decoding
// the tiles costs is paid as they are decoded.
bool WithinTileRecords(const TCodeStreamSize& siz) {
  constexpr int64_t kTileRecordBytes = int64_t{128} << 20;
  constexpr int64_t kTileBytes = 8704, kTileComponentBytes = 1024;
  if (siz.Width > INT32_MAX || siz.Height > INT32_MAX || siz.Width * siz.Height > TBitmap::kMaxPixels) return false;
  if (siz.Components > TJpeg2000Bitmap::kMaxComponents || siz.Tiles > 65535) return false;
  return siz.Tiles * (kTileBytes + kTileComponentBytes * siz.Components) <= kTileRecordBytes;
}

// A decompression opened on a code stream: the codec, its stream over the
// bytes and the image of the main header (no samples yet).
struct TOpenCodeStream {
  TMemorySource Source{nullptr, 0, 0};
  TCodecPtr Codec;
  TStreamPtr Stream;
  TImagePtr Image;
};

// Opens a code stream and asks the codec to leave out the Levels highest
// resolution levels (fewer where the code stream has fewer to spare; Levels
// receives the number). False when the codec reads no header, the picture
// is beyond the budgets or the codec cannot be loaded. The tiles the codec
// then sets up are paid from Budget (when given) before it sees the main
// header.
bool OpenCodeStream(const uint8_t* data, size_t size, int& levels, TOpenCodeStream& open, TPDFDecodeBudget* budget) {
  const TOpenJpegLibrary* library = OpenJpegLibrary();
  if (!library) return false;
  const TOpenJpegLibrary& opj = *library;
  TCodeStreamSize siz;
  if (!ReadCodeStreamSize(data, size, siz) || !WithinTileRecords(siz)) return false;
  if (!SpendDecodeBudget(budget, 0, siz.Tiles)) return false;
  open.Codec.reset(opj.opj_create_decompress(OPJ_CODEC_J2K));
  if (!open.Codec) return false;
  opj_codec_t* codec = open.Codec.get();
  SilenceCodec(opj, codec);
  opj_dparameters_t parameters;
  opj.opj_set_default_decoder_parameters(&parameters);
  if (!opj.opj_setup_decoder(codec, &parameters)) return false;

  open.Source = TMemorySource{data, size, 0};
  open.Stream.reset(opj.opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  opj_stream_t* stream = open.Stream.get();
  if (!stream) return false;
  opj.opj_stream_set_user_data(stream, &open.Source, nullptr);
  opj.opj_stream_set_user_data_length(stream, size);
  opj.opj_stream_set_read_function(stream, SourceRead);
  opj.opj_stream_set_skip_function(stream, SourceSkip);
  opj.opj_stream_set_seek_function(stream, SourceSeek);

  opj_image_t* raw = nullptr;
  if (!opj.opj_read_header(stream, codec, &raw)) {
    opj.opj_image_destroy(raw);
    return false;
  }
  open.Image.reset(raw);
  const opj_image_t& image = *open.Image;
  // Refuse pictures beyond the bitmap budget before the codec allocates them.
  if (image.numcomps == 0 || image.numcomps > TJpeg2000Bitmap::kMaxComponents) return false;
  if (image.x1 <= image.x0 || image.y1 <= image.y0) return false;
  const int64_t width = int64_t{image.x1} - image.x0;
  const int64_t height = int64_t{image.y1} - image.y0;
  if (width > INT32_MAX || height > INT32_MAX || width * height > TBitmap::kMaxPixels) return false;
  if (width * height > TJpeg2000Bitmap::SampleBudget / image.numcomps) return false;
  if (levels > 0) {
    // Every component of the main header must keep a resolution level.
    if (opj_codestream_info_v2_t* info = opj.opj_get_cstr_info(codec)) {
      if (info->m_default_tile_info.tccp_info)
        for (uint32_t c = 0; c < info->nbcomps; ++c)
          levels = std::min<int>(levels, static_cast<int>(info->m_default_tile_info.tccp_info[c].numresolutions) - 1);
      opj.opj_destroy_cstr_info(&info);
    } else {
      levels = 0;
    }
    if (levels < 0 || !opj.opj_set_decoded_resolution_factor(codec, static_cast<OPJ_UINT32>(levels))) levels = 0;
  }
  for (uint32_t c = 0; c < image.numcomps; ++c)
    if (image.comps[c].dx == 0 || image.comps[c].dy == 0) return false;
  return true;
}

// The samples of the picture's own grid in the area x0, y0 to x1, y1 (the
// reference grid's coordinates), over every component.
int64_t AreaSamples(const opj_image_t& image, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  int64_t samples = 0;
  for (uint32_t c = 0; c < image.numcomps; ++c) {
    const int64_t dx = std::max<int64_t>(image.comps[c].dx, 1), dy = std::max<int64_t>(image.comps[c].dy, 1);
    samples += ((x1 + dx - 1) / dx - (x0 + dx - 1) / dx) * ((y1 + dy - 1) / dy - (y0 + dy - 1) / dy);
  }
  return samples;
}

// The whole image's samples, paid for at once (the codec decodes every
// tile in one call); false when the codec fails or the budget is spent.
bool DecodeWhole(TOpenCodeStream& open, TPDFDecodeBudget* budget) {
  const opj_image_t& image = *open.Image;
  if (!SpendDecodeBudget(budget, AreaSamples(image, image.x0, image.y0, image.x1, image.y1))) return false;
  const TOpenJpegLibrary& opj = OpenJpeg();
  return opj.opj_decode(open.Codec.get(), open.Stream.get(), open.Image.get()) &&
         opj.opj_end_decompress(open.Codec.get(), open.Stream.get());
}


// The channels a palette image stands for: each channel of the component
// mapping is a component taken as it is or a palette column looked up by the
// component's samples (indexes outside the palette take its nearest entry).
// A palette without a component mapping, or a mapping without a palette, is
// not applied.
TImagePtr ExpandPalette(TImagePtr image, const TJP2Layout& layout) {
  if (!layout.HasPalette || layout.Mapping.empty()) return image;
  const TJP2Palette& palette = layout.Palette;
  const size_t n = layout.Mapping.size();
  std::vector<opj_image_cmptparm_t> parameters(n);
  int64_t samples = 0;
  for (size_t i = 0; i < n; ++i) {
    const TComponentMapping& m = layout.Mapping[i];
    if (m.Component >= image->numcomps || m.Type > 1 || (m.Type == 1 && m.Column >= palette.Columns))
      DecodeFailed();
    const opj_image_comp_t& from = image->comps[m.Component];
    if (!from.data) DecodeFailed();
    opj_image_cmptparm_t& to = parameters[i];
    std::memset(&to, 0, sizeof(to));
    to.dx = from.dx;
    to.dy = from.dy;
    to.w = from.w;
    to.h = from.h;
    to.x0 = from.x0;
    to.y0 = from.y0;
    to.prec = m.Type == 1 ? palette.Depth[m.Column] : from.prec;
    to.sgnd = m.Type == 1 ? (palette.Signed[m.Column] ? 1 : 0) : from.sgnd;
    samples += int64_t{from.w} * from.h;
    if (samples > TJpeg2000Bitmap::SampleBudget) DecodeFailed();
  }
  TImagePtr mapped(OpenJpeg().opj_image_create(static_cast<OPJ_UINT32>(n), parameters.data(), image->color_space));
  if (!mapped) DecodeFailed();
  mapped->x0 = image->x0;
  mapped->y0 = image->y0;
  mapped->x1 = image->x1;
  mapped->y1 = image->y1;
  const int64_t top = int64_t{palette.Entries} - 1;
  for (size_t i = 0; i < n; ++i) {
    const TComponentMapping& m = layout.Mapping[i];
    const opj_image_comp_t& from = image->comps[m.Component];
    OPJ_INT32* out = mapped->comps[i].data;
    const size_t count = size_t{from.w} * from.h;
    if (m.Type == 0) {
      std::memcpy(out, from.data, count * sizeof(OPJ_INT32));
      continue;
    }
    const int32_t* column = palette.Values.data() + m.Column;
    for (size_t k = 0; k < count; ++k) {
      const int64_t index = std::clamp<int64_t>(from.data[k], 0, top);
      out[k] = column[static_cast<size_t>(index) * palette.Columns];
    }
  }
  return mapped;
}

uint8_t ChannelType(const TJP2Layout* layout, uint32_t component) {
  uint8_t type = kChanUnspecified;
  if (!layout || !layout->HasCdef) return type;
  for (const TCdefEntry& e : layout->Cdef) {
    if (e.Channel != component) continue;
    if (e.Typ == 1 && e.Asoc == 0) {
      type = kChanOpacity;
    } else if (e.Typ == 0 && e.Asoc >= 1 && e.Asoc <= 65534) {
      if (layout->ColorSpace == kSpaceSRGB && e.Asoc <= 3) type = static_cast<uint8_t>(e.Asoc);
      else if (layout->ColorSpace == kSpaceGrey && e.Asoc == 1) type = kChanLuminance;
      else if (layout->ColorSpace == kSpaceSYCC && e.Asoc <= 3) type = static_cast<uint8_t>(kChanLuminance + e.Asoc - 1);
    }
  }
  return type;
}

int BytePosition(uint8_t type, int n, int i, int colorSpace) {
  switch (type) {
    case kChanRed: return 2;
    case kChanGreen:
    case kChanCb: return 1;
    case kChanBlue:
    case kChanCr: return 0;
    case kChanLuminance: return colorSpace == kSpaceSYCC ? 2 : 0;
    case kChanOpacity: return 3;
    default: return n - 1 - i;
  }
}

// A sample of the component's precision and sign scaled to 8 bits.
class TSampleScale {
public:
  explicit TSampleScale(const opj_image_comp_t& comp)
      : maximum_((int64_t{1} << comp.prec) - 1), offset_(comp.sgnd ? int64_t{1} << (comp.prec - 1) : 0),
        eightBit_(comp.prec == 8) {}
  uint8_t operator()(int32_t v) const {
    if (eightBit_) return static_cast<uint8_t>(static_cast<uint8_t>(v) + static_cast<uint8_t>(offset_));
    return static_cast<uint8_t>(((int64_t{v} + offset_) * 255 / maximum_) & 0xFF);
  }

private:
  int64_t maximum_, offset_;
  bool eightBit_;
};

void CopyComponentToChannel(const opj_image_comp_t& comp, TBitmap& bitmap, int position, int stride) {
  if (comp.prec < 1 || comp.prec > 31 || !comp.data) DecodeFailed();
  const TSampleScale value(comp);
  const int32_t width = bitmap.Width();
  const int32_t height = bitmap.Height();
  const uint32_t dx = std::max<uint32_t>(comp.dx, 1);
  const uint32_t dy = std::max<uint32_t>(comp.dy, 1);
  if (dx == 1 && dy == 1) {
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(height, comp.h));
    const int32_t cols = static_cast<int32_t>(std::min<int64_t>(width, comp.w));
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* line = bitmap.ScanLine(y) + position;
      const OPJ_INT32* samples = comp.data + static_cast<size_t>(y) * comp.w;
      for (int32_t x = 0; x < cols; ++x) line[static_cast<size_t>(x) * stride] = value(samples[x]);
    }
    return;
  }
  for (uint32_t r = 0; r < comp.h; ++r) {
    const int64_t top = int64_t{r} * dy;
    if (top >= height) break;
    const int64_t bottom = std::min<int64_t>(top + dy, height);
    const OPJ_INT32* samples = comp.data + static_cast<size_t>(r) * comp.w;
    for (uint32_t c = 0; c < comp.w; ++c) {
      const int64_t left = int64_t{c} * dx;
      if (left >= width) break;
      const int64_t right = std::min<int64_t>(left + dx, width);
      const uint8_t v = value(samples[c]);
      for (int64_t y = top; y < bottom; ++y) {
        uint8_t* line = bitmap.ScanLine(static_cast<int32_t>(y)) + position;
        for (int64_t x = left; x < right; ++x) line[static_cast<size_t>(x) * stride] = v;
      }
    }
  }
}

// Decodes tile by tile straight into the picture's channels (positions[i]
// the byte of component i, left out when not from 0 to stride - 1), so that the
// codec never holds more than one tile; each tile's samples (at the
// picture's own resolution) are paid from budget before it is decoded. Only for components on the full
// grid (no subsampling) of at most 16 bits; false (the picture partly
// written) when the codec fails or a tile does not fit.
bool DecodeTiles(TOpenCodeStream& open, int levels, const std::vector<int>& positions, int stride, TBitmap& bitmap,
                 TPDFDecodeBudget* budget) {
  const TOpenJpegLibrary& opj = OpenJpeg();
  opj_codec_t* codec = open.Codec.get();
  opj_stream_t* stream = open.Stream.get();
  const opj_image_t& image = *open.Image;
  const int64_t originX = Reduced(image.x0, levels), originY = Reduced(image.y0, levels);
  std::vector<uint8_t> buffer;
  for (;;) {
    OPJ_UINT32 index = 0, size = 0, count = 0;
    OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    OPJ_BOOL more = OPJ_FALSE;
    if (!opj.opj_read_tile_header(codec, stream, &index, &size, &x0, &y0, &x1, &y1, &count, &more)) return false;
    if (!more) break;
    if (count != image.numcomps) return false;
    // Each component's samples of the tile one after the other, in 1 or 2
    // bytes as the precision needs.
    const int64_t left = Reduced(x0, levels) - originX, top = Reduced(y0, levels) - originY;
    const int64_t width = Reduced(x1, levels) - Reduced(x0, levels), height = Reduced(y1, levels) - Reduced(y0, levels);
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > bitmap.Width() ||
        top + height > bitmap.Height())
      return false;
    int64_t needed = 0;
    for (uint32_t c = 0; c < count; ++c) needed += width * height * (image.comps[c].prec > 8 ? 2 : 1);
    if (needed != size || !SpendDecodeBudget(budget, AreaSamples(image, x0, y0, x1, y1))) return false;
    buffer.resize(size);
    if (!opj.opj_decode_tile_data(codec, index, buffer.data(), size, stream)) return false;
    const uint8_t* plane = buffer.data();
    for (uint32_t c = 0; c < count; ++c) {
      const opj_image_comp_t& comp = image.comps[c];
      const int bytes = comp.prec > 8 ? 2 : 1;
      const int position = positions[c];
      if (position >= 0 && position < stride) {
        const TSampleScale value(comp);
        // 8-bit samples are the bytes themselves (signed ones moved up by
        // half the range).
        const bool eightBit = comp.prec == 8;
        const auto offset = static_cast<uint8_t>(comp.sgnd ? 0x80 : 0);
        for (int64_t y = 0; y < height; ++y) {
          uint8_t* out = bitmap.ScanLine(static_cast<int32_t>(top + y)) + left * stride + position;
          const uint8_t* in = plane + y * width * bytes;
          if (eightBit) {
            for (int64_t x = 0; x < width; ++x, out += stride) *out = static_cast<uint8_t>(in[x] + offset);
            continue;
          }
          for (int64_t x = 0; x < width; ++x, out += stride) {
            int32_t v;
            if (bytes == 1) {
              v = comp.sgnd ? int32_t{static_cast<int8_t>(in[x])} : int32_t{in[x]};
            } else {
              uint16_t u;
              std::memcpy(&u, in + 2 * x, 2);
              v = comp.sgnd ? int32_t{static_cast<int16_t>(u)} : int32_t{u};
            }
            *out = value(v);
          }
        }
      }
      plane += width * height * bytes;
    }
  }
  return opj.opj_end_decompress(codec, stream);
}

// Whether the tiles can go straight into the picture: every component on the
// full grid, of 1 to 16 bits.
bool TilesFitPicture(const opj_image_t& image) {
  for (uint32_t c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.dx != 1 || comp.dy != 1 || comp.prec < 1 || comp.prec > 16) return false;
  }
  return true;
}

uint8_t ClampToByte(long double v) {
  const long double r = std::nearbyint(v);
  if (!(r >= 0)) return 0;
  if (r > 255) return 255;
  return static_cast<uint8_t>(r);
}

void YCCToRGBPixel(uint8_t* p) {
  const long double y = p[2];
  const long double cb = p[1] - 128.0L;
  const long double cr = p[0] - 128.0L;
  p[2] = ClampToByte(y + 1.402L * cr);
  p[1] = ClampToByte(y - 0.34414L * cb - 0.71414L * cr);
  p[0] = ClampToByte(y + 1.772L * cb);
}

void ConvertYCCToRGB(TBitmap& bitmap, int stride) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* line = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) YCCToRGBPixel(line + static_cast<size_t>(x) * stride);
  }
}

void SetGreyPalette(TBitmap& bitmap) {
  std::vector<TRGBQuad> palette(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    palette[i] = TRGBQuad{v, v, v, 0};
  }
  bitmap.SetPalette(std::move(palette));
}

// The JP2 wrapper written around a saved code stream.
void AppendBig32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}
void AppendBig16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}
void AppendBox(std::string& out, const char (&type)[5], const std::string& content) {
  if (content.size() > UINT32_MAX - 8) throw EJpeg2000Error("JPEG 2000 image encoding failed");
  AppendBig32(out, static_cast<uint32_t>(8 + content.size()));
  out.append(type, 4);
  out += content;
}

struct TSaveChannel {
  uint8_t Type;
  int Position;
};
constexpr TSaveChannel kSaveChannelLayout[4] = {
    {kChanRed, 2}, {kChanGreen, 1}, {kChanBlue, 0}, {kChanOpacity, 3}};

std::string WrapJP2(const std::string& codeStream, int32_t width, int32_t height, int n) {
  std::string file;
  AppendBox(file, "jP  ", std::string("\x0D\x0A\x87\x0A", 4));
  std::string ftyp = "jp2 ";
  AppendBig32(ftyp, 0);
  ftyp += "jp2 ";
  AppendBox(file, "ftyp", ftyp);

  std::string ihdr;
  AppendBig32(ihdr, static_cast<uint32_t>(height));
  AppendBig32(ihdr, static_cast<uint32_t>(width));
  AppendBig16(ihdr, static_cast<uint16_t>(n));
  ihdr.push_back(7);  // 8 bits, unsigned
  ihdr.push_back(7);  // wavelet compression
  ihdr.push_back(0);  // colour space known
  ihdr.push_back(0);  // no intellectual property box
  std::string colr;
  colr.push_back(1);  // enumerated colour space
  colr.push_back(0);
  colr.push_back(0);
  AppendBig32(colr, 16);  // sRGB
  std::string cdef;
  AppendBig16(cdef, static_cast<uint16_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint8_t type = kSaveChannelLayout[i].Type;
    AppendBig16(cdef, static_cast<uint16_t>(i));
    AppendBig16(cdef, type == kChanOpacity ? 1 : 0);
    uint16_t asoc = 0;
    if (type == kChanRed || type == kChanLuminance) asoc = 1;
    else if (type == kChanGreen || type == kChanCb) asoc = 2;
    else if (type == kChanBlue || type == kChanCr) asoc = 3;
    AppendBig16(cdef, asoc);
  }
  std::string jp2h;
  AppendBox(jp2h, "ihdr", ihdr);
  AppendBox(jp2h, "colr", colr);
  AppendBox(jp2h, "cdef", cdef);
  AppendBox(file, "jp2h", jp2h);
  AppendBox(file, "jp2c", codeStream);
  return file;
}

}  // namespace

float Jpeg2000CompressionRate(int32_t width, int32_t height, int32_t n, uint8_t quality, bool lossless) {
  if (lossless) return 0;
  const double x = static_cast<double>(int64_t{width} * height * n);
  const double q = quality;
  const float k = static_cast<float>(100.0 / ((115.0 - q) * (115.0 - q)));
  const float s = static_cast<float>(x * k + 550.0 + (n - 1) * 142.0);
  return static_cast<float>(1.0 / (s / x));
}

void TJpeg2000Bitmap::LoadFromStream(TStream& stream) {
  const TJpeg2000Kind kind = DetectJpeg2000Kind(stream);
  const int64_t start = stream.Position();
  const std::string buffer = stream.ReadRest();
  const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());

  TJP2Layout layout;
  int colorSpace = kSpaceNone;
  size_t consumed = buffer.size();
  try {
    const uint8_t* codeStream = data;
    size_t codeSize = buffer.size();
    if (kind == TJpeg2000Kind::JP2) {
      layout = ReadJP2Layout(data, buffer.size());
      colorSpace = layout.ColorSpace;
      consumed = layout.End;
      codeStream = data + layout.CodeStreamStart;
      codeSize = layout.CodeStreamSize;
    } else {
      consumed = CodeStreamExtent(data, buffer.size());
    }
    // The picture from a decompression leaving out levels; false when the
    // codec fails. A palette is expanded on the whole image; otherwise the
    // tiles go straight into the picture where they fit it.
    const bool palette = ApplyPalette && layout.HasPalette && !layout.Mapping.empty();
    TBitmap picture;
    int n = 1;
    const auto decode = [&](int levels) {
      TOpenCodeStream open;
      if (!OpenCodeStream(codeStream, codeSize, levels, open, Budget)) return false;
      const bool tiles = !palette && TilesFitPicture(*open.Image);
      if (!tiles) {
        if (!DecodeWhole(open, Budget)) return false;
        if (palette) open.Image = ExpandPalette(std::move(open.Image), layout);
      }
      const opj_image_t& header = *open.Image;
      const auto width = static_cast<int32_t>(Reduced(header.x1, levels) - Reduced(header.x0, levels));
      const auto height = static_cast<int32_t>(Reduced(header.y1, levels) - Reduced(header.y0, levels));
      n = header.numcomps == 3 || header.numcomps == 4 ? static_cast<int>(header.numcomps) : 1;
      const TPixelFormat format = n == 3 ? TPixelFormat::pf24bit : n == 4 ? TPixelFormat::pf32bit : TPixelFormat::pf8bit;
      // Components beyond the picture's channels are left out (-1).
      std::vector<int> positions(header.numcomps, -1);
      for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
        positions[i] = BytePosition(ChannelType(kind == TJpeg2000Kind::JP2 ? &layout : nullptr, i), n,
                                    static_cast<int>(i), colorSpace);
      picture = TBitmap(width, height, format);
      if (format == TPixelFormat::pf8bit) SetGreyPalette(picture);
      Reduction = 1 << levels;
      if (tiles) return DecodeTiles(open, levels, positions, n, picture, Budget);
      // A channel that has no byte in this pixel format is left out.
      for (int i = 0; i < n; ++i)
        if (positions[i] < n) CopyComponentToChannel(open.Image->comps[i], picture, positions[i], n);
      return true;
    };
    // Palette indexes cannot be averaged: such a picture is decoded whole.
    // A tile with fewer levels than the main header promises fails the
    // reduced decoding: the picture is then decoded whole. An undecodable
    // picture is an error, not an empty picture.
    const int asked = layout.HasPalette ? 0 : Reduction >= 8 ? 3 : Reduction >= 4 ? 2 : Reduction >= 2 ? 1 : 0;
    // A picture stopped by its budget is not decoded again.
    const auto spent = [this] { return Budget != nullptr && Budget->Spent(); };
    if (!decode(asked) && (asked == 0 || spent() || !decode(0))) {
      if (spent()) throw EDecodeBudgetSpent(TPDFDecodeBudget::kSpentMessage);
      DecodeFailed();
    }
    if (colorSpace == kSpaceSYCC && n >= 3) ConvertYCCToRGB(picture, n);
    static_cast<TBitmap&>(*this) = std::move(picture);
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
  stream.SetPosition(start + static_cast<int64_t>(consumed));
}

void TJpeg2000Bitmap::Draw(TCanvas& canvas, const TRect& rect) {
  canvas.StretchDraw(rect, static_cast<const TBitmap&>(*this));
}

void TJpeg2000Bitmap::SaveToStream(TStream& stream) {
  const TBitmap* source = this;
  std::unique_ptr<TBitmap> converted;
  if (PixelFormat() != TPixelFormat::pf24bit && PixelFormat() != TPixelFormat::pf32bit) {
    converted = std::make_unique<TBitmap>(static_cast<const TBitmap&>(*this));
    converted->SetPixelFormat(TPixelFormat::pf24bit);
    source = converted.get();
  }
  const int n = source->PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  const int32_t width = source->Width();
  const int32_t height = source->Height();

  opj_image_cmptparm_t parameters[4];
  std::memset(parameters, 0, sizeof(parameters));
  for (int i = 0; i < n; ++i) {
    parameters[i].dx = 1;
    parameters[i].dy = 1;
    parameters[i].w = static_cast<OPJ_UINT32>(width);
    parameters[i].h = static_cast<OPJ_UINT32>(height);
    parameters[i].prec = 8;
    parameters[i].sgnd = 0;
  }
  // Without the codec nothing is saved, as when it cannot make the image.
  const TOpenJpegLibrary* library = OpenJpegLibrary();
  TImagePtr image;
  if (library && width > 0 && height > 0)
    image.reset(library->opj_image_create(static_cast<OPJ_UINT32>(n), parameters, OPJ_CLRSPC_SRGB));
  if (!image) throw EJpeg2000Error("Failed to create JPEG 2000 image struct for saving");
  const TOpenJpegLibrary& opj = *library;
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);

  // CopyChannelToComponent
  for (int i = 0; i < n; ++i) {
    OPJ_INT32* samples = image->comps[i].data;
    const int position = kSaveChannelLayout[i].Position;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* line = source->ScanLine(y);
      for (int32_t x = 0; x < width; ++x) *samples++ = line[static_cast<size_t>(x) * n + position];
    }
  }

  opj_cparameters_t encoder;
  opj.opj_set_default_encoder_parameters(&encoder);
  encoder.cp_disto_alloc = 1;
  encoder.tcp_numlayers = 1;
  encoder.tcp_rates[0] = Jpeg2000CompressionRate(width, height, n, Quality, Lossless);
  // Six resolution levels, fewer where the picture is too small to be split
  // that often.
  int resolutions = 6;
  while (resolutions > 1 && (std::min(width, height) >> (resolutions - 1)) == 0) --resolutions;
  encoder.numresolution = resolutions;

  TCodecPtr codec(opj.opj_create_compress(OPJ_CODEC_J2K));
  if (!codec) throw EJpeg2000Error("JPEG 2000 image encoding failed");
  SilenceCodec(opj, codec.get());
  TMemorySink codeStream;
  TStreamPtr sink(opj.opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!sink) throw EJpeg2000Error("JPEG 2000 image encoding failed");
  opj.opj_stream_set_user_data(sink.get(), &codeStream, nullptr);
  opj.opj_stream_set_write_function(sink.get(), SinkWrite);
  opj.opj_stream_set_skip_function(sink.get(), SinkSkip);
  opj.opj_stream_set_seek_function(sink.get(), SinkSeek);
  if (!opj.opj_setup_encoder(codec.get(), &encoder, image.get()) ||
      !opj.opj_start_compress(codec.get(), image.get(), sink.get()) || !opj.opj_encode(codec.get(), sink.get()) ||
      !opj.opj_end_compress(codec.get(), sink.get()))
    throw EJpeg2000Error("JPEG 2000 image encoding failed");
  sink.reset();  // flushes what the stream still buffers

  const std::string file = WrapJP2(codeStream.Data, width, height, n);
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
}

namespace {

// Registers the picture kinds for the lifetime of the program.
struct TJpeg2000Registration {
  TJpeg2000Registration() {
    for (const char* ext : {"jp2", "j2k", "jpc"})
      RegisterFileFormat(ext, u"JPEG 2000 Image", "TJpeg2000Bitmap",
                         [] { return std::unique_ptr<TGraphic>(new TJpeg2000Bitmap()); });
  }
  ~TJpeg2000Registration() { UnregisterGraphicClass("TJpeg2000Bitmap"); }
};
const TJpeg2000Registration registration;

}  // namespace
