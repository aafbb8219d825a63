#include "CorvanResources.h"

#include "CorvanPDFLibraryFlate.h"
#include "Rtl.h"

std::string LoadCorvanResource(const TCorvanResource& Resource) {
  std::string compressed(reinterpret_cast<const char*>(Resource.Data), Resource.Size);
  // One byte of headroom shows a blob that inflates to more than it should.
  std::string raw = DecodeFlateString(compressed, Resource.RawSize + 1);
  if (raw.size() != Resource.RawSize)
    throw EConvertError("Embedded resource is damaged");
  return raw;
}
