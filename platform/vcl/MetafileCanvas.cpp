/*
 * Records canvas drawing into an enhanced metafile and writes it out. TMetafileCanvas sizes a
 * recording context from the metafile's Width and Height, converted to 0.01 mm through the
 * reference device's resolution. Its destructor detaches the canvas, closes the recording and
 * hands the handle to the TMetafile. The TMetafile owns that handle and deletes it on Clear, on
 * replacement or when it is destroyed. SaveToStream writes either the enhanced bytes or a
 * placeable header followed by Windows metafile bits.
 */
#include "MetafileCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Classes.h"
#include "DeviceContext.h"
#include "Rtl.h"

namespace {

// The placeable header of a Windows metafile: key, handle, bounding box,
// units per inch, reserved, checksum of the ten words before it.
std::string PlaceableHeader(int32_t width, int32_t height, int32_t dpi) {
  // Eleven 16-bit words, 22 bytes. Words 2 to 4 and the reserved words 8 and 9 stay zero.
  uint16_t words[11] = {};
  const uint32_t key = 0x9AC6CDD7;
  std::memcpy(words, &key, 4);
  // Negative sizes become 0 and larger ones are capped at 0x7FFF.
  auto to16 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0x7FFF)); };
  words[5] = to16(width);
  words[6] = to16(height);
  words[7] = static_cast<uint16_t>(std::clamp(dpi, 1, 0xFFFF));
  uint16_t checksum = 0;
  // XOR of words 0 to 9, the key included.
  for (int i = 0; i < 10; ++i) checksum ^= words[i];
  words[10] = checksum;
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

}  // namespace

TMetafile::~TMetafile() { Clear(); }

void TMetafile::Clear() {
  if (handle_) DeleteEnhMetaFile(handle_);
  handle_ = nullptr;
}

void TMetafile::SetHandle(HENHMETAFILE handle) {
  // Without this check, Clear would delete the very handle being stored.
  if (handle == handle_) return;
  Clear();
  handle_ = handle;
}

void TMetafile::SaveToStream(TStream& stream) const {
  if (!handle_) return;
  if (Enhanced) {
    const std::string& emf = handle_->Emf;
    stream.Write(emf.data(), static_cast<int64_t>(emf.size()));
    return;
  }
  // The first call only asks for the size and the second fills the buffer.
  std::string wmf(GetWinMetaFileBits(handle_, 0, nullptr, MM_ANISOTROPIC, nullptr), '\0');
  GetWinMetaFileBits(handle_, static_cast<UINT>(wmf.size()), reinterpret_cast<BYTE*>(wmf.data()), MM_ANISOTROPIC,
                     nullptr);
  // The header takes its size and resolution from the handle, not from TMetafile's Width and
  // Height.
  const std::string header = PlaceableHeader(handle_->Width, handle_->Height, handle_->Dpi);
  stream.Write(header.data(), static_cast<int64_t>(header.size()));
  stream.Write(wmf.data(), static_cast<int64_t>(wmf.size()));
}

void TMetafile::SaveToFile(const std::u16string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, HDC referenceDevice) : metafile_(metafile) {
  // A null reference device means 96 dpi; the max keeps the divisor at least 1.
  const int32_t dpiX = referenceDevice ? std::max<INT>(1, referenceDevice->LogPixelsX) : 96;
  const int32_t dpiY = referenceDevice ? std::max<INT>(1, referenceDevice->LogPixelsY) : 96;
  RECT frame;
  // With a zero or negative size, no frame is passed.
  const bool framed = metafile.Width > 0 && metafile.Height > 0;
  if (framed) {
    // For example, 960 pixels at 96 dpi gives 960 × 2540 / 96 = 25400. The min keeps the result
    // within LONG.
    frame.right = static_cast<LONG>(std::lround(std::min(metafile.Width * 2540.0 / dpiX, 2e9)));
    frame.bottom = static_cast<LONG>(std::lround(std::min(metafile.Height * 2540.0 / dpiY, 2e9)));
  }
  dc_ = CreateEnhMetaFileW(referenceDevice, nullptr, framed ? &frame : nullptr, nullptr);
  SetHandle(dc_);
}

TMetafileCanvas::~TMetafileCanvas() {
  // The canvas's pen and brush are deselected before the recording ends.
  SetHandle(nullptr);
  // The canvas is detached first; SetHandle then frees any earlier picture the metafile held.
  if (dc_) metafile_.SetHandle(CloseEnhMetaFile(dc_));
}
