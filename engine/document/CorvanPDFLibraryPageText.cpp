// The text of a page by text-extraction type.
#include "CorvanPDFLibraryPageText.h"

#include <memory>
#include <unordered_set>

#include "CorvanPDFLibraryExtractor.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTextFunnel.h"

namespace {

// Only an indirect reference (kind 'I') is resolved, through OnFindObject when it is set and
// otherwise through the reference itself; null and every other object come back unchanged.
TPDFObject* Resolve(const TPDFPageTextSource& Source, TPDFObject* Obj) {
  if (Obj == nullptr || Obj->KindTag() != 'I') return Obj;
  if (Source.OnFindObject) return Source.OnFindObject(Obj);
  return static_cast<TPDFIndRef*>(Obj)->Resolve();
}

// The page's /Resources, inherited through /Parent when the page has none.
TPDFObject* PageResourcesOf(const TPDFPageTextSource& Source) {
  // The visited set ends the walk with null when /Parent links form a loop; the depth limit bounds
  // a long chain.
  std::unordered_set<const TPDFDictionary*> visited;
  TPDFDictionary* node = Source.Page;
  for (int32_t depth = 0; node != nullptr && depth < kRendererMaxParentDepth; ++depth) {
    if (!visited.insert(node).second) return nullptr;
    if (TPDFObject* value = node->FindValue("Resources", false)) return Resolve(Source, value);
    TPDFObject* parent = Resolve(Source, node->FindValue("Parent", false));
    // A /Parent that does not resolve to a dictionary ends the walk, giving null.
    node = parent != nullptr && parent->KindTag() == 'D' ? static_cast<TPDFDictionary*>(parent) : nullptr;
  }
  return nullptr;
}

}  // namespace

void ApplyTextExtractionSettings(TPDFTextFunnel& Funnel, const TPDFTextExtractionSettings& Settings, int32_t Type,
                                 bool CopyDropUnderscore) {
  const TPDFTextExtractionSettings& s = Settings;
  Funnel.GapFactor = s.GapFactor;
  Funnel.JoinAnyFont = s.JoinAnyFont != 0;
  Funnel.JoinAnyColour = s.JoinAnyColour != 0;
  Funnel.JoinAnyMatrix = s.JoinAnyMatrix != 0;
  Funnel.ReadingOrder = s.ReadingOrder != 0;
  Funnel.CutAtDoubleBlank = s.CutAtDoubleBlank != 0;
  Funnel.TrimCharsToArea = s.TrimCharsToArea != 0;
  Funnel.LastBlockOnly = s.LastBlockOnly != 0;
  Funnel.SkipRotated = s.SkipRotated != 0;
  Funnel.TrimBlanks = s.TrimBlanks != 0;
  Funnel.KeepControlChars = s.KeepControlChars != 0;
  if (CopyDropUnderscore) Funnel.DropUnderscoreRuns = s.DropUnderscoreRuns != 0;
  Funnel.ColourAsCMYK = s.ColourAsCMYK != 0;
  Funnel.OmitDescent = s.OmitDescent != 0;
  Funnel.DropOverlaps = s.DropOverlaps != 0;
  Funnel.DropOnlyDuplicates = s.DropOnlyDuplicates != 0;
  Funnel.GridCellWidth = s.GridCellWidth;
  Funnel.GridCellHeight = s.GridCellHeight;
  // The forced values are set after the copy, so they override the record: with JoinAnyFont 0 in
  // Settings, type 7 still joins any font.
  if (Type == 7) Funnel.JoinAnyFont = Funnel.JoinAnyColour = Funnel.JoinAnyMatrix = Funnel.OmitDescent = true;
  // The texts read as lines keep a line's words whole across changes of
  // font, colour and size; the listings keep one entry per run.
  // They take whole words from a capture area; the listings keep the
  // characters of their pieces that lie in it.
  if (Type == 7 || Type == 8) Funnel.JoinAcrossRuns = Funnel.WholeWordsInArea = true;
  // When the flag is off, the funnel's area is left as it was.
  if (s.CaptureAreaOn != 0) Funnel.SetArea(s.AreaLeft, s.AreaTop, s.AreaWidth, s.AreaHeight);
  // Type 6 meets both of these tests, so it gets separate words and character widths.
  if (Type == 4 || Type == 6) Funnel.KeepWordsApart = true;
  if (Type == 5 || Type == 6) Funnel.ListCharWidths = true;
}

std::string JoinedPageContent(const TPDFPageTextSource& Source) {
  std::string joined;
  if (Source.Page == nullptr) return joined;
  auto append = [&](TPDFObject* item) {
    // Only an item that is itself a reference is kept, because the decrypt and encrypt hooks take
    // that reference. A stream given directly is decoded without the hooks.
    TPDFObject* ref = item != nullptr && item->KindTag() == 'I' ? item : nullptr;
    TPDFObject* obj = Resolve(Source, item);
    // Items that are not streams, such as null or a reference that does not resolve, add nothing,
    // not even the separating blank.
    if (obj == nullptr || obj->KindTag() != 'S') return;
    auto* stream = static_cast<TPDFStream*>(obj);
    if (ref != nullptr && Source.OnDecryptStream) Source.OnDecryptStream(stream, ref);
    std::string data;
    try {
      stream->Decode(data);
    } catch (...) {
      // The stream is re-encrypted before the exception passes on, so it is left in its stored
      // state whether decoding succeeds or fails.
      if (ref != nullptr && Source.OnEncryptStream) Source.OnEncryptStream(stream, ref);
      throw;
    }
    if (ref != nullptr && Source.OnEncryptStream) Source.OnEncryptStream(stream, ref);
    // The blank keeps the last token of one stream apart from the first of the next: streams "BT"
    // and "ET" join as " BT ET".
    joined += ' ';
    joined += data;
  };
  TPDFObject* contents = Source.Page->FindValue("Contents", false);
  TPDFObject* resolved = Resolve(Source, contents);
  // The array is resolved if it is a reference, but each item goes to append as it stands, so the
  // items' own references drive decryption.
  if (resolved != nullptr && resolved->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(resolved);
    for (int32_t i = 0; i < array->Count(); ++i) append(array->ItemAt(i));
  } else {
    // The unresolved value is passed, so a referenced stream still gets the decrypt hooks.
    append(contents);
  }
  return joined;
}

void PageTextByType(const TPDFPageTextSource& Source, int32_t Type, TPDFTextFunnel* Funnel, std::u16string& Text,
                    bool OneAsTwo) {
  Text.clear();
  // Negative types and types above 8 also take this path.
  if (Type < 3 || Type > 8) {
    // Type 1 becomes mode 2 or mode 0. Any other type passes its own number: type 9 runs as mode
    // 9.
    const int32_t mode = Type == 1 ? (OneAsTwo ? 2 : 0) : Type;
    // The streams are joined only when the caller supplied no content.
    const std::string joined = Source.Content != nullptr ? std::string() : JoinedPageContent(Source);
    const std::string& content = Source.Content != nullptr ? *Source.Content : joined;
    TPDFExtractor extractor(Source.Resources != nullptr ? Source.Resources : PageResourcesOf(Source), Source.Fonts);
    extractor.OnFindObject = Source.OnFindObject;
    extractor.ExtractText(content, mode, Text);
    return;
  }
  auto renderer = std::make_unique<TPDFRenderer>(Source.Fonts);
  renderer->OnFindObject = Source.OnFindObject;
  renderer->OnDecryptStream = Source.OnDecryptStream;
  renderer->OnEncryptStream = Source.OnEncryptStream;
  renderer->OnReadUncached = Source.OnReadUncached;
  renderer->OnFormDictionary = Source.OnFormDictionary;
  renderer->OCGStates = Source.OCGStates;
  renderer->OutputKind = 5;
  renderer->PageDictionary = Source.Page;
  if (Funnel != nullptr) renderer->UseTextFunnel(Funnel);
  renderer->RenderPage();
  // This is Funnel when one was given, and the renderer's own funnel otherwise.
  TPDFTextFunnel& funnel = *renderer->TextFunnel;
  // Types 3 to 6 read the listing. Type 7 links blocks into lines before taking the layout text.
  // Type 8 takes the plain text.
  if (Type <= 6) {
    funnel.GetTextListing(Text);
  } else if (Type == 7) {
    funnel.LinkBlocksIntoLines();
    funnel.GetLayoutText(Text);
  } else {
    funnel.GetPlainText(Text);
  }
}

void TPDFPageTree::PageText(int32_t type, TPDFTextFunnel* funnel, std::u16string& text) {
  text.clear();
  // With no selected page, the text stays empty.
  if (selectedPage_ == nullptr) return;
  TPDFPageTextSource source;
  source.Page = selectedPage_;
  source.Fonts = extractionFonts_.get();
  source.OnFindObject = extractionFonts_->OnFindObject;
  source.OnReadUncached = OnReadUncached;
  source.OnFormDictionary = OnFormDictionary;
  const bool rendered = type >= 3 && type <= 8;
  // Only the simple extractor takes these resources. The rendered types find theirs from the page
  // dictionary.
  if (!rendered) source.Resources = PageResources();
  TOPLOCGStateList states;
  if (rendered && OnViewOCGStates) {
    OnViewOCGStates(states);
    // The states are local, so the pointer is valid only for the call to PageTextByType below.
    source.OCGStates = &states;
  }
  // The renderer's own funnel would not know the page's size, which the
  // layout text and the boxes of the listing are measured by.
  std::unique_ptr<TPDFTextFunnel> ownFunnel;
  // A caller's funnel is used as it stands, with its own settings and page size. The funnel made
  // here gets default settings, with the drop-underscore flag copied.
  if (rendered && funnel == nullptr) {
    ownFunnel = std::make_unique<TPDFTextFunnel>();
    ApplyTextExtractionSettings(*ownFunnel, TPDFTextExtractionSettings(), type, true);
    ownFunnel->MediaWidth = PageWidth();
    ownFunnel->MediaHeight = PageHeight();
    funnel = ownFunnel.get();
  }
  // OneAsTwo is left at its default, false, so type 1 runs as mode 0 here.
  PageTextByType(source, type, funnel, text);
}
