// The run-time binding of the GDI+ flat interface: the library handle and
// one function pointer per entry point, resolved by name.
#pragma once

#include <cstdint>
#include <string>

#include "GdiPlusFlat.h"

class TCOPLGDIPlus {
public:
  static constexpr int32_t kStatusNone = 0;            // nothing loaded
  static constexpr int32_t kStatusNoLibrary = 1;       // library not found or not loadable
  static constexpr int32_t kStatusMissingEntries = 2;  // loaded, an entry point is missing
  static constexpr int32_t kStatusComplete = 3;

  TCOPLGDIPlus();
  // Unloads; does not shut GDI+ down (whoever started it does).
  virtual ~TCOPLGDIPlus();
  TCOPLGDIPlus(const TCOPLGDIPlus&) = delete;
  TCOPLGDIPlus& operator=(const TCOPLGDIPlus&) = delete;

  // Loads LibraryName (null: "gdiplus.dll"), or with UseLoadedModule takes
  // a module of that name already loaded in the process. Never raises;
  // returns the new Status.
  int32_t Load(const char16_t* LibraryName, bool UseLoadedModule);
  // Takes up the entry points of a binding already loaded, as a look-up of
  // a module loaded in the process does: the module stays the other's, and
  // must stay loaded while this one is used. Returns the new Status.
  int32_t Share(const TCOPLGDIPlus& Loaded);
  // Frees a library this object loaded; Status goes back to 0. The entry
  // points keep their values.
  void Unload();
  // The class identifier of the installed encoder whose MIME type equals
  // MimeType exactly (case-sensitive). Clsid is untouched when none does.
  bool GetEncoderClsid(const std::u16string& MimeType, CLSID& Clsid);
  // Selects page FrameNumber (1-based) of a multi-page image; GenericError
  // without selecting when the count fails or the number is out of range.
  GpStatus SelectFrame(GpImage* Image, uint32_t FrameNumber);

  bool LookedUpOnly = false;
  HMODULE Module = nullptr;
  int32_t Status = kStatusNone;

#define CORVAN_GDIPLUS_POINTER(name) decltype(&::name) name = nullptr;
  CORVAN_GDIPLUS_ENTRY_POINTS(CORVAN_GDIPLUS_POINTER)
#undef CORVAN_GDIPLUS_POINTER
};
