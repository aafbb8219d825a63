/*
 * Reads a graphics state's soft-mask dictionary into a mask type, a backdrop colour and a transfer
 * function. Load fills every field, and the other methods only read what it stored. Indirect
 * values are resolved through OnFindObject, which should be set before Load.
 */
#include "CorvanPDFLibrarySoftmask.h"

#include "CorvanPDFLibraryStructure.h"

TOPLSoftmask::TOPLSoftmask(TPDFColorManager* manager) : ColorManager(manager) {}

TOPLSoftmask::~TOPLSoftmask() = default;

// Every field is reset first, so reloading drops the earlier mask's values, and a null dictionary
// leaves an alpha mask with no backdrop and no transfer.
void TOPLSoftmask::Load(TPDFDictionary* sMask) {
  Source = sMask;
  MaskType = 0;
  Backdrop.clear();
  Transfer.reset();
  if (sMask == nullptr) return;
  TPDFObject* s = sMask->FindValue("S", false);
  // A missing S, or any name other than Luminosity, keeps the alpha type (0).
  if (s != nullptr && s->KindTag() == 'N') {
    const std::string& name = static_cast<TPDFName*>(s)->Value();
    if (name == "Luminosity") MaskType = 1;
  }
  if (MaskType == 1) {
    TPDFObject* bc = ResolvePDFReference(sMask->FindValue("BC", false), OnFindObject);
    if (bc != nullptr && bc->KindTag() == 'A') {
      auto* array = static_cast<TPDFArray*>(bc);
      // The backdrop takes the array's length, and items that are not numbers stay 0; for example
      // [0.2 /X 1] gives 0.2, 0, 1.
      Backdrop.assign(static_cast<size_t>(array->Count()), 0.0);
      for (int32_t i = 0; i < array->Count(); ++i) {
        TPDFObject* item = ResolvePDFReference(array->ItemAt(i), OnFindObject);
        if (item != nullptr && item->KindTag() == 'n') Backdrop[static_cast<size_t>(i)] = static_cast<TPDFNumeric*>(item)->Value();
      }
    }
  }
  TPDFObject* tr = ResolvePDFReference(sMask->FindValue("TR", false), OnFindObject);
  if (tr != nullptr && (tr->KindTag() == 'D' || tr->KindTag() == 'S')) {
    Transfer = CreatePDFFunction(tr, OnFindObject);
    // A function that does not map one input to one output is dropped, so ApplyTransfer falls back
    // to values[0].
    if (Transfer != nullptr && (Transfer->InputCount != 1 || Transfer->OutputCount != 1)) Transfer.reset();
  }
}

int32_t TOPLSoftmask::GetBackdropCount() const { return static_cast<int32_t>(Backdrop.size()); }

double TOPLSoftmask::GetBackdropComponent(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= Backdrop.size()) return 0.0;
  return Backdrop[static_cast<size_t>(index)];
}

double TOPLSoftmask::ApplyTransfer(const TPDFDoubleArray& values) {
  if (Transfer == nullptr) return values.empty() ? 0.0 : values[0];
  TPDFDoubleArray out;
  Transfer->Evaluate(values, out);
  return out.empty() ? 0.0 : out[0];
}
