// The standard rubber-stamp pictures: looked up by name, Draft by default,
// inflated on every request.
#include "CorvanPDFLibraryStampAnnots.h"

#include <array>
#include <string_view>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanResources.h"

CORVAN_RESOURCE(StampDrawings);

namespace {

// The position of each name is its stamp index, shared by StandardStampName, HexTexts and
// GetStampAppearance, so kDraft has to stay equal to the position of "Draft".
constexpr std::array<const char*, kStandardStampCount> kNames = {
    "Approved",     "Experimental", "NotApproved", "AsIs",       "Expired",   "NotForPublicRelease", "Confidential",
    "Final",        "Sold",         "Departmental", "ForComment", "TopSecret", "Draft",               "ForPublicRelease"};

constexpr int32_t kDraft = 12;

// The resource holds one line per stamp: name, tab, hexadecimal text.
const std::array<std::string, kStandardStampCount>& HexTexts() {
  // The table is built once, on the first call. A line with no tab is skipped, and a stamp missing
  // from the resource keeps an empty string. Names must match exactly, including case, and a later
  // line for the same name overwrites an earlier one.
  static const std::array<std::string, kStandardStampCount> texts = [] {
    std::array<std::string, kStandardStampCount> result;
    const std::string all = LoadCorvanResource(CorvanResource_StampDrawings);
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\n', at);
      // A last line with no trailing newline still runs to the end of the resource.
      if (end == std::string::npos) end = all.size();
      const std::string_view line(all.data() + at, end - at);
      const size_t tab = line.find('\t');
      if (tab != std::string_view::npos)
        for (int32_t i = 0; i < kStandardStampCount; ++i)
          if (line.substr(0, tab) == kNames[static_cast<size_t>(i)])
            result[static_cast<size_t>(i)] = std::string(line.substr(tab + 1));
      // Skips the newline. After the last line `at` passes `all.size()`, and the loop stops.
      at = end + 1;
    }
    return result;
  }();
  return texts;
}

}  // namespace

const char* StandardStampName(int32_t Index) {
  return Index >= 0 && Index < kStandardStampCount ? kNames[static_cast<size_t>(Index)] : "";
}

const std::string& StampHexText(int32_t Index) {
  static const std::string empty;
  // An out-of-range index gets a shared static empty string, so the returned reference stays
  // valid.
  return Index >= 0 && Index < kStandardStampCount ? HexTexts()[static_cast<size_t>(Index)] : empty;
}

void GetStampAppearance(const std::string& Name, std::string& Content) {
  Content.clear();
  int32_t index = kDraft;
  for (int32_t i = 0; i < kStandardStampCount; ++i)
    if (Name == kNames[static_cast<size_t>(i)]) {
      index = i;
      break;
    }
  const std::string& hex = StampHexText(index);
  // Each byte comes from two hex digits, so a 6-character text gives 3 bytes and an odd last digit
  // is dropped. Each pair is prefixed with "$" and passed to TextToInteger.
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(TextToInteger("$" + hex.substr(2 * i, 2)));
  // Content was cleared first, so if conversion or inflation throws, the caller's Content is left
  // empty.
  Content = DecodeFlateString(bytes);
}
