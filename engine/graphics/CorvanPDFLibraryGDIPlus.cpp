#include "CorvanPDFLibraryGDIPlus.h"

#include <cstring>
#include <vector>

#include "Modules.h"

namespace {

constexpr char16_t kDefaultLibraryName[] = u"gdiplus.dll";

}  // namespace

TCOPLGDIPlus::TCOPLGDIPlus() = default;

TCOPLGDIPlus::~TCOPLGDIPlus() { Unload(); }

int32_t TCOPLGDIPlus::Load(const char16_t* LibraryName, bool UseLoadedModule) {
  Unload();
  const char16_t* name = LibraryName ? LibraryName : kDefaultLibraryName;
  try {
    if (UseLoadedModule) {
      Module = GetModuleHandleW(name);
      if (Module) LookedUpOnly = true;
    }
    if (!Module) Module = LoadLibraryQuietly(name);
  } catch (const std::exception&) {
    Module = nullptr;
    LookedUpOnly = false;
  }
  if (!Module) {
    Status = kStatusNoLibrary;
    return Status;
  }
  Status = kStatusComplete;
#define CORVAN_GDIPLUS_RESOLVE(entry) \
  if (!ResolveProc(Module, #entry, entry)) Status = kStatusMissingEntries;
  CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_RESOLVE)
#undef CORVAN_GDIPLUS_RESOLVE
  return Status;
}

void TCOPLGDIPlus::Unload() {
  if (Module && !LookedUpOnly) FreeLibrary(Module);
  Module = nullptr;
  Status = kStatusNone;
  LookedUpOnly = false;
}

bool TCOPLGDIPlus::GetEncoderClsid(const std::u16string& MimeType, CLSID& Clsid) {
  if (!GdipGetImageEncodersSize || !GdipGetImageEncoders) return false;
  try {
    UINT count = 0, size = 0;
    if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
    // The records come first, the strings they point to after them; only
    // records that lie wholly inside the buffer are read.
    std::vector<ImageCodecInfo> buffer((size + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo));
    if (GdipGetImageEncoders(count, size, buffer.data()) != Ok) return false;
    const size_t records = std::min<size_t>(count, size / sizeof(ImageCodecInfo));
    for (size_t i = 0; i < records; ++i) {
      const WCHAR* mime = buffer[i].MimeType;
      if (mime && std::u16string(mime) == MimeType) {
        Clsid = buffer[i].Clsid;
        return true;
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}

GpStatus TCOPLGDIPlus::SelectFrame(GpImage* Image, uint32_t FrameNumber) {
  UINT count = 0;
  if (!GdipImageGetFrameCount || GdipImageGetFrameCount(Image, &FrameDimensionPage, &count) != Ok ||
      FrameNumber == 0 || FrameNumber > count)
    return GenericError;
  return GdipImageSelectActiveFrame(Image, &FrameDimensionPage, FrameNumber - 1);
}
