#include "CorvanPDFLibraryTIFF.h"

#include <limits>

#include "Classes.h"
#include "Rtl.h"

namespace {

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
constexpr int64_t kStripOffset = 128;

int64_t RoundUp32(int64_t value) { return (value + 31) / 32 * 32; }

void WriteU16(TMemoryStream& stream, uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  stream.WriteBuffer(b, 2);
}

void WriteU32(TMemoryStream& stream, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  stream.WriteBuffer(b, 4);
}

void WriteZeros(TMemoryStream& stream, int64_t count) {
  static const char zeros[128] = {};
  while (count > 0) {
    int64_t n = count < 128 ? count : 128;
    stream.WriteBuffer(zeros, n);
    count -= n;
  }
}

}  // namespace

void TPDFTIFFMaker::Write(TMemoryStream& Stream) {
  const int64_t length = static_cast<int64_t>(Data.size());
  // Every offset in the file is a 32-bit number.
  if (length > int64_t{std::numeric_limits<uint32_t>::max()} - 512)
    throw EWriteError("Strip too large for a TIFF file");
  auto add = [this](uint16_t tag, uint16_t type, uint32_t value) { Entries.push_back(TTIFFEntry{tag, type, 1, value}); };

  Entries.clear();
  add(256, kLong, static_cast<uint32_t>(Columns));
  add(257, kLong, static_cast<uint32_t>(Rows));
  add(258, kShort, 1);
  switch (Kind) {
    case 1: add(259, kShort, 4); break;
    case 3: add(259, kShort, 5); break;
    case 4:
    case 5: add(259, kShort, 3); break;
    default: break;
  }
  add(262, kShort, BlackIsZero ? 1 : 0);
  add(266, kShort, 1);

  // A fresh file: header space, then the strip.
  Stream.Clear();
  WriteZeros(Stream, kStripOffset);
  Stream.WriteBuffer(Data.data(), length);
  int64_t dataEnd = RoundUp32(kStripOffset + length);
  WriteZeros(Stream, dataEnd - Stream.Position());

  add(273, kLong, static_cast<uint32_t>(kStripOffset));
  add(277, kShort, 1);
  add(278, kLong, static_cast<uint32_t>(Rows));
  add(279, kLong, static_cast<uint32_t>(length));

  const bool resolution = XResolution > 0 && YResolution > 0;
  if (resolution) {
    for (auto [tag, value] : {std::pair<uint16_t, int32_t>{282, XResolution}, {283, YResolution}}) {
      Stream.SetPosition(dataEnd);
      WriteU32(Stream, static_cast<uint32_t>(value));
      WriteU32(Stream, 1);
      add(tag, kRational, static_cast<uint32_t>(dataEnd));
      dataEnd += 8;
    }
  }
  if (Kind == 4 || Kind == 5) add(292, kLong, (Kind == 5 ? 1u : 0u) | (EncodedByteAlign ? 4u : 0u));
  if (Kind == 1) add(293, kLong, 0);
  if (resolution) add(296, kShort, 2);

  const int64_t directory = RoundUp32(dataEnd + 32);
  WriteZeros(Stream, directory - Stream.Position());

  Stream.SetPosition(0);
  Stream.WriteBuffer("II", 2);
  WriteU16(Stream, 42);
  WriteU32(Stream, static_cast<uint32_t>(directory));

  Stream.SetPosition(directory);
  WriteU16(Stream, static_cast<uint16_t>(Entries.size()));
  for (const TTIFFEntry& e : Entries) {
    WriteU16(Stream, e.Tag);
    WriteU16(Stream, e.FieldType);
    WriteU32(Stream, e.Count);
    // A SHORT sits in the first two bytes of the field.
    WriteU32(Stream, e.Value);
  }
  WriteU32(Stream, 0);
}

std::string BlankGroup4Strip(int32_t Rows) {
  const int32_t count = Rows / 8 + 1;
  return count > 0 ? std::string(static_cast<size_t>(count), '\xFF') : std::string();
}
