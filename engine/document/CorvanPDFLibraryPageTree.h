// The page tree of one document: finds page n (repairing broken entries on
// the way), measures a page's MediaBox, keeps one page selected and prepares
// it for new content, and holds what works on the selected page: the content
// painter, the annotation list and the two font collections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFIndRef;
class TPDFPainter;
class TPDFAnnots;
class TPDFFont;
class TPDFFontCollection;
class TPDFTextFunnel;
class TStream;
class TOPLPrinter;
class TOPLOCGStateList;
class TOPLOCGStateList;
class TPDFRenderer;
struct TGDIPlusSettings;

// Pages nodes nest at most this deep in a lookup; a deeper node is not
// searched. A /Parent chain is followed for at most this many steps.
constexpr int32_t PDFMaxPageTreeDepth = 256;
// Broken Kids entries replaced by blank pages over the tree's life; beyond
// this, broken entries are passed over like items that are no reference.
constexpr int32_t PDFMaxRepairedPages = 1000;
// A last content stream written by this engine keeps receiving new content
// while its stored data stays at or below this size.
constexpr int64_t PDFMaxReusedContentSize = 500000;

// The 1-based number of a page in its document, 0 when it has none.
using TPDFPageNumberEvent = std::function<int32_t(TPDFDictionary* page)>;

class TPDFPageTree {
public:
  // With a root, selects page 1; without, no page and no store.
  // objectCount, when known (not negative), is the number of objects of the
  // file: a /Count above it cannot be true and is replaced by the number of
  // pages the tree actually holds.
  explicit TPDFPageTree(TPDFDictionary* pagesRoot, TPDFPageNumberEvent pageNumberOf = nullptr,
                        int64_t objectCount = -1);
  virtual ~TPDFPageTree();
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  TPDFStructure* Store() const { return store_; }
  TPDFDictionary* PagesRoot() const { return pagesRoot_; }
  // Reads an object without the document keeping it (the document sets it;
  // TPDFRenderer::OnReadUncached); every renderer of the tree gets it.
  std::function<TPDFObject*(TPDFObject* Ref, TPDFStructure& Into)> OnReadUncached;
  // Set by the document: its count of object loads so far; drops an object
  // the tree made for a selection that is undone (its number goes back);
  // and takes a page whose selection was undone when the selection moved
  // on, with the count of loads before it was selected, to let go of what
  // it read for it.
  std::function<uint64_t()> OnLoadCount;
  std::function<void(TPDFObject* Obj)> OnDropObject;
  std::function<void(TPDFDictionary* Page, uint64_t Since)> OnPageLeft;
  // The document's interactive form dictionary (TPDFRenderer::OnFormDictionary);
  // every renderer of the tree gets it.
  std::function<TPDFDictionary*()> OnFormDictionary;
  // Set by the document: the on and off states of its optional content
  // for viewing, which the page's text follows as its drawing does.
  std::function<void(TOPLOCGStateList&)> OnViewOCGStates;
  int32_t SelectedPageNumber() const { return selectedPageNumber_; }
  TPDFDictionary* SelectedPage() const { return selectedPage_; }
  bool Prepared() const { return prepared_; }
  const std::vector<TPDFStream*>& ContentStreams() const { return contentStreams_; }
  int32_t PainterStreamIndex() const { return painterStreamIndex_; }
  double DefaultPageWidth() const { return defaultWidth_; }
  double DefaultPageHeight() const { return defaultHeight_; }
  TPDFPainter* Painter() const { return painter_.get(); }
  TPDFAnnots* Annots() const { return annots_.get(); }
  // The fonts every renderer of export and printing draws with, and those
  // of page text; both load font programs and installed fonts.
  TPDFFontCollection& RenderingFonts() const { return *renderingFonts_; }
  TPDFFontCollection& ExtractionFonts() const { return *extractionFonts_; }
  const TPDFPageNumberEvent& PageNumberOf() const { return pageNumberOf_; }

  // The root's Count (0 without a root or when negative); a Count beyond 32
  // bits or beyond the file's objects is replaced by the pages present.
  int32_t PageCount();
  // Page n (1-based) or nullptr.
  TPDFDictionary* PageByNumber(int32_t n);
  // Page n as the last lookup found it, without looking it up; nullptr when
  // it was not looked up.
  TPDFDictionary* CachedPage(int32_t n) const;
  // Forgets every lookup that found page (the document lets go of it).
  void ForgetPage(const TPDFDictionary* page);
  // The objects whose memory the document's store holds, and those the
  // renderer of exported pictures holds in a store of its own.
  size_t HeldObjectCount() const;
  // MediaBox size of the selected page in points.
  double PageWidth();
  double PageHeight();
  // Selects page n (out of range: the selected page again) and prepares it
  // for new content: the painter writes after the content of the page's
  // last stream of this engine, or into a new one that follows the earlier
  // content enclosed in q ... Q.
  void SelectPage(int32_t n);
  // The selected page's resources, created when missing; nullptr without a
  // selected page.
  TPDFDictionary* PageResources();
  // Lists the font in the selected page's /Font resources.
  void AddFontResource(TPDFFont* font);
  // The painter's write-back hook: its content becomes the data of the
  // content stream at the painter stream index.
  void WritePainterContent();
  // Decoded data of the content stream at the painter stream index.
  std::string ContentStreamText();

  // The text of the selected page by text-extraction type (0 to 8; others
  // run the simple extractor like 0 and 2). Types 3 to 8 render into funnel,
  // or, when it is null, into a funnel of default settings that knows the
  // page's size. Exceptions of rendering or extraction pass.
  void PageText(int32_t type, TPDFTextFunnel* funnel, std::u16string& text);

  // Page output; see CorvanPDFLibraryPageExport.h for the format codes.
  // Each returns 1, or 0 for a format code it does not know (nothing is
  // rendered or written then). Exceptions of rendering, of the writers and
  // of file creation pass.
  int32_t ExportPageToStream(int32_t page, int32_t format, const TOPLOCGStateList& ocgStates, int32_t pageBox,
                             TStream& stream, const TGDIPlusSettings& settings, int32_t jpegQuality, double dpi);
  // False when the page ExportPageToStream drew last had content that
  // could not be drawn (see TPDFRenderer::ContentIncomplete), or content
  // missing from the file.
  bool LastPageDrawnWhole() const { return lastPageDrawnWhole_; }
  // Pages first..last into one file each (nothing when first > last).
  int32_t ExportPagesToFiles(int32_t first, int32_t last, const TOPLOCGStateList& ocgStates,
                             int32_t transparentColor, bool useTransparentColor, const TGDIPlusSettings& settings,
                             const std::u16string& fileTemplate, int32_t jpegQuality, int32_t format, double dpi);
  // Prints pages first..last on a job the caller has begun and will end;
  // 0 when no page of the range lies in the document.
  int32_t PrintPageRange(TOPLPrinter& printer, int32_t first, int32_t last, const TOPLOCGStateList& ocgStates,
                         const TGDIPlusSettings& settings, uint8_t options);
  // Prints every page of a range text such as "1-3,7"; pages outside the
  // document are skipped, and 0 tells that none was left.
  int32_t PrintPages(TOPLPrinter& printer, const std::string& range, const TOPLOCGStateList& ocgStates,
                     const TGDIPlusSettings& settings, uint8_t options);

  // Left by the latest lookup.
  TPDFObject* LastPageRef() const { return lastRef_; }
  int32_t LastObjectNumber() const { return lastObjectNumber_; }
  int32_t LastGeneration() const { return lastGeneration_; }
  TPDFArray* LastKids() const { return lastKids_; }
  TPDFDictionary* LastHolder() const { return lastHolder_; }

private:
  struct TSearch;
  TPDFDictionary* SearchKids(TPDFArray* kids, TPDFDictionary* holder, int32_t n, TSearch& search);
  void Remember(TPDFObject* item, TPDFArray* kids);
  TPDFDictionary* RepairedPage(TPDFArray* kids, int32_t index, TPDFDictionary* holder);
  void MeasurePage();
  // The leaf pages reachable from the root, each node counted once.
  int32_t CountPresentPages();
  TPDFIndRef* MakeIndirect(TPDFObject* obj);
  TPDFStream* NewContentStream(bool marked);
  // The selected page's content streams from its /Contents array; items
  // that are no stream are replaced by one new empty stream.
  void CollectContentStreams(TPDFArray& array);
  // The content painter starts over on the last content stream.
  void LoadPainter();
  // A new /Contents array of the page: a stream saving the graphics state,
  // then the references of contents.
  TPDFArray* WrapContents(TPDFArray* contents);
  // The nearest /Resources of node's /Parent chain, or nullptr.
  TPDFObject* InheritedResources(TPDFDictionary* node);
  // Selecting a page prepares it for writing: a new content stream, the
  // contents made an array, the current font entered in its resources.
  // What that did to a page nothing had changed is noted, so that a page
  // only looked at is left as it was when the selection moves on.
  struct TFontEntries {
    TPDFDictionary* Fonts = nullptr;
    bool OwnChanged = false;
    std::vector<std::string> Names;
    std::string Text;  // the dictionary as written after the last entry
  };
  struct TPreparation {
    bool Active = false;
    TPDFDictionary* Page = nullptr;
    uint64_t Since = 0;
    // The /Contents it had: none, a reference, or an array of references.
    enum class TContents { Unchanged, Absent, Reference, Array } Contents = TContents::Unchanged;
    std::vector<std::pair<int32_t, int32_t>> References;
    // The streams made for it, in the order made, with their data then.
    std::vector<std::pair<TPDFStream*, std::string>> Made;
    // The stream the painter writes to and its data when prepared.
    TPDFStream* Painted = nullptr;
    std::string PaintedData;
    std::vector<TFontEntries> Fonts;
    std::string PageText;  // the page as written once prepared
  };
  // Puts the selected page back as it was before it was selected when
  // nothing was written on it or changed in it since; returns whether it
  // did.
  bool UndoPreparation();

  TPDFStructure* store_ = nullptr;
  TPDFDictionary* pagesRoot_ = nullptr;
  TPDFPageNumberEvent pageNumberOf_;
  int32_t selectedPageNumber_ = 0;
  TPDFDictionary* selectedPage_ = nullptr;
  // Page n at n - 1, only for pages found; trimmed to the count whenever it
  // is read, so a hostile count costs nothing until pages are looked up.
  std::unordered_map<int32_t, TPDFDictionary*> pageCache_;
  int32_t cachedCount_ = -1;
  int64_t objectCount_ = -1;
  // The Count value last recounted and the pages found for it.
  double recountedValue_ = -1;
  int32_t recountedPages_ = 0;
  TPDFObject* lastRef_ = nullptr;
  int32_t lastObjectNumber_ = 0;
  int32_t lastGeneration_ = 0;
  TPDFArray* lastKids_ = nullptr;
  TPDFDictionary* lastHolder_ = nullptr;
  // Blank pages put in place of broken Kids entries: they stand in for a
  // missing page but are never counted as one.
  std::unordered_set<const TPDFDictionary*> repairedPages_;
  std::vector<TPDFStream*> contentStreams_;
  int32_t painterStreamIndex_ = 0;
  bool prepared_ = false;
  TPreparation preparation_;
  double cachedWidth_ = 0, cachedHeight_ = 0;
  bool widthValid_ = false, heightValid_ = false;
  double defaultWidth_ = 612, defaultHeight_ = 792;
  std::unique_ptr<TPDFPainter> painter_;
  std::unique_ptr<TPDFAnnots> annots_;
  std::unique_ptr<TPDFFontCollection> renderingFonts_;
  std::unique_ptr<TPDFFontCollection> extractionFonts_;
  // The renderer of the pictures exported one page at a time, kept from one
  // page to the next with the states it was last given: what it learns
  // (glyph masks, its page bitmap) serves the following pages.
  std::unique_ptr<TPDFRenderer> pictureRenderer_;
  std::unique_ptr<TOPLOCGStateList> pictureStates_;
  bool lastPageDrawnWhole_ = true;
  // Pages whose content array named content the file does not hold when
  // they were made ready for drawing (the items now name an empty stream).
  std::unordered_set<int32_t> pagesMissingContent_;
};
