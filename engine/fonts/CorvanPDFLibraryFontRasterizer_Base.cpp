// The abstract glyph rasterizer: hooks and object resolution shared by every
// font kind.
#include "CorvanPDFLibraryFontRasterizer.h"

#include "CorvanPDFLibraryStructure.h"

TPDFFontRasterizer::~TPDFFontRasterizer() = default;

void TPDFFontRasterizer::AttachCanvas(TPDFGenericCanvas* Canvas) { (void)Canvas; }

TPDFObject* TPDFFontRasterizer::ResolveObject(TPDFObject* Obj) {
  if (OnFindObject) return OnFindObject(Obj);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(Obj)) return ref->Resolve();
  return Obj;
}
