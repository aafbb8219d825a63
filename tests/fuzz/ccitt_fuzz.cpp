// Fuzzes the CCITT decoder. The first four bytes choose the parameters:
// columns (2 bytes, little-endian, signed), rows, and a flags byte (bits 0-1 the
// coding: Group 4, one-dimensional, mixed; bit 2 EncodedByteAlign; bit 3
// FillBits; bits 4-5 FillOrder 1, 2 or an invalid one; bit 6 RowFactor 0).
// The rest is the coded data, decoded into one array and again row by row,
// which must agree. The data is also wrapped in a TIFF container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>

#include "Classes.h"
#include "CorvanPDFLibraryCCITT.h"
#include "CorvanPDFLibraryTIFF.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t columns = static_cast<int16_t>(data[0] | (data[1] << 8));
  const int32_t rows = data[2];
  const uint8_t flags = data[3];
  const int coding = flags & 3;
  const int32_t fillOrder = ((flags >> 4) & 3) == 3 ? 0 : ((flags >> 4) & 1) + 1;
  TOPLCCITTDecoder decoder(columns, rows, fillOrder, (flags & 4) != 0, (flags & 8) != 0, (flags & 64) ? 0 : 1);
  TCCITTByteArray coded(data + 4, data + size);
  const size_t rowBytes = columns > 0 ? static_cast<size_t>(columns + 7) / 8 : 0;
  TCCITTByteArray out(rowBytes * static_cast<size_t>(rows), 0);
  bool whole = false, wholeThrew = false;
  try {
    if (coding == 0) {
      whole = decoder.DecodeGroup4(out, coded);
    } else if (coding == 1) {
      whole = decoder.DecodeGroup3OneD(out, coded);
    } else {
      decoder.DecodeGroup3TwoD(out, coded);
      whole = true;
    }
  } catch (const EInvalidOperation&) {
    wholeThrew = true;
  }
  // Row by row the decoder gives the same rows, in order, and the same end.
  TCCITTByteArray given(out.size(), 0);
  int64_t next = 0;
  const int64_t rowCount = rowBytes > 0 ? static_cast<int64_t>(given.size() / rowBytes) : 0;
  const TOPLCCITTDecoder::TRowSink sink = [&](int64_t row, const uint8_t* bits) {
    if (row != next++ || row >= rowCount) std::abort();
    std::copy(bits, bits + rowBytes, given.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
  };
  bool byRows = false, byRowsThrew = false;
  try {
    if (coding == 0) {
      byRows = decoder.DecodeGroup4(coded, sink);
    } else if (coding == 1) {
      byRows = decoder.DecodeGroup3OneD(coded, sink);
    } else {
      decoder.DecodeGroup3TwoD(coded, sink);
      byRows = true;
    }
  } catch (const EInvalidOperation&) {
    byRowsThrew = true;
  }
  if (rowBytes > 0 && (byRows != whole || byRowsThrew != wholeThrew || (whole && !wholeThrew && given != out)))
    std::abort();
  TPDFTIFFMaker maker;
  maker.Data.assign(reinterpret_cast<const char*>(data + 4), size - 4);
  maker.Columns = columns;
  maker.Rows = rows;
  maker.Kind = static_cast<uint8_t>(flags & 7);
  maker.EncodedByteAlign = (flags & 8) != 0;
  TMemoryStream stream;
  maker.Write(stream);
  return 0;
}
