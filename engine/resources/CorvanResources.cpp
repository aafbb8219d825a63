#include "CorvanResources.h"

#include <cstdint>
#include <string_view>

#include "CorvanPDFLibraryFlate.h"
#include "Rtl.h"

std::string_view CorvanResourceView(const TCorvanResource& Resource, std::string& Inflated) {
  constexpr size_t kHeader = 8;
  if (Resource.Begin == nullptr || Resource.End < Resource.Begin ||
      static_cast<size_t>(Resource.End - Resource.Begin) < kHeader)
    throw EConvertError("Embedded resource is damaged");
  uint64_t rawSize = 0;
  for (size_t i = 0; i < kHeader; ++i) rawSize |= static_cast<uint64_t>(Resource.Begin[i]) << (8 * i);
  const std::string_view body(reinterpret_cast<const char*>(Resource.Begin + kHeader),
                              static_cast<size_t>(Resource.End - Resource.Begin) - kHeader);
  if (rawSize & kStoredResource) {
    // Stored as it is: the bytes are exactly those the header counts.
    if (body.size() != (rawSize & ~kStoredResource)) throw EConvertError("Embedded resource is damaged");
    return body;
  }
  if (rawSize >= DecodeOutputLimit()) throw EConvertError("Embedded resource is damaged");
  // Inflated where it lies, into room of the size the header gives; one byte
  // of headroom shows a blob that inflates to more than it should.
  Inflated = DecodeFlateString(body, static_cast<size_t>(rawSize) + 1, static_cast<size_t>(rawSize));
  if (Inflated.size() != rawSize) throw EConvertError("Embedded resource is damaged");
  return Inflated;
}

std::string LoadCorvanResource(const TCorvanResource& Resource) {
  std::string inflated;
  const std::string_view bytes = CorvanResourceView(Resource, inflated);
  if (bytes.data() == inflated.data()) return inflated;
  return std::string(bytes);
}
