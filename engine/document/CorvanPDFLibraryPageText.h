// The text of a page by text-extraction type: types 0 to 2 through the
// simple extractor over the page's joined content streams, types 3 to 8 by
// rendering the page into a text funnel and reading one of its outputs. Also
// the settings record a document and the engine interface copy into the
// funnel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFStructure;
class TPDFFontCollection;
class TPDFTextFunnel;
class TOPLOCGStateList;

// Flags are bytes, 0 false and 1 true. The area is in points of page space
// (y up; Top is the upper edge).
struct TPDFTextExtractionSettings {
  double GapFactor = 0.7;
  uint8_t JoinAnyFont = 0;
  uint8_t JoinAnyColour = 0;
  uint8_t JoinAnyMatrix = 0;
  uint8_t ReadingOrder = 0;
  uint8_t CutAtDoubleBlank = 0;
  uint8_t TrimCharsToArea = 0;
  uint8_t LastBlockOnly = 0;
  uint8_t SkipRotated = 0;
  uint8_t TrimBlanks = 0;
  uint8_t KeepControlChars = 0;
  uint8_t DropUnderscoreRuns = 0;
  uint8_t CaptureAreaOn = 0;
  double AreaLeft = 0, AreaTop = 0, AreaWidth = 0, AreaHeight = 0;
  uint8_t ColourAsCMYK = 0;
  uint8_t OmitDescent = 0;
  uint8_t DropOverlaps = 0;
  uint8_t DropOnlyDuplicates = 0;
  double GridCellWidth = 5.0;
  double GridCellHeight = 8.0;
};

// The lowest and highest text-extraction types.
constexpr int32_t PDFTextTypeFirst = 0, PDFTextTypeLast = 8;

// Copies Settings into Funnel field by field, then what Type forces: type 7
// joins any font, colour and matrix and omits descents; types 7 and 8 (the
// texts read as lines) join the pieces that continue a line across runs;
// types 4 and 6 keep
// words apart; types 5 and 6 list character widths. The capture area is set
// when the record's area flag is on. The drop-underscore-runs flag is copied
// only with CopyDropUnderscore.
void ApplyTextExtractionSettings(TPDFTextFunnel& Funnel, const TPDFTextExtractionSettings& Settings, int32_t Type,
                                 bool CopyDropUnderscore);

// What rendering a page for its text needs from its document.
struct TPDFPageTextSource {
  TPDFDictionary* Page = nullptr;
  // The resources the simple extractor works with; when null, the page's
  // own or the nearest ancestor's.
  TPDFDictionary* Resources = nullptr;
  // The content the simple extractor reads; when null, the page's content
  // streams joined.
  const std::string* Content = nullptr;
  TPDFFontCollection* Fonts = nullptr;
  // Resolves a reference (any other object passes through).
  std::function<TPDFObject*(TPDFObject*)> OnFindObject;
  // Decrypts and re-encrypts a stream around reading its data.
  std::function<void(TPDFStream*, TPDFObject*)> OnDecryptStream;
  std::function<void(TPDFStream*, TPDFObject*)> OnEncryptStream;
  // Reads an object without the document keeping it (TPDFRenderer::OnReadUncached).
  std::function<TPDFObject*(TPDFObject* Ref, TPDFStructure& Into)> OnReadUncached;
  // The document's interactive form, whose values stand in fields without
  // an appearance (TPDFRenderer::OnFormDictionary).
  std::function<TPDFDictionary*()> OnFormDictionary;
  // The on and off states of the document's optional content: what they
  // hide is left out of the text as it is of the drawing. None: all shown.
  const TOPLOCGStateList* OCGStates = nullptr;
};

// The page's content streams decoded and joined in /Contents order, each
// preceded by one blank.
std::string JoinedPageContent(const TPDFPageTextSource& Source);

// The text of the page for Type. Types below 3 and above 8 run the simple
// extractor (type 1 as type 0, or as type 2 when OneAsTwo); types 3 to 8
// render the page into Funnel or, when it is null, into the renderer's own
// funnel. Exceptions from rendering or extraction pass to the caller.
void PageTextByType(const TPDFPageTextSource& Source, int32_t Type, TPDFTextFunnel* Funnel, std::u16string& Text,
                    bool OneAsTwo = false);
