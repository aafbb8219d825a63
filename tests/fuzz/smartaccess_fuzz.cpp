// The fast reader on hostile files: the input is the whole file. Every
// object the cross-reference data names is fetched, through the cache and
// into a store of the caller's, and the form's field tree is read.
#include <cstdint>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryForm.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TSmartPDFReader reader(&stream);
  if (reader.OpenError != 0) return 0;
  if (TPDFDictionary* root = reader.TrailerDictionary("Root")) {
    TPDFObject* acroForm = root->FindValue("AcroForm", false);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(acroForm)) acroForm = reader.GetObject(ref->RefObjectNumber());
    if (auto* formDictionary = dynamic_cast<TPDFDictionary*>(acroForm)) {
      TPDFForm form;
      form.OnFindObject = [&](TPDFIndRef* ref) { return reader.GetObject(ref->RefObjectNumber()); };
      form.Load(formDictionary);
      for (auto& field : form.Fields) field->Kind();
    }
  }
  reader.TrailerReference("Info");
  TPDFStructure store;
  const int32_t highest = reader.HighestObjectNumber();
  for (int32_t n = 1; n <= highest && n <= 2000; ++n) {
    reader.GetObject(n);
    reader.LoadObject(n, &store);
  }
  return 0;
}
