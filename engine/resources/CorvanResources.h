#pragma once
// Resources generated at build time from Debian data files (see tools/) and
// linked into the engine as zlib-compressed blobs.
//
// A unit that uses a resource declares it by name and inflates it once:
//   CORVAN_RESOURCE(GlyphList);
//   static const std::string text = LoadCorvanResource(CorvanResource_GlyphList);

#include <cstddef>
#include <string>

struct TCorvanResource {
  const unsigned char* Data;  // zlib stream
  std::size_t Size;           // bytes of the zlib stream
  std::size_t RawSize;        // bytes after inflating
};

#define CORVAN_RESOURCE(Name) extern const TCorvanResource CorvanResource_##Name

// The inflated bytes of a resource. Raises EConvertError when the blob does
// not inflate to exactly RawSize bytes (a broken build).
std::string LoadCorvanResource(const TCorvanResource& Resource);
