#pragma once
// Resources generated at build time from Debian data files (see tools/) and
// linked into the engine as blobs: the inflated size as 8 bytes, least
// significant first, then the zlib stream; or, for a resource stored as it
// is, the size with its top bit set (kStoredResource), then the bytes.
//
// A unit that uses a resource declares it by name and loads it once:
//   CORVAN_RESOURCE(GlyphList);
//   static const std::string text = LoadCorvanResource(CorvanResource_GlyphList);

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The top bit of a blob's size: the bytes follow as they are.
constexpr uint64_t kStoredResource = uint64_t{1} << 63;

struct TCorvanResource {
  const unsigned char* Begin;  // the blob, in read-only data
  const unsigned char* End;
};

#define CORVAN_RESOURCE(Name) extern const TCorvanResource CorvanResource_##Name

// Defines CorvanResource_Name over the blob file at Path (a string literal
// naming it absolutely), which the assembler copies into read-only data; the
// build's one generated unit (CorvanResourceBlobs.cpp) holds these.
#define CORVAN_RESOURCE_BLOB(Name, Path)                                                          \
  __asm__(".section .rodata\n"                                                                    \
          ".balign 16\n"                                                                          \
          ".globl corvan_blob_" #Name "\n"                                                        \
          ".hidden corvan_blob_" #Name "\n"                                                       \
          ".type corvan_blob_" #Name ", @object\n"                                                \
          "corvan_blob_" #Name ":\n"                                                              \
          ".incbin \"" Path "\"\n"                                                                \
          ".globl corvan_blob_end_" #Name "\n"                                                    \
          ".hidden corvan_blob_end_" #Name "\n"                                                   \
          "corvan_blob_end_" #Name ":\n"                                                          \
          ".size corvan_blob_" #Name ", corvan_blob_end_" #Name " - corvan_blob_" #Name "\n"      \
          ".previous\n");                                                                         \
  extern "C" __attribute__((visibility("hidden"))) const unsigned char corvan_blob_##Name[];     \
  extern "C" __attribute__((visibility("hidden"))) const unsigned char corvan_blob_end_##Name[]; \
  extern const TCorvanResource CorvanResource_##Name = {corvan_blob_##Name, corvan_blob_end_##Name}

// The bytes of a resource, inflated unless stored. Raises EConvertError
// when the blob is shorter than its header or does not hold or inflate to
// exactly the size the header gives (a broken build).
std::string LoadCorvanResource(const TCorvanResource& Resource);
// The same bytes without a copy: a stored resource's own, in read-only data
// for the life of the program; an inflated one's, kept in Inflated.
std::string_view CorvanResourceView(const TCorvanResource& Resource, std::string& Inflated);
