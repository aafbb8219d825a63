// The page renderer: turns one page dictionary into a bitmap, a metafile, an
// EPS text, printer output or text runs, through the content-stream
// interpreter and its graphics state.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryFunctions.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPatternTiler.h"
#include "CorvanPDFLibraryPigmora_Settings.h"

struct TPDFLayerMask;
class TBitmap;
class TBitmapCanvas;
class TCanvas;
class TMetafile;
class TStream;
class TPDFObject;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;
class TPDFContentFeed;
class TPDFStructure;
class TPDFPigmora;
class TPDFEPSExport;
class TPDFSimpleColorManager;
class TPDFSeparationColorSpace;
class TPDFLabColorSpace;
class TPDFDeviceNColorSpace;
class TPDFIndexedColorSpace;
class TOPLPattern;
struct TAxialStopsCache;
class TOPLPrinter;
class TPDFFontCollectionData;
class TOrvelPDFStringList;
class TPDFFontCollection;
class TPDFTextFunnel;
class TGlyphMaskCache;
class TPDFType3Rasterizer;
class TOPLOCGStateList;
struct TPDFTextColor;
class TPDFImageDecoder;
class TPDFRenderDevice;
class TPDFDrawingDevice;
struct GpRegion;
struct TCoverageMask;
struct GpRect;

// Bounds on what content can make the interpreter hold.
// Operands beyond this many: the oldest half is dropped (operators only
// take from the top, so what lies deep down is never read).
constexpr int32_t kRendererMaxOperands = 100000;
// q nesting beyond this depth is counted but saves nothing; the matching Q
// restore nothing either.
constexpr int32_t kRendererMaxStateDepth = 4096;
// The largest output raster a page may ask for (width x height).
constexpr int64_t kRendererMaxPixels = int64_t{1} << 28;
// Interpretations nested inside one another (forms, patterns, glyph
// procedures, appearances) beyond this depth draw nothing.
constexpr int32_t kRendererMaxNesting = 32;
// /Parent links followed when looking for an inherited page value.
constexpr int32_t kRendererMaxParentDepth = 64;
// Type 3 glyphs interpreted inside other Type 3 glyphs, per outermost glyph;
// beyond this many they draw nothing.
constexpr int32_t kRendererMaxNestedType3Glyphs = 10000;

// One decoded image object in the renderer's image cache.
struct TPDFImageCollection {
  int32_t Generation = 0;
  int32_t ObjectNumber = 0;
  TPDFObject* Reference = nullptr;  // not owned
  // The store that holds the image stream (not owned), a digest of the
  // stream's dictionary and stored bytes, and whether it was kept from an
  // earlier page: such an entry serves only a drawing of the same object
  // with the same content over the same device pixels with the same decoder
  // settings, which would decode it alike. The stream itself is not
  // remembered: a page shown through the engine interface lets go of its
  // pictures' objects, and the next page reads them afresh.
  TPDFStructure* Store = nullptr;
  uint64_t Digest = 0;
  bool FromEarlierPage = false;
  // Decoded within the page's decoding budget: a picture the budget cut
  // short is not kept for other pages.
  bool Whole = true;
  // An earlier page decoded the same picture too (see TPDFRenderer's
  // PicturesLetGo): one decoded at its full size is kept only then.
  bool Recurring = false;
  std::unique_ptr<TPDFImageDecoder> Decoder;
  TPDFImageCollection();
  TPDFImageCollection(TPDFImageCollection&&) noexcept;
  TPDFImageCollection& operator=(TPDFImageCollection&&) noexcept;
  ~TPDFImageCollection();
};

// Image cache limits: beyond either, the whole cache is freed before the next
// decoded image is added.
constexpr int64_t kRendererImageCacheBytes = 100000000;
constexpr size_t kRendererImageCacheCount = 100;
// Pictures kept in the cache from page to page (KeepReducedImages): at most
// this many bytes of them (within the cache's own limits).
constexpr int64_t kRendererKeptImageBytes = 32 << 20;
constexpr size_t kRendererPicturesLetGo = 64;
// The stencil masks of Type 3 glyphs kept decoded: at most this many bytes
// and entries.
constexpr int64_t kRendererGlyphImageBytes = 16 << 20;
constexpr size_t kRendererGlyphImageCount = 4096;
// Forms drawn from inside other forms or appearances, per page: nesting
// alone would let a few forms that each draw the next twice take forever.
constexpr int32_t kRendererMaxNestedForms = 100000;
// Operators executed for one page, nested content included.
constexpr int64_t kRendererMaxPageOperators = 20000000;
// Tiling-pattern cells drawn inside cells nest no deeper than this.
constexpr int32_t kRendererMaxCellDepth = 3;
// Bytes of soft masks alive at one time (one byte per device pixel each).
constexpr int64_t kRendererMaxMaskBytes = int64_t{1} << 28;

// One graphics state of the interpreter, copied by value onto the q stack.
struct TPDFGraphicsState {
  double CurrentX = 110.0, CurrentY = 700.0;
  int32_t FillColor = 0;
  std::string FillColorText = "0 setgray";
  std::array<double, 4> FillCMYK{0, 0, 0, 0};
  TOPLPattern* FillPattern = nullptr;
  int32_t StrokeColor = 0;
  std::string StrokeColorText = "0 setgray";
  std::string FillColorSpace = "DeviceGray";
  std::string StrokeColorSpace = "DeviceGray";
  TOPLPattern* StrokePattern = nullptr;
  std::string FillAlternateSpace;
  double LineWidth = 1.0;
  // Set by a width of 0: the thinnest line the device draws, whatever the
  // matrix (LineWidth holds a pixel's width at the page's scale).
  bool Hairline = false;
  int32_t LineCap = 0, LineJoin = 0;
  double MiterLimit = 10.0;
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix TextMatrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix TextLineMatrix{1, 0, 0, 1, 0, 0};
  double HorizontalScaling = 100.0;
  double FontSize = 12.0;
  std::string FontName;
  double Leading = 0, CharSpacing = 0, WordSpacing = 0, TextRise = 0;
  int32_t TextRenderMode = 0;
  double StrokeAlpha = 1.0, FillAlpha = 1.0;
  uint8_t BlendMode = 0;
  // The soft mask in force (a coverage byte per device pixel), or none.
  std::shared_ptr<const TPDFLayerMask> SoftMask;
  GpRegion* ClipRegion = nullptr;
  double DashPhase = 0;
  std::vector<double> DashArray;
  // Where text can show, as far as the extraction of text follows clips:
  // the page's box narrowed by the boxes of the forms drawn (left, bottom,
  // right, top in page space); unbounded until set.
  std::array<double, 4> TextClip{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
};

// One recorded path segment in device space: m, l, c, q (quadratic) or h.
struct TPDFPathCommand {
  char Op = 'h';
  double V[6] = {0, 0, 0, 0, 0, 0};
};

// The most path commands kept to map a path onto a changed matrix; a
// longer path is painted where it was built.
constexpr size_t kRendererMaxPathRecord = size_t{1} << 21;

// The glyph outlines one text object keeps for its clip.
constexpr int32_t kRendererMaxTextClipCommands = 1 << 20;

// The tokens of a content read once, each with the position after it, for
// reading the same content again without looking at its bytes: Complete
// once a whole run read them all and nothing else of the content (an
// inline image reads its bytes itself).
struct TContentTape {
  struct TToken {
    std::string Text;
    int32_t End = 0;
  };
  std::vector<TToken> Tokens;
  bool Recorded = false;
  bool Complete = false;
};

// The state of one interpretation of a content stream.
struct TPDFRenderRun {
  // The content, or, while Feed gives more of it, the part of it from
  // ContentBase on (bytes before the token being read are let go).
  std::string Content;
  int32_t ContentBase = 0;  // bytes of the content before Content[0]
  TPDFContentFeed* Feed = nullptr;
  int32_t Position = 1;  // 1-based, in the whole content
  int32_t Length = 0;    // known once Feed is at its end
  // Where the tokens are written down, or read again from (see
  // TContentTape), and the next one to read.
  TContentTape* Recording = nullptr;
  const TContentTape* Replay = nullptr;
  size_t ReplayNext = 0;
  std::vector<std::string> Operands;
  int32_t ArrayOperandCount = 0;
  bool PathOpen = false;
  bool ContentVisible = true;
  bool ColorLocked = false;
  TPDFDictionary* Resources = nullptr;
  TPDFPigmora* Canvas = nullptr;
  int32_t LastPercent = -1;
  TOrvelPDFStringList* MarkedContent = nullptr;
  std::vector<TPDFGraphicsState> StateStack;
  int32_t StateOverflow = 0;  // q levels beyond kRendererMaxStateDepth
  TPDFGraphicsState State;
  std::string ICCText;
  int32_t ICCIndex = -1;
  // Pattern space: the matrix at the start of the page or form whose content
  // this is. Pattern fills map through it, not through the current matrix.
  TPDFMatrix PatternMatrix{1, 0, 0, 1, 0, 0};
  // Set while sh paints: a shading operand lies in the current user space.
  bool ShadingFill = false;
  // Glyph outlines shown in a clipping render mode since BT; they become the
  // clip at ET.
  std::vector<TPDFPathCommand> TextClip;
  // The path being built, as the canvas received it (device space under
  // PathMatrix, the matrix when it began): a path painted, clipped or built
  // on under another matrix is first mapped there, as if it had been built
  // under that matrix from the start.
  std::vector<TPDFPathCommand> PathRecord;
  TPDFMatrix PathMatrix{1, 0, 0, 1, 0, 0};
  bool PathRecordLost = false;  // the path outgrew kRendererMaxPathRecord
};

class TPDFRenderer : public TPDFCellDrawer {
public:
  static constexpr int32_t kHandleBase = 0x58000000;

  explicit TPDFRenderer(TPDFFontCollection* AFontCollection);
  virtual ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  // Output.
  std::unique_ptr<TBitmap> Bitmap;
  std::unique_ptr<TMetafile> Metafile;
  std::unique_ptr<TPDFEPSExport> EPSWriter;
  double Dpi = 0;
  TPDFDictionary* PageDictionary = nullptr;
  // Which device the page is produced on (see MakeRenderDevice).
  uint8_t OutputKind = 0;
  TPDFStructure* Structure = nullptr;
  TPDFFontCollection* FontCollection = nullptr;
  std::vector<std::unique_ptr<TPDFSeparationColorSpace>> SeparationSpaces;
  std::vector<std::unique_ptr<TPDFLabColorSpace>> LabSpaces;
  std::vector<std::unique_ptr<TPDFDeviceNColorSpace>> DeviceNSpaces;
  std::vector<std::unique_ptr<TPDFIndexedColorSpace>> IndexedSpaces;
  std::vector<std::unique_ptr<TOPLPattern>> Patterns;
  // The tiles drawn for the page's patterns.
  TPDFKeptTiles Tiles;
  // The tape the next content run (not those it nests) records its tokens
  // on, or reads them from once it holds them all.
  TContentTape* NextTape = nullptr;
  // Kept with the renderer, beyond the page's patterns.
  std::unique_ptr<TAxialStopsCache> AxialStops;
  std::vector<TPDFImageCollection> ImageCache;
  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;
  // Reads a referenced object into Into without the document keeping it;
  // nullptr where only the ordinary resolution reads it. The page's
  // annotations are read so: most are drawn once or not at all.
  std::function<TPDFObject*(TPDFObject* Ref, TPDFStructure& Into)> OnReadUncached;
  // The document's interactive form dictionary, nullptr when it has none:
  // its default resources and appearance serve text fields drawn from
  // their values.
  std::function<TPDFDictionary*()> OnFormDictionary;
  TGDIPlusSettings Settings;
  TPDFTextFunnel* TextFunnel = nullptr;
  bool ExternalFunnel = false;
  // The page's drawn box (left, bottom, right, top) while its text is
  // extracted: text wholly outside it is not shown, nor extracted.
  std::array<double, 4> TextPageBox{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
  uint8_t PrintScaling = 0;
  bool PrintAutoRotate = false;
  bool PrintRotateLeft = false;
  std::unique_ptr<TPDFSimpleColorManager> ColorManager;
  int32_t ImageCacheBytes = 0;
  int32_t PixelWidth = 0, PixelHeight = 0;
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  TPDFMatrix BaseMatrix{1, 0, 0, 1, 0, 0};
  TPDFPigmora* Canvas = nullptr;
  TPDFDictionary* InheritedResources = nullptr;
  std::string MessageText;
  // Set while a page is drawn when some of its content could not be drawn:
  // a content stream that could not be decoded to its end, a content the
  // page names that is not in the file, or an error that ended a content.
  // What could be drawn is drawn; RenderPage clears it.
  bool ContentIncomplete = false;
  TOPLPrinter* Printer = nullptr;
  TStream* EMFPlusStream = nullptr;
  TPDFGraphicsState SavedState;
  bool InheritState = false;
  int32_t PageBox = 2;
  TStream* HTMLCanvasStream = nullptr;
  const TOPLOCGStateList* OCGStates = nullptr;
  bool InAnnotation = false;
  // Narrows the text clip of the graphics state to the rectangle X0, Y0,
  // X1, Y1 of user space (its bounds in page space).
  void ClipTextToRectangle(double X0, double Y0, double X1, double Y1);
  // The device of OutputKind, made when first asked for after a change.
  TPDFRenderDevice& Device();

  // Frees the cached colour spaces, images and patterns, and the page's
  // annotations read into the renderer's own store.
  void ClearResourceCaches();
  // The objects held in the renderer's own store (the page's annotations).
  size_t HeldObjectCount() const;
  TPDFObject* ResolveObject(TPDFObject* Ref);
  // Value of Key in Dictionary or, when absent, in its /Parent chain.
  TPDFObject* FindInheritedValue(TPDFDictionary* Dictionary, const std::string& Key);
  bool GetPageBox(const std::string& Name, double& X1, double& Y1, double& X2, double& Y2);
  // The box that RenderPage draws: the PageBox within the MediaBox.
  void GetDrawnBox(double& X1, double& Y1, double& X2, double& Y2);
  // Handle registry: 0 for null, else kHandleBase + index.
  int32_t RegisterObject(void* Obj);
  void* ObjectFromHandle(int32_t Handle) const;
  void SetEMFPlusStream(TStream* Stream) { EMFPlusStream = Stream; }
  void SetHTMLCanvasStream(TStream* Stream) { HTMLCanvasStream = Stream; }
  void UseTextFunnel(TPDFTextFunnel* Funnel);

  void RenderPage();
  // Draws a tiling pattern's cell of Width x Height units from (X0, Y0)
  // into Stream as an image file (see DrawTileCells and WriteTileImage of
  // the pattern tiler), Scale getting how much smaller than the device it
  // was drawn.
  void RenderCellToStream(TPDFObject* Content, TPDFObject* Reference, double& Scale, double Width, double Height,
                          double X0, double Y0, TStream& Stream, double PatternScale = 1,
                          const TOPLPattern* Pattern = nullptr);

  TPDFPoint TransformPoint(const TPDFPoint& P) const;
  static TPDFPoint TransformPointBy(const TPDFPoint& P, const TPDFMatrix& M);
  static TPDFPoint MakePoint(double X, double Y) { return TPDFPoint{X, Y}; }
  static TPDFMatrix MakeMatrix(double A, double B, double C, double D, double E, double F) {
    return TPDFMatrix{A, B, C, D, E, F};
  }
  // Value with 3 decimals and one blank appended to Text.
  static void AppendNumber(std::string& Text, double Value);

  // The content-stream interpreter. Never raises; errors end up in
  // MessageText.
  void RenderContent(TPDFPigmora* ACanvas, TPDFObject* ContentObject, const std::string& ContentText,
                     TPDFObject* Reference);

  // The run being interpreted (null outside RenderContent) and how many
  // runs are open.
  TPDFRenderRun* Run = nullptr;
  // The operand and state stacks and path record of the last run that
  // ended, kept for the next: a pattern cell runs its content for every
  // copy of it, a Type 3 font its glyph's procedure for every glyph.
  std::vector<std::string> SpareOperands;
  std::vector<TPDFGraphicsState> SpareStates;
  std::vector<TPDFPathCommand> SparePathRecord;
  int32_t NestingDepth = 0;

  // Operand stack of the current run.
  void PushOperand(std::string Token);
  double PopNumber();
  std::string PopText();

  // Graphics state.
  void PushGraphicsState();
  void PopGraphicsState(bool Reselect);
  void SelectFont();
  // A name operand as the resource key it stands for: "/" and the name
  // with its #xx escapes decoded. Other operands are returned unchanged.
  std::string ResourceName(const std::string& Operand);
  void ApplyExtGState(const std::string& Name);
  TPDFObject* FindColorSpaceResource(const std::string& Name);
  // The content's parts (a page's streams joined, each followed by a blank,
  // in their order; a form's stream; a string), set up to be read in pieces.
  void FeedContent(TPDFObject* ContentObject, const std::string& ContentText, TPDFObject* Reference,
                   TPDFContentFeed& Feed);
  // Bytes of a content read through a feed are taken in pieces of at most
  // this size. A run whose progress is reported reads its content whole.
  size_t ContentPieceBytes = size_t{64} << 10;
  // The same content read whole.
  void GatherContent(TPDFObject* ContentObject, const std::string& ContentText, TPDFObject* Reference,
                     std::string& Text);

  // Colour.
  // The device space key an uncoloured pattern over Base paints in, empty
  // when the base is none this renderer paints such patterns in.
  std::string PatternBaseSpaceKey(TPDFObject* Base, int32_t Depth = 0);
  // The device space key of an ICC-based space with this profile stream.
  std::string ICCBasedSpaceKey(TPDFObject* Profile);
  std::string ResolveColorSpace(const std::string& Name);
  void SetFillColor();
  void SetStrokeColor();

protected:
  // Work that lies with the font collection, the text funnel, patterns,
  // XObjects, annotations and optional content. The interpreter calls these
  // at the places where that work belongs.
  virtual void SelectFontByRef(TPDFIndRef* Ref);
  virtual void SelectFontDictionary(TPDFDictionary* Font);
  // Shows ArrayOperandCount operands (strings and adjustments).
  virtual void ShowText(bool ToFunnel);
  virtual void PaintShading(const std::string& Name);
  virtual void DrawXObject(const std::string& Name);
  virtual void BeginMarkedContent(const std::string& Tag, const std::string& Properties);
  virtual void EndMarkedContent();
  // Which of the page's annotations one pass draws: all of them, only the
  // Highlight annotations, or all but those.
  enum class TAnnotationPass : uint8_t { All, Highlights, AllButHighlights };
  // The page's annotations of the pass, in their order.
  virtual void DrawAnnotations(TAnnotationPass Pass);
  // Whether the page's highlights can be drawn over its content: only where
  // the output composites their blend mode (Multiply leaves the text dark
  // under them). Elsewhere each fill is painted opaque and would cover the
  // text, so the highlights go under the content.
  bool HighlightsBlendOverContent();
  // The pattern that a pattern colour operand names; null when none.
  virtual TOPLPattern* FindPattern(const std::string& Operand);

public:
  // Optional content. MembershipVisible: a membership dictionary's verdict
  // (its visibility expression where it has one that can be read, else its
  // groups under its policy). XObjectVisible: the one decision for an OC
  // entry wherever it stands (an XObject, an annotation, a marked-content
  // section's properties): a group by reference gives its state, a
  // membership dictionary (by reference or written out) its verdict;
  // anything else leaves Current.
  bool MembershipVisible(TPDFDictionary* Membership);
  bool XObjectVisible(TPDFObject* OC, bool Current);
  // Nested form drawings left to the current page.
  int32_t NestedFormsLeft = kRendererMaxNestedForms;
  // Tiling-pattern cells: how deep this renderer draws inside cells, and
  // the page's pixel budget (shared with the cells' renderers).
  int64_t OperatorsLeft = kRendererMaxPageOperators;
  int32_t CellDepth = 0;
  int64_t* CellPixelsLeft = nullptr;
  int64_t OwnCellPixelsLeft = kRendererMaxCellPixels;
  // The part of pattern space the path fill about to paint with the fill
  // pattern reaches (set by PaintOneCell, taken by the fill's style).
  bool HasFillReach = false;
  double FillReach[4]{};
  // The run starts with its colours locked (an uncoloured pattern's cell).
  bool LockColors = false;
  // Frees the cached images when they hold too much.
  void TrimImageCache();
  // Between pages: keeps the cached pictures that were decoded smaller than
  // their samples, or that an earlier page drew too and hold no more bytes
  // than the page's picture, as long as they fit in kRendererKeptImageBytes,
  // and frees the others.
  void KeepReducedImages();
  // The cached decoder of the image stream reached through Ref that serves a
  // drawing over DrawnWidth x DrawnHeight device pixels; nullptr when there
  // is none (an entry that no longer serves is dropped).
  TPDFImageDecoder* CachedImage(TPDFIndRef* Ref, TPDFStream* Stream, double DrawnWidth, double DrawnHeight);
  // How many image objects Do has decoded: a picture drawn again from the
  // image cache is not counted. A pattern cell's pictures count with the
  // page's, whose cache they share.
  int64_t ImagesDecoded() const { return imagesDecoded_; }
  // The decoding budget of the page being drawn, made afresh by RenderPage
  // from the page's pixels; a renderer drawing a cell for another spends
  // its owner's (SharedDecodeBudget).
  TPDFDecodeBudget& DecodeBudget() { return SharedDecodeBudget != nullptr ? *SharedDecodeBudget : pageDecodeBudget_; }
  TPDFDecodeBudget* SharedDecodeBudget = nullptr;
  // How many glyph coverage masks have been made: a glyph drawn again from
  // its kept mask is not counted.
  int64_t GlyphMasksMade() const { return glyphMasksMade_; }
  // One annotation's appearance, fitted into its rectangle.
  void DrawAnnotation(TPDFDictionary* Annotation);

  // Transparency on canvases that layer (the page bitmap): soft masks set
  // by gs, transparency-group forms and blend modes.
  //   The mask layers open, innermost last, each with the mask it applies
  //   and the run whose state set it.
  struct TMaskLayer {
    std::shared_ptr<const TPDFLayerMask> Mask;
    const TPDFRenderRun* Owner = nullptr;
  };
  std::vector<TMaskLayer> MaskLayers;
  // Bytes held by the soft masks alive (in states on the stacks); a mask
  // that would take them beyond kRendererMaxMaskBytes is not made.
  std::shared_ptr<int64_t> MaskBytes = std::make_shared<int64_t>(0);
  // The /SMask entry of a graphics-state dictionary: a mask made from its
  // group, or none.
  void ApplySoftMask(TPDFObject* SMask);
  // Opens or closes mask layers so that the painting that follows is
  // masked by the current state's soft mask.
  void SyncSoftMask();
  // Closes the mask layers Owner opened.
  void CloseSoftMaskLayers(const TPDFRenderRun* Owner);
  // A layer for one painting operation in a blend mode other than Normal;
  // false when none was needed or could be made. OfPath: the operation
  // fills (and strokes, when Stroked) the canvas's current path.
  bool BeginBlendLayer(bool OfPath = false, bool Stroked = false);
  // The same for an image, which paints no further than the unit square
  // through the current matrix.
  bool BeginImageBlendLayer();
  void EndBlendLayer();
  // Draws a transparency-group form through a layer when its alpha, blend
  // mode or flags ask for one; false when it is to be drawn as a plain form.
  // Alpha and Blend are what EndLayer then takes; Box, the form's box when
  // it has one, bounds the layer.
  bool BeginGroupLayer(TPDFDictionary* Form, const double* Box, double& Alpha, uint8_t& Blend);
  // Whether the page's graphics states blend: its content is then
  // composited on a transparent backdrop and only the result onto the white
  // page, so that blend modes see no white below where nothing was
  // painted. Multiply needs no such group: it is linear in the backdrop and
  // leaves a colour over white as it is, so painting straight onto the white
  // page gives what compositing the group onto it would.
  bool PageGroupBlends();

  // How many times the stencil pictures of Type 3 glyphs were decoded, and
  // the bytes the renderer keeps of them (within kRendererGlyphImageBytes).
  int64_t DecodedGlyphImages() const { return GlyphImagesDecoded; }
  int64_t KeptGlyphImageBytes() const { return GlyphImageBytes + Type3StencilBytes; }

protected:
  // The rectangle x0,y0 .. x1,y1 (form space) made the clip, even-odd on
  // the canvas, nonzero in EPS.
  void ClipToRectangle(double X0, double Y0, double X1, double Y1);
  void DrawLinkBorder(TPDFDictionary* Annotation, const double (&R)[4]);
  // A text field widget without an appearance: its value in its default
  // appearance's font, size and colour, on its background and within its
  // border.
  void DrawFieldValue(TPDFDictionary* Annotation, const double (&R)[4]);
  // The appearance stream of an annotation's state fitted into its
  // rectangle; false when there is none it can draw (no stream for the
  // state, no box); true also for a box of no area, which shows nothing.
  bool DrawAppearanceStream(TPDFDictionary* Annotation, TPDFObject* AP, const double (&R)[4]);
  // A form field widget drawn from its value as a viewer makes its
  // appearance afresh: a text field's value, a check box's or radio
  // button's caption when it is on (the frame of a check box also when it
  // is off and the form asks for appearances), a list box's options and a
  // combo box's value.
  void DrawWidgetFromValue(TPDFDictionary* Annotation, const double (&R)[4], bool FormNeedsAppearances);
  void DrawButtonCaption(TPDFDictionary* Annotation, const double (&R)[4], bool FormNeedsAppearances);
  void DrawChoiceOptions(TPDFDictionary* Annotation, const double (&R)[4]);
  // Content in the space of the widget's rectangle (left, bottom at the
  // origin), clipped to it, with the form's default resources.
  void RunWidgetContent(TPDFDictionary* Annotation, const double (&R)[4], TPDFDictionary* Resources,
                        const std::string& Content);
  // The font named (with its "/") in the form's default resources made
  // current; null when there is none or it is composite.
  const TPDFFontCollectionData* SelectFormFont(TPDFDictionary* Resources, const std::string& Name);
  // Whether the form asks for its appearances to be made afresh.
  bool FormNeedsAppearances();
  // A field's entry Key, inherited from its nearest ancestor that has it,
  // then taken from Form (when given).
  TPDFObject* InheritedFieldValue(TPDFDictionary* Field, std::string_view Key, TPDFDictionary* Form);
  // A colour array of 1, 3 or 4 numbers as a fill (or stroke) colour
  // operator with its operands; empty for anything else.
  std::string ColourOperator(TPDFObject* Obj, bool Stroke);

private:
  friend class TPDFRenderDevice;
  friend class TPDFDrawingDevice;
  friend class TPDFEPSDevice;
  friend class TPDFTextDevice;
  friend class TPDFBitmapDevice;
  friend class TPDFMetafileDevice;
  friend class TPDFEMFPlusDevice;
  friend class TPDFHTMLCanvasDevice;
  friend class TPDFPrinterDevice;
  std::unique_ptr<TPDFRenderDevice> device_;
  uint8_t deviceKind_ = 0;
  // Type 3 glyphs whose procedure does nothing but place one stencil mask
  // (by the font's serial and the glyph's name): where it lies in glyph
  // space and its pictures as alpha values, by the reduction they were
  // decoded at. Such a glyph is painted from coverage masks like an outline
  // glyph, without running its procedure.
  struct TType3StencilPicture {
    int32_t Reduction = 0;
    bool Usable = false;
    int32_t Width = 0, Height = 0, Stride = 0;
    std::vector<uint8_t> Alpha;
  };
  struct TType3Stencil {
    bool Simple = false;
    TPDFMatrix Place;
    TPDFInlineImage Image;
    std::vector<TType3StencilPicture> Pictures;
  };
  std::unordered_map<std::string, TType3Stencil> Type3Stencils;
  int64_t Type3StencilBytes = 0;
  // The stencil masks of the other Type 3 glyphs, decoded once (by
  // GlyphImageKey) with their pictures as alpha values, and the bytes they
  // hold.
  struct TGlyphImage {
    std::unique_ptr<TPDFImageDecoder> Decoder;
    TType3StencilPicture Picture;
  };
  std::unordered_map<std::string, TGlyphImage> GlyphImages;
  int64_t GlyphImageBytes = 0;
  static std::string GlyphImageKey(const TPDFInlineImage& Info, double DrawnWidth, double DrawnHeight);
  int64_t GlyphImagesDecoded = 0;
  TType3Stencil& Type3StencilOf(TPDFType3Rasterizer& Font, const std::string& Key);
  // The coverage of a Type 3 glyph that is one stencil mask, with its
  // origin at Placed's translation; false when the glyph is no such glyph.
  bool Type3StencilCoverage(TPDFType3Rasterizer& Font, const std::string& Key, const TPDFMatrix& Placed,
                            GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride);
  // A decoder of the inline image for the device size it is drawn at (its
  // Failed tells whether it could be read); a glyph's stencil keeps its
  // full size.
  std::unique_ptr<TPDFImageDecoder> LoadInlineDecoder(TPDFInlineImage& Info, double DrawnWidth, double DrawnHeight,
                                                      bool Glyph = false);
  // The four numbers of a box with area, in ascending order per axis.
  bool ReadBox(TPDFObject* Box, double& X1, double& Y1, double& X2, double& Y2);
  // The nearest box of that name with area, from the page up its /Parent
  // chain.
  bool FindInheritedBox(const std::string& Name, double& X1, double& Y1, double& X2, double& Y2);
  // The entry Key (unresolved, possibly absent) of Dictionary and of each
  // dictionary up its /Parent chain in turn, none twice and at most
  // kRendererMaxParentDepth of them, until Takes takes one: that entry, or
  // nullptr.
  template <typename Taker>
  TPDFObject* FindInheritedEntry(TPDFDictionary* Dictionary, const std::string& Key, Taker&& Takes);
  // An annotation of the page through OnReadUncached when it can, read once
  // a page (ClearResourceCaches lets them go); else resolved as ever.
  TPDFObject* ReadAnnotation(TPDFObject* Ref);
  std::unique_ptr<TPDFStructure> uncachedStore_;
  std::unordered_map<int32_t, TPDFObject*> uncachedObjects_;

  struct TRegisteredObject {
    void* Obj = nullptr;
  };
  std::vector<TRegisteredObject> Objects;
  // The colour-space array each cached space was loaded from.
  struct TSpaceSource {
    void* Space = nullptr;
    TPDFObject* Source = nullptr;
  };
  std::vector<TSpaceSource> SpaceSources;
  std::string CachedSpaceKey(const char* Family, TPDFObject* Source, const std::string& ResourceName);

  // The interpreter.
  bool NextContentToken(std::string& Token);
  // The next token when it and the white space before it lie wholly within
  // the bytes read and it is a plain one (a number, a name, an operator, a
  // bracket); false, with nothing read, otherwise.
  bool NextReadToken(std::string& Token);
  // Whether the content has a byte at the 1-based Position, reading more of
  // it from the run's feed when needed; bytes before KeepFrom may be let go.
  bool ContentHas(int32_t Position, int32_t KeepFrom);
  void ExecuteToken(const std::string& Token);
  void BeginUncoloredGlyph();
  void BeginTextObject();
  void BeginMarkedContentOperator(bool WithProperties);
  void ReadArray();
  void SendProgress();
  void InlineImage();
  // The matrix an image is drawn with on the canvas: the current one, but
  // an image lying straight on the device that is only a few pixels across
  // covers every pixel it touches (at least one), so that rules drawn as
  // pictures a fraction of a pixel thick, and the dots of bitmap glyphs,
  // still show.
  void ImageDrawingMatrix(double (&M)[6]) const;
  static void ImageDrawingMatrixOf(const TPDFMatrix& Image, double (&M)[6]);
  // False for an image (not a stencil mask) whose colour space is a name
  // other than a device space's: such an image is not drawn, its samples
  // mean nothing (a resource name is for inline images only).
  bool ImageColorSpaceKnown(TPDFDictionary* Image);
  void TextNextLine(double Tx, double Ty);
  void ShowTextOperator();
  // The text-state and text-showing operators (the T operators, ' and "); false
  // for any other token.
  bool ExecuteTextOperator(const std::string& Token);
  // A fill with a tiling pattern of which one copy of the cell shows draws
  // that copy under the fill's path. False where the fill needs the tile;
  // where several copies show, the part of pattern space the fill reaches
  // is then kept in FillReach for the tile.
  bool PaintOneCell(uint8_t Rule);
  // What the pattern tiler asks of the renderer: tiles only for a GDI+
  // canvas, drawn at the page's resolution, their cells' content drawn by
  // a renderer of their own (TCellRun).
  bool DrawsTiles() override;
  double PageDpi() const override { return Dpi; }
  const TGDIPlusSettings& CellSettings() const override { return Settings; }
  const TPDFPigmora* PageCanvas() const override { return Canvas; }
  int64_t& CellBudget() override;
  std::unique_ptr<TPDFCellContent> CellContent(TPDFObject* Content, TPDFObject* Reference, const TOPLPattern* Pattern,
                                               int32_t Color, double Dpi, int32_t Width, int32_t Height,
                                               int64_t* Budget) override;
  class TCellRun;
  // cs and CS: the space becomes the side's and its initial colour is set.
  void SelectColorSpace(bool Fill);
  // ET: the glyphs shown in a clipping render mode become the clip.
  void EndTextObject();
  void ConcatMatrix();

  // Paths and line style.
  void BeginPathIfNeeded();
  void PathMoveTo();
  void PathLineTo();
  void PathCurveTo(char Form);
  void PathRectangle();
  void PathClose();
  void PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule);
  void EndPathOperator();
  void ClipOperator(uint8_t Rule);
  void SetLineWidthOperator();
  void SetLineCapOrJoin(bool Cap);
  void SetMiterLimitOperator();
  void SetDashOperator();
  void SetCurrentPoint(double X, double Y);

  // Colour.
  void SetColorOperator(bool Fill, const char* FixedKey, bool PatternOperand);
  void SetSideColor(bool Fill);
  template <class T>
  T* CachedSpace(const std::string& Key, size_t PrefixLength, const std::vector<std::unique_ptr<T>>& Cache);

  // Text showing.
  void ShowTextOnCanvas();
  // The parts of drawing one operator's strings (see TGlyphRun).
  struct TGlyphRun;
  // False when there is no font or its size is 0: nothing is drawn.
  bool BeginGlyphRun(TGlyphRun& Glyphs);
  void ShowCompositeString(TGlyphRun& Glyphs, const std::string& Bytes);
  void ShowSimpleString(TGlyphRun& Glyphs, const std::string& Bytes);
  // The glyph key of a code of a composite font, and the CID it maps to.
  // CodeBytes: the byte count the code was read with, 0 when not known.
  std::string CompositeGlyphKey(const TPDFFontCollectionData& Font, uint32_t Code, int32_t CodeBytes, int32_t& CID);
  void DrawRunGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key);
  // A glyph the font's program has but could not outline, drawn by the
  // font's installed stand-in instead.
  void DrawStandInGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key, const TPDFMatrix& M,
                        TPDFGenericCanvas& Target);
  // A filled glyph painted through the coverage mask cache; false when it
  // must go into the path instead.
  bool DrawCoverageGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key);
  // A filled glyph shown as an outline the canvas keeps once (a device that
  // keeps vectors); false when it must go into the path instead.
  bool DrawFormGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key);
  // Paints the masks the run has gathered and lets the cache shrink.
  void PaintCoverage(TGlyphRun& Glyphs);
  // Moves the text matrix past what was shown and paints the glyphs' path.
  void EndGlyphRun(TGlyphRun& Glyphs);
  void ShowTextToFunnel();
  // The glyph outlines gathered on Target painted in the text render mode.
  void PaintText(TPDFGenericCanvas* Target);
  void DrawType3Glyph(TPDFType3Rasterizer& Font, int32_t FontObjNum, double X, double Y, const std::string& Key,
                      const TPDFMatrix& M);
  TPDFTextColor TextColour() const;
  // Where the operands of the text operator start on the stack, and their
  // removal once shown.
  int32_t ShownOperandStart() const;
  void DropShownOperands(int32_t Start);
  // The Type 3 fonts whose glyphs are being interpreted, outermost first.
  std::vector<TPDFType3Rasterizer*> ActiveType3Fonts;
  // Coverage of filled glyphs, kept from page to page.
  std::unique_ptr<TGlyphMaskCache> GlyphMasks;
  int64_t glyphMasksMade_ = 0;
  int64_t imagesDecoded_ = 0;
  // The pictures decoded at full size that the last pages let go of (store,
  // object number, generation and digest), newest last, at most
  // kRendererPicturesLetGo: drawn again on a later page, such a picture is
  // one the pages share, and is kept from then on.
  struct TPictureLetGo {
    TPDFStructure* Store = nullptr;
    int32_t ObjectNumber = 0, Generation = 0;
    uint64_t Digest = 0;
  };
  std::vector<TPictureLetGo> picturesLetGo_;
  TPDFDecodeBudget pageDecodeBudget_;
  // The list a run gathers its masks in, handed from run to run so that
  // its room is made once.
  std::vector<TCoverageMask> SpareMasks;
  int32_t NestedType3Glyphs = 0;
  // The funnel the renderer made itself.
  std::unique_ptr<TPDFTextFunnel> OwnedTextFunnel;

  // Page set-up.
  struct TPageOutput;
  int32_t PageRotation();
  // The base matrix from the drawn box (X1, Y1; Width x Height, already
  // turned by Rotation) to the device, placed by the device (a page turned
  // to fit the paper comes back with its Width, Height and Rotation turned).
  void SetPageMatrix(TPDFDrawingDevice& Drawing, const TPageOutput& Page, double X1, double Y1, double& Width,
                     double& Height, int32_t& Rotation);
  void PaintPageOnDevice(TPDFDrawingDevice& Drawing, TPageOutput& Page, double X1, double Y1, double Width,
                         double Height, int32_t Rotation);
  // X2, Y2: the drawn box's upper right corner.
  void InterpretPageWithoutDevice(double X2, double Y2);
  // PageGroup: the canvas has the page's group open (BeginPageGroup).
  void InterpretPage(bool PageGroup);
  int32_t HandleIndex(int32_t Handle) const;
};
