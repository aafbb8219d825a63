// The simple text extractor: the text of a page from its content without
// rendering it, following the text operators with a simplified text state.
// Mode 0 gives plain text with blanks and line breaks guessed from the text
// positions, mode 2 one listing line per shown string.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFontRasterizer.h"

class TPDFObject;
class TPDFDictionary;
class TPDFStructure;
class TPDFFontCollection;

class TPDFExtractor {
public:
  // The result stops growing at this many UTF-16 units.
  static constexpr size_t kMaxResultLength = size_t{1} << 25;

  // Resources may be null; Fonts is shared, not owned.
  TPDFExtractor(TPDFObject* Resources, TPDFFontCollection* Fonts);
  ~TPDFExtractor();
  TPDFExtractor(const TPDFExtractor&) = delete;
  TPDFExtractor& operator=(const TPDFExtractor&) = delete;

  // Content: the page's content streams joined.
  void ExtractText(const std::string& Content, int32_t Mode, std::u16string& Text);
  TPDFObject* ResolveObject(TPDFObject* Obj);
  // /Font /ResourceName /BaseFont of the resources, cached per name; empty
  // when any step is missing.
  std::string BaseFontOf(const std::string& ResourceName);
  // /Font /ResourceName when it is an indirect reference, else null.
  TPDFObject* FontRefOf(const std::string& ResourceName);

  TPDFFindObjectEvent OnFindObject;

private:
  struct TWalk;
  void HandleToken(TWalk& W, const std::string& Token);
  void ReadTextArray(TWalk& W);
  void SelectFont(TWalk& W);
  void SkipInlineImage(TWalk& W);
  double ShownTextWidth(const TWalk& W, const std::string& Shown) const;
  // Spaced: a blank between the texts of consecutive codes.
  std::u16string ShownTextToUnicode(const TWalk& W, const std::string& Shown, bool Spaced = false);
  void AppendListing(TWalk& W, double X, double Y, const std::u16string& Unicode);
  void AppendBreaks(TWalk& W, bool EndedWithBreak);

  TPDFFontCollection* fonts_;
  TPDFObject* resources_;
  TPDFStructure* store_;
  TPDFDictionary* fontDict_ = nullptr;
  std::string colorText_ = "#000000";
  std::array<std::string, 256> glyphNames_;
  std::vector<std::string> cacheNames_;
  std::vector<std::string> cacheBaseFonts_;
};
