/*
 * Binds the external renderer library at run time and supplies the two callbacks it invokes. Load
 * resolves the entry points through LoadBoundLibrary, which calls ClearEntryPoints when loading
 * fails; the destructor frees the module. The callbacks pass the library's raw arguments on to
 * pattern and soft-mask objects and catch every exception so none crosses the C boundary.
 */
#include "CorvanPDFLibraryCPLR.h"

#include <exception>

#include "CorvanPDFLibraryBoundLibrary.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibrarySoftmask.h"
#include "Modules.h"

namespace {

// A shading function takes at most two inputs; more than this many are
// not copied.
constexpr int kMaxShadingInputs = 32;

}  // namespace

TCorvanPDFLibraryCPLR::~TCorvanPDFLibraryCPLR() {
  if (Module) FreeLibrary(Module);
}

void TCorvanPDFLibraryCPLR::ClearEntryPoints() {
#define CORVAN_CPLR_CLEAR(name, ...) name = nullptr;
  CORVAN_CPLR_ENTRY_POINTS(CORVAN_CPLR_CLEAR)
#undef CORVAN_CPLR_CLEAR
}

bool TCorvanPDFLibraryCPLR::Load(const std::u16string& DLLPath) {
  return LoadBoundLibrary(
      Module, DLLPath,
      [this](HMODULE module) {
        bool complete = true;
// ResolveProc comes first so that every entry point is still resolved after one is missing; with
// it second, && would skip the rest.
#define CORVAN_CPLR_RESOLVE(name, ...) complete = ResolveProc(module, #name, name) && complete;
        CORVAN_CPLR_ENTRY_POINTS(CORVAN_CPLR_RESOLVE)
#undef CORVAN_CPLR_RESOLVE
        return complete;
      },
      [this] { ClearEntryPoints(); });
}

int TCorvanPDFLibraryCPLR::BlendModeToOperator(uint8_t BlendMode) {
  // For example, 7 stays 7, while 0 and 16 both give 0.
  return BlendMode >= 1 && BlendMode <= 15 ? BlendMode : 0;
}

extern "C" int CPLRShadingFunctionCallback(void* Context, const double* Inputs, int Count, double* R, double* G,
                                           double* B) {
  TPDFRGBValues rgb;
  try {
    // Inputs are copied only for a bounded count with readable data; otherwise rgb keeps its
    // default-constructed value.
    if (Context && Count >= 0 && Count <= kMaxShadingInputs && (Inputs || Count == 0)) {
      TPDFDoubleArray inputs(Inputs, Inputs + Count);
      static_cast<TOPLPattern*>(Context)->EvaluateShadingColor(inputs, rgb);
    }
  } catch (...) {
    // A function that cannot be evaluated gives black.
    rgb = TPDFRGBValues{};
  }
  if (R) *R = rgb.R;
  if (G) *G = rgb.G;
  if (B) *B = rgb.B;
  return 0;
}

extern "C" int CPLRSoftmaskTransferCallback(void* Context, double Value, double* Result) {
  // With no context, or on an exception, the value passes through unchanged.
  double result = Value;
  try {
    if (Context) result = static_cast<TOPLSoftmask*>(Context)->ApplyTransfer(TPDFDoubleArray{Value});
  } catch (...) {
    result = Value;
  }
  if (Result) *Result = result;
  return 1;
}
