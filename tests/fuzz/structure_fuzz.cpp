// Object syntax: parse anything, write what was read, read that again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TPDFStructure store;
  int64_t position = 1;
  int64_t consumed = 0;
  // Read object after object, as the callers that walk a text do.
  for (int count = 0; count < 64 && position <= static_cast<int64_t>(text.size()); ++count) {
    TPDFObject* obj = store.ParseObject(text, consumed, position);
    position += consumed > 0 ? consumed : 1;
    std::string written;
    try {
      obj->WriteToString(written);
    } catch (const Exception&) {
      continue;  // only objects built by code can fail to write
    }
    // A blank after the text: an empty name "/" needs a character after it.
    std::string again;
    store.ParseText(written + " ")->WriteToString(again);
    if (again != written) __builtin_trap();
    obj->IsChanged();
    try {
      obj->OffsetObjectNumbers(1);
    } catch (const EIntOverflow&) {
    }
    obj->Release();
    // The freed objects go back at once; nothing above holds them.
    store.ReleaseFreed();
  }
  TPDFStructure::DecodeLiteralString(text);
  return 0;
}
