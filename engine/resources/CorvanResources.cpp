#include "CorvanResources.h"

#include <cstdint>
#include <string_view>

#include "CorvanPDFLibraryFlate.h"
#include "Rtl.h"

std::string LoadCorvanResource(const TCorvanResource& Resource) {
  constexpr size_t kHeader = 8;
  if (Resource.Begin == nullptr || Resource.End < Resource.Begin ||
      static_cast<size_t>(Resource.End - Resource.Begin) < kHeader)
    throw EConvertError("Embedded resource is damaged");
  uint64_t rawSize = 0;
  for (size_t i = 0; i < kHeader; ++i) rawSize |= static_cast<uint64_t>(Resource.Begin[i]) << (8 * i);
  if (rawSize >= DecodeOutputLimit()) throw EConvertError("Embedded resource is damaged");
  // Inflated where it lies, into room of the size the header gives; one byte
  // of headroom shows a blob that inflates to more than it should.
  const std::string_view compressed(reinterpret_cast<const char*>(Resource.Begin + kHeader),
                                    static_cast<size_t>(Resource.End - Resource.Begin) - kHeader);
  std::string raw =
      DecodeFlateString(compressed, static_cast<size_t>(rawSize) + 1, static_cast<size_t>(rawSize));
  if (raw.size() != rawSize) throw EConvertError("Embedded resource is damaged");
  return raw;
}
