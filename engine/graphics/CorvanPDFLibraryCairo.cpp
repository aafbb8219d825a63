/*
 * Binds the cairo library at run time. Load passes LoadBoundLibrary a resolver, which looks up
 * each name in the entry-point list and reports whether every one was found, and a reset, which
 * sets every pointer back to null. The destructor frees the module if one is held.
 * BlendModeToOperator maps blend modes to operators, and CairoReadStreamCallback serves PNG bytes
 * from a TStream.
 */
#include "CorvanPDFLibraryCairo.h"

#include <exception>

#include "Classes.h"
#include "CorvanPDFLibraryBoundLibrary.h"
#include "Modules.h"

TCairoDLL::~TCairoDLL() {
  if (Module) FreeLibrary(Module);
}

void TCairoDLL::ClearEntryPoints() {
#define CORVAN_CAIRO_CLEAR(name, ...) name = nullptr;
  CORVAN_CAIRO_ENTRY_POINTS(CORVAN_CAIRO_CLEAR)
#undef CORVAN_CAIRO_CLEAR
}

bool TCairoDLL::Load(const std::u16string& DLLPath) {
  return LoadBoundLibrary(
      Module, DLLPath,
      [this](HMODULE module) {
        bool complete = true;
// ResolveProc comes before && so that it runs for every name even after an earlier one has failed;
// complete ends false if any lookup failed.
#define CORVAN_CAIRO_RESOLVE(name, ...) complete = ResolveProc(module, #name, name) && complete;
        CORVAN_CAIRO_ENTRY_POINTS(CORVAN_CAIRO_RESOLVE)
#undef CORVAN_CAIRO_RESOLVE
        return complete;
      },
      [this] { ClearEntryPoints(); });
}

cairo_operator_t TCairoDLL::BlendModeToOperator(uint8_t BlendMode) {
  // Blend mode 2 gives 14 + (2 - 1) = 15. Blend modes 0 and 16 and above give OVER.
  if (BlendMode >= 1 && BlendMode <= 15) return kOperatorMultiply + (BlendMode - 1);
  return kOperatorOver;
}

extern "C" cairo_status_t CairoReadStreamCallback(void* Closure, unsigned char* Data, unsigned int Length) {
  // No exception may leave through the library's frames.
  try {
    // Data may be null only when Length is zero.
    if (!Closure || (!Data && Length > 0)) return TCairoDLL::kStatusReadError;
    TStream* stream = static_cast<TStream*>(Closure);
    return stream->Read(Data, Length) == static_cast<int64_t>(Length) ? TCairoDLL::kStatusSuccess
                                                                      : TCairoDLL::kStatusReadError;
  } catch (...) {
    return TCairoDLL::kStatusReadError;
  }
}
