// Reading PDF object syntax into objects of the store.
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

TPDFObject* TPDFStructure::ParseObject(const std::string&, int64_t& consumed, int64_t) {
  consumed = 0;
  return NewNull();
}

TPDFObject* TPDFStructure::ParseText(const std::string& text) {
  int64_t consumed = 0;
  return ParseObject(text, consumed, 1);
}

std::string TPDFStructure::DecodeLiteralString(std::string_view) { return {}; }

void TPDFNumeric::WriteToString(std::string&) {
  throw EInvalidOperation("Writing numbers is not available yet");
}
