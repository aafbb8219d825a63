// Native outline buffers from untrusted bytes, walked into contours.
#include <cstdint>

#include "CorvanPDFLibraryTTFVector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTTFToVectorConverter converter;
  converter.AddNativeOutline(data, size);
  if (converter.Contours->ContourStarts.size() != converter.Contours->ContourSegments.size()) __builtin_trap();
  return 0;
}
