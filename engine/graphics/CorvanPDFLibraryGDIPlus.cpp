#include "CorvanPDFLibraryGDIPlus.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "Modules.h"

namespace {

constexpr char16_t kDefaultLibraryName[] = u"gdiplus.dll";

// The entry points of a module, looked up once: a page starts GDI+ anew for
// every pattern cell it draws, and looking up the whole table costs more
// than drawing a small cell. A table serves a later load of the module
// while the handle still names the same file mapped at the same place
// (one entry point looked up again tells).
struct TEntryTable {
  HMODULE Module = nullptr;
  std::u16string File;
  FARPROC Probe = nullptr;
  int32_t Status = TCOPLGDIPlus::kStatusNone;
#define CORVAN_GDIPLUS_POINTER(name) decltype(&::name) name = nullptr;
  CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_POINTER)
#undef CORVAN_GDIPLUS_POINTER
};

struct TEntryTables {
  std::mutex Lock;
  std::vector<TEntryTable> Tables;
};

TEntryTables& EntryTables() {
  static TEntryTables tables;
  return tables;
}

constexpr const char* kProbeEntry = "GdiplusStartup";

std::u16string ModuleFile(HMODULE module) {
  WCHAR buffer[4096];
  const DWORD n = GetModuleFileNameW(module, buffer, 4096);
  return std::u16string(buffer, n);
}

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
  TEntryTables& tables = EntryTables();
  const std::lock_guard<std::mutex> hold(tables.Lock);
  const FARPROC probe = GetProcAddress(Module, kProbeEntry);
  std::u16string file;
  try {
    file = ModuleFile(Module);
  } catch (const std::exception&) {
    file.clear();
  }
  for (const TEntryTable& table : tables.Tables) {
    if (table.Module != Module || table.Probe != probe || table.File != file) continue;
#define CORVAN_GDIPLUS_COPY(entry) entry = table.entry;
    CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_COPY)
#undef CORVAN_GDIPLUS_COPY
    Status = table.Status;
    return Status;
  }
  Status = kStatusComplete;
#define CORVAN_GDIPLUS_RESOLVE(entry) \
  if (!ResolveProc(Module, #entry, entry)) Status = kStatusMissingEntries;
  CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_RESOLVE)
#undef CORVAN_GDIPLUS_RESOLVE
  if (probe == nullptr || file.empty()) return Status;
  // The table of a handle seen before is replaced; one that cannot be
  // kept is looked up again next time.
  std::erase_if(tables.Tables, [&](const TEntryTable& table) { return table.Module == Module; });
  TEntryTable table;
  table.Module = Module;
  table.Probe = probe;
  table.Status = Status;
#define CORVAN_GDIPLUS_KEEP(entry) table.entry = entry;
  CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_KEEP)
#undef CORVAN_GDIPLUS_KEEP
  try {
    table.File = file;
    tables.Tables.push_back(std::move(table));
  } catch (const std::exception&) {
  }
  return Status;
}

int32_t TCOPLGDIPlus::Share(const TCOPLGDIPlus& Loaded) {
  Unload();
  if (Loaded.Module == nullptr || Loaded.Status == kStatusNone) return Status;
  Module = Loaded.Module;
  LookedUpOnly = true;
#define CORVAN_GDIPLUS_COPY(entry) entry = Loaded.entry;
  CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_COPY)
#undef CORVAN_GDIPLUS_COPY
  Status = Loaded.Status;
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
