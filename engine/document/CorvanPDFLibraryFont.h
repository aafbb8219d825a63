// A font this engine writes into a document so that new page content can
// show text with it: one of the fourteen standard Type 1 fonts, its font
// dictionary, a map from Unicode characters to its one-byte codes and the
// widths of those codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPDFStructure;
class TPDFDictionary;
class TPDFIndRef;
class TCorvanPDFLibraryCMap;

using TWidthsArray = std::vector<int32_t>;

// Code -> width of embedded fonts, sorted by code.
class TOrvelPDFWidthLookup {
public:
  std::vector<std::pair<int32_t, int32_t>> Items;
};

class TPDFFont {
public:
  TPDFFont(TPDFStructure* store, std::string resourceName);
  ~TPDFFont();
  TPDFFont(const TPDFFont&) = delete;
  TPDFFont& operator=(const TPDFFont&) = delete;

  // Sets the font up as the standard font of number 1 to 14 (the standard
  // font index + 1) under name. Raises ERangeError for any other number.
  void SetupStandardFont(const std::string& name, int32_t standardFontNumber);
  bool CanShow(char16_t character) const;
  // Keeps the characters the font can show and every U+00A0.
  std::u16string FilterText(const std::u16string& text) const;
  // The codes of the characters; characters without a code are skipped.
  std::string EncodeText(const std::u16string& text) const;
  // Width of the character's code in 1/1000 of the font size, 0 without one.
  int32_t CharWidth(char16_t character) const;
  // Brings embedded font data up to date with the characters used; a
  // standard font has nothing to embed.
  void UpdateFontObjects() {}

  const std::string& ResourceName() const { return resourceName_; }
  const std::string& BaseFont() const { return baseFont_; }
  TPDFIndRef* Reference() const { return reference_; }
  uint8_t Kind() const { return kind_; }
  TPDFDictionary* FontDictionary() const { return fontDictionary_; }
  int32_t FirstCode() const { return firstCode_; }
  int32_t LastCode() const { return lastCode_; }
  const TWidthsArray& Widths() const { return widths_; }
  TCorvanPDFLibraryCMap* EncodingMap() const { return encodingMap_.get(); }

private:
  TPDFStructure* store_;
  std::string resourceName_;
  std::string baseFont_;
  TPDFIndRef* reference_ = nullptr;
  uint8_t kind_ = 0;
  TPDFDictionary* fontDictionary_ = nullptr;
  int32_t firstCode_ = 0;
  int32_t lastCode_ = -1;
  TWidthsArray widths_;
  std::unique_ptr<TCorvanPDFLibraryCMap> encodingMap_;
  std::unique_ptr<TOrvelPDFWidthLookup> widthLookup_;
};
