// The fourteen standard rubber-stamp pictures, kept as hexadecimal text of
// zlib-compressed content streams.
#pragma once

#include <cstdint>
#include <string>

// Number of standard stamps and their names, in look-up order.
constexpr int32_t kStandardStampCount = 14;
const char* StandardStampName(int32_t Index);

// The hexadecimal text of the stamp picture at Index (0 .. 13); empty out of
// range.
const std::string& StampHexText(int32_t Index);

// The content stream of the picture for Name (the stamp's /Name without its
// slash); any other name, also one differing only in case, gives Draft.
void GetStampAppearance(const std::string& Name, std::string& Content);
