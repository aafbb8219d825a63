// Text showing: the operators Tj, ', " and TJ. On every output kind but the
// text funnel the glyphs of the shown strings are drawn through the current
// font's rasterizer into one path, which the text render mode fills, strokes,
// clips or discards. With the text funnel nothing is drawn: the strings
// become Unicode pieces with a position for every character.
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryGlyphMasks.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRaster_Kept.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Rtl.h"

namespace {

bool IsStringOperand(const std::string& Token) { return !Token.empty() && (Token[0] == '(' || Token[0] == '<'); }

// The bytes of a shown string operand: character codes of the font, also
// when they happen to begin with FE FF.
std::string ShownBytes(const std::string& Token) {
  if (Token[0] == '(') return TPDFStructure::DecodeLiteralString(Token);
  return TPDFStructure::DecodeHexString(Token);
}

// Passes glyph outlines on to the target and keeps a copy of them, for the
// clip that the text object's glyphs make at its end.
class TTextClipRecorder : public TPDFGenericCanvas {
public:
  TTextClipRecorder(TPDFGenericCanvas& Target, std::vector<TPDFPathCommand>& Out) : target_(Target), out_(Out) {}
  void NewPath() override { target_.NewPath(); }
  void MoveTo(double X, double Y) override {
    target_.MoveTo(X, Y);
    Add('m', {X, Y});
  }
  void LineTo(double X, double Y) override {
    target_.LineTo(X, Y);
    Add('l', {X, Y});
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    target_.CurveTo(X1, Y1, X2, Y2, X3, Y3);
    Add('c', {X1, Y1, X2, Y2, X3, Y3});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    target_.QuadCurveTo(CX, CY, X, Y);
    Add('q', {CX, CY, X, Y});
  }
  void ClosePath() override {
    target_.ClosePath();
    Add('h', {});
  }
  void Stroke() override { target_.Stroke(); }
  void Fill() override { target_.Fill(); }
  void FillAndStroke() override { target_.FillAndStroke(); }
  void DrawImage(TGraphic* Image, double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    target_.DrawImage(Image, X1, Y1, X2, Y2, X3, Y3);
  }
  void SetMatrix(const TPDFMatrix& M) override { target_.SetMatrix(M); }
  TPDFMatrix GetMatrix() override { return target_.GetMatrix(); }

private:
  void Add(char Op, std::initializer_list<double> Values) {
    if (out_.size() >= static_cast<size_t>(kRendererMaxTextClipCommands)) return;
    TPDFPathCommand command;
    command.Op = Op;
    size_t i = 0;
    for (double v : Values) command.V[i++] = v;
    out_.push_back(command);
  }
  TPDFGenericCanvas& target_;
  std::vector<TPDFPathCommand>& out_;
};

// The points of a glyph's outline, kept from one glyph to the next while
// they stay small.
struct TGlyphOutlinePoints {
  static constexpr size_t kKeptPoints = size_t{1} << 14;
  std::vector<GpPointF> Points;
  std::vector<uint8_t> Types;
  bool Keepable() const { return Points.capacity() <= kKeptPoints; }
  void Empty() { Points.clear(), Types.clear(); }
};

// Collects a glyph's outline as GDI+ path points, for its coverage mask.
// An outline of more points than a mask is worth is given up.
class TGlyphOutlineRecorder : public TPDFGenericCanvas {
  raster::KeptLease<TGlyphOutlinePoints> kept_;

public:
  static constexpr size_t kMaxPoints = 1 << 16;
  std::vector<GpPointF>& Points = kept_.Get().Points;
  std::vector<uint8_t>& Types = kept_.Get().Types;
  bool Overflow = false;

  void NewPath() override {}
  void MoveTo(double X, double Y) override { Add(0, X, Y); }
  void LineTo(double X, double Y) override { Add(1, X, Y); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add(3, X1, Y1);
    Add(3, X2, Y2);
    Add(3, X3, Y3);
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    const double x0 = lastX_, y0 = lastY_;
    CurveTo(x0 + (CX - x0) * 2 / 3, y0 + (CY - y0) * 2 / 3, CX + (X - CX) / 3, CY + (Y - CY) / 3, X, Y);
  }
  void ClosePath() override {
    if (!Types.empty()) Types.back() |= 0x80;
  }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override { Overflow = true; }

private:
  void Add(uint8_t Type, double X, double Y) {
    lastX_ = X, lastY_ = Y;
    if (Points.size() >= kMaxPoints) {
      Overflow = true;
      return;
    }
    Points.push_back(GpPointF{static_cast<REAL>(X), static_cast<REAL>(Y)});
    Types.push_back(Type);
  }
  double lastX_ = 0, lastY_ = 0;
};

TPDFMatrix Translation(double X, double Y) { return TPDFMatrix{1, 0, 0, 1, X, Y}; }

// The width of a CID, or false when no range of the list holds it.
bool FindCIDWidth(const TPDFCIDWidths& List, int32_t CID, double& Width) {
  int32_t width = 0;
  if (!List.Find(CID, width)) return false;
  Width = width;
  return true;
}

// The width of a composite font's code in glyph units, without spacing;
// false when neither the CID, its mapping through the encoding CMap nor a
// default has an entry. WidthCID is the CID looked up first, CMapCode the
// code mapped through the encoding CMap when that misses, read with
// CMapCodeBytes bytes (0 when not known).
bool CompositeWidth(TPDFFontCollection& Collection, const TPDFFontCollectionData& Font, int32_t WidthCID,
                    int32_t CMapCode, int32_t CMapCodeBytes, double& Width) {
  const TPDFCIDWidths& list = *Font.CIDWidthList;
  if (FindCIDWidth(list, WidthCID, Width)) return true;
  if ((Font.FontKind == "CIDFontType2" || Font.FontKind == "CIDFontType0") && Font.EncodingCMapIndex != -1) {
    const int32_t cid =
        Collection.MapCodeThroughCMap(Font.EncodingCMapIndex, static_cast<uint32_t>(CMapCode), CMapCodeBytes);
    if (FindCIDWidth(list, cid, Width)) return true;
  }
  int32_t width = 0;
  if (!list.FindDefault(width)) return false;
  Width = width;
  return true;
}

// Substitute-table value of a CID, or false for a CID beyond the table.
bool SubstituteEntry(int32_t CID, int32_t& Value) {
  if (CID < 0 || CID >= SubstituteCIDCount) return false;
  Value = SubstituteCIDUnicode(CID);
  return true;
}

bool IsBlankText(const std::u16string& P) { return P.size() == 1 && P[0] == u' '; }

// Two upper-case hexadecimal digits of a byte value.
std::string HexByte(int32_t Value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(Value) & 0xFFu);
  return text;
}

// Composite fonts only: spaces of other widths, empty texts and (unless
// kept) control characters arrive as one blank.
void NormaliseCompositeBlank(std::u16string& P, bool KeepControlChars) {
  if (P.empty()) {
    P = u" ";
    return;
  }
  if (P.size() == 1) {
    const char16_t ch = P[0];
    if (ch == 0x00A0 || ch == 0x1680 || ch == 0x202F || ch == 0x205F || ch == 0x3000 || (ch >= 0x2000 && ch <= 0x200A)) {
      P = u" ";
      return;
    }
  }
  if (!KeepControlChars && P[0] < u' ') P = u" ";
}

// The device origin (OX, OY) of a glyph placed at (GX, GY) of a run whose
// glyph matrix is M and pen unit U (the rasterizer scales the pen by its
// font matrix before the glyph matrix maps it); false when the origin or the
// matrix is out of the range glyphs are drawn in.
bool GlyphOrigin(const TPDFMatrix& M, double U, double GX, double GY, double& OX, double& OY) {
  const double px = GX * U, py = GY * U;
  OX = M.A * px + M.C * py + M.E, OY = M.B * px + M.D * py + M.F;
  constexpr double kLimit = 1 << 24;
  return std::fabs(OX) < kLimit && std::fabs(OY) < kLimit && std::isfinite(M.A) && std::isfinite(M.B) &&
         std::isfinite(M.C) && std::isfinite(M.D);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch.

void TPDFRenderer::ShowText(bool ToFunnel) {
  if (ToFunnel) return ShowTextToFunnel();
  ShowTextOnCanvas();
}

int32_t TPDFRenderer::ShownOperandStart() const {
  const int32_t size = static_cast<int32_t>(Run->Operands.size());
  const int32_t count = std::max(0, std::min(Run->ArrayOperandCount, size));
  return size - count;
}

void TPDFRenderer::DropShownOperands(int32_t Start) {
  TPDFRenderRun& r = *Run;
  if (Start >= 0 && static_cast<size_t>(Start) <= r.Operands.size())
    r.Operands.erase(r.Operands.begin() + Start, r.Operands.end());
  r.ArrayOperandCount = 0;
}

// ---------------------------------------------------------------------------
// The drawing variant.

// What one text-showing operator draws with: the device and its target,
// the font and its rasterizer, the glyph matrix and the units of glyph
// space, and the pen, which runs in glyph units from the start of the
// operator.
struct TPDFRenderer::TGlyphRun {
  TPDFFontCollectionData* Font = nullptr;
  int32_t FontObjNum = 0;
  double Size = 0;
  double HorizontalScaling = 100;
  bool EPS = false;
  TPDFRenderDevice* Device = nullptr;
  TPDFGenericCanvas* Target = nullptr;
  // In the clipping modes the outlines also join the text object's clip.
  std::unique_ptr<TTextClipRecorder> Recorder;
  TPDFGenericCanvas* GlyphTarget = nullptr;
  TPDFFontRasterizer* Rasterizer = nullptr;
  TPDFType3Rasterizer* Type3 = nullptr;
  // Glyph units per text space unit (1000, or 1 through a Type 3 font
  // matrix) and the scale of the font program's own matrix.
  double O = 1000;
  double U = 1.0;
  bool Vertical = false;
  TPDFMatrix M;
  // Type 3 glyph space is measured through the font matrix: spacings and
  // rise in text space become glyph units by dividing by it.
  double GlyphA = 0, GlyphD = 0;
  double Rise = 0;
  bool Visible = false;
  double X = 0, Y = 0;
  // Filled glyphs are painted from coverage masks, gathered here until the
  // end of the operator.
  bool Coverage = false;
  int32_t Quality = 0;
  TGlyphMaskCache::TShortcutRef Shortcut;
  std::vector<TCoverageMask> Masks;
  // On a device that keeps vectors, filled glyphs are outlines kept once by
  // the canvas, shown at their origins at the end of the operator.
  bool Forms = false;
  std::vector<uint32_t> FormGlyphs;
  std::vector<GpPointF> FormOrigins;
  // The code (and, in a composite font, its CID and its byte count) being
  // drawn.
  uint32_t Code = 0;
  int32_t CID = 0;
  int32_t CodeBytes = 0;
};

void TPDFRenderer::ShowTextOnCanvas() {
  TPDFRenderRun& r = *Run;
  const int32_t start = ShownOperandStart();
  struct DropOperands {
    TPDFRenderer* Renderer;
    int32_t Start;
    ~DropOperands() {
      if (Renderer->Run != nullptr) Renderer->DropShownOperands(Start);
    }
  } drop{this, start};

  TGlyphRun run;
  if (!BeginGlyphRun(run)) return;
  const TPDFMatrix savedMatrix = Matrix;
  struct RestoreMatrix {
    TPDFRenderer* Renderer;
    TPDFMatrix Saved;
    ~RestoreMatrix() { Renderer->Matrix = Saved; }
  } restoreMatrix{this, savedMatrix};

  // The glyphs of a Type 3 font run content of their own, which may use
  // the operand stack: their run reads a copy of its operands. Other runs
  // read them where they lie.
  std::vector<std::string> copied;
  if (run.Type3 != nullptr) copied.assign(r.Operands.begin() + start, r.Operands.end());
  const std::string* first = run.Type3 != nullptr ? copied.data() : r.Operands.data() + start;
  const size_t count = run.Type3 != nullptr ? copied.size() : r.Operands.size() - static_cast<size_t>(start);
  for (size_t i = 0; i < count; ++i) {
    const std::string& operand = first[i];
    if (!IsStringOperand(operand)) {
      if (run.U == 0) continue;
      double n = 0;
      ParseDecimalText(operand, n);
      // Thousandths of text space in glyph units; horizontal scaling
      // reaches them through the end of the operator, like the advances.
      const double shift = run.Type3 != nullptr ? n / 1000 / run.GlyphA : n * run.O / 1000 / run.U;
      (run.Vertical ? run.Y : run.X) -= shift;
      continue;
    }
    const std::string bytes = ShownBytes(operand);
    if (run.Font->Composite)
      ShowCompositeString(run, bytes);
    else
      ShowSimpleString(run, bytes);
  }
  EndGlyphRun(run);
  // Room for a line or two of glyphs is kept; a run longer than that lets
  // its room go.
  constexpr size_t kSpareMasks = 2048;
  if (run.Masks.capacity() > SpareMasks.capacity() && run.Masks.capacity() <= kSpareMasks)
    SpareMasks = std::move(run.Masks);
}

bool TPDFRenderer::BeginGlyphRun(TGlyphRun& Glyphs) {
  TPDFRenderRun& r = *Run;
  TPDFFontCollectionData* font = FontCollection != nullptr ? FontCollection->CurrentFont : nullptr;
  const double size = r.State.FontSize;
  if (font == nullptr || size == 0) return false;
  Glyphs.Font = font;
  Glyphs.FontObjNum = font->ObjNum;
  Glyphs.Size = size;
  TPDFRenderDevice& device = Device();
  Glyphs.Device = &device;
  Glyphs.EPS = device.WritesPostScript();
  Glyphs.Target = device.GlyphCanvas();
  const int32_t mode = r.State.TextRenderMode;
  if (!Glyphs.EPS && Glyphs.Target != nullptr && mode >= 4 && mode <= 7)
    Glyphs.Recorder = std::make_unique<TTextClipRecorder>(*Glyphs.Target, r.TextClip);
  Glyphs.GlyphTarget = Glyphs.Recorder ? Glyphs.Recorder.get() : Glyphs.Target;

  Glyphs.Vertical = TextEndsWith(font->EncodingCMapName, "-V");
  Glyphs.Rasterizer = font->Rasterizer.get();
  Glyphs.Type3 = dynamic_cast<TPDFType3Rasterizer*>(Glyphs.Rasterizer);
  if (Glyphs.Rasterizer != nullptr) {
    Glyphs.Rasterizer->TextRenderMode = r.State.TextRenderMode;
    if (Settings.GDIPlusGlyphs && !Glyphs.EPS && device.PaintsWithGDIPlus())
      Glyphs.Rasterizer->AttachCanvas(Glyphs.Target);
    Glyphs.U = Glyphs.Rasterizer->GetFontMatrixScale();
  }
  if (Glyphs.Target != nullptr) Glyphs.Target->NewPath();
  if (!Glyphs.EPS) {
    device.ApplyFillStyle(0);
    device.ApplyStrokeStyle();
  }

  TPDFGraphicsState& s = r.State;
  Glyphs.HorizontalScaling = s.HorizontalScaling;
  MatrixMultiply(Glyphs.M, s.TextMatrix, Matrix);
  if (Glyphs.Type3 != nullptr) {
    Glyphs.O = 1;
    MatrixMultiply(Glyphs.M, Glyphs.Type3->FontMatrix, Glyphs.M);
    Glyphs.Type3->FillColor = s.FillColor;
  }
  const double scale = size / Glyphs.O;
  MatrixMultiply(Glyphs.M, TPDFMatrix{scale * Glyphs.HorizontalScaling / 100, 0, 0, scale, 0, 0}, Glyphs.M);

  const TPDFType3Rasterizer* type3 = Glyphs.Type3;
  Glyphs.GlyphA = type3 != nullptr && type3->FontMatrix.A != 0 ? type3->FontMatrix.A : 1.0 / Glyphs.O;
  Glyphs.GlyphD = type3 != nullptr && type3->FontMatrix.D != 0 ? type3->FontMatrix.D : 1.0 / Glyphs.O;
  Glyphs.Rise = s.TextRise / Glyphs.GlyphD / size;
  Glyphs.Visible = r.ContentVisible && Glyphs.Rasterizer != nullptr && Glyphs.Target != nullptr;
  // Plain fills of outline fonts in a solid colour over what is there take
  // the masks (where the device paints them); everything else builds the
  // path. Type 3 glyphs that are one stencil mask take them too, where a
  // device keeps no vectors.
  const bool plainFill = Glyphs.Visible && mode == 0 && !Glyphs.EPS && Glyphs.Recorder == nullptr &&
                         !Settings.GDIPlusGlyphs && s.FillPattern == nullptr && s.BlendMode == 0;
  Glyphs.Forms = plainFill && device.GlyphFormsUsable();
  Glyphs.Coverage = plainFill && !Glyphs.Forms && device.CoverageMasksUsable();
  if (Glyphs.Type3 != nullptr) Glyphs.Forms = false;
  if (Glyphs.Coverage) {
    if (!GlyphMasks) GlyphMasks = std::make_unique<TGlyphMaskCache>();
    Glyphs.Quality = device.CoverageQuality(Glyphs.Type3 != nullptr);
    Glyphs.Masks = std::move(SpareMasks);
    Glyphs.Masks.clear();
    const TPDFMatrix& m = Glyphs.M;
    Glyphs.Shortcut = GlyphMasks->Shortcut(
        TGlyphMaskKey{Glyphs.Rasterizer->Serial, std::string(), m.A, m.B, m.C, m.D, 0, 0, Glyphs.Quality});
  }
  return true;
}

bool TPDFRenderer::DrawCoverageGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key) {
  const TPDFMatrix& M = Glyphs.M;
  double ox, oy;
  // A Type 3 glyph's procedure starts at the pen in glyph space.
  if (!GlyphOrigin(M, Glyphs.Type3 != nullptr ? 1.0 : Glyphs.U, GX, GY, ox, oy)) return false;
  // The origin snaps to quarters of a pixel along an upright or sideways
  // line and to whole pixels across it; to eighths both ways on a slant.
  // Finer steps along the line change no more than the peers differ by
  // among themselves, and every step is one more mask of each glyph. The
  // pictures of Type 3 glyphs snap so too: each step is one resampling of
  // the picture.
  double sx, sy;
  if (M.B == 0 && M.C == 0) {
    sx = RoundHalfAway(ox * 4) / 4, sy = RoundHalfAway(oy);
  } else if (M.A == 0 && M.D == 0) {
    sx = RoundHalfAway(ox), sy = RoundHalfAway(oy * 4) / 4;
  } else {
    sx = RoundHalfAway(ox * 8) / 8, sy = RoundHalfAway(oy * 8) / 8;
  }
  const double ix = FloorWhole(sx), iy = FloorWhole(sy);
  // Whole sixteenths of a pixel: the products are exact.
  const auto subX = static_cast<int32_t>((sx - ix) * 16);
  const auto subY = static_cast<int32_t>((sy - iy) * 16);
  // Along an upright or sideways line a glyph has four steps: its code and
  // step find its mask in the run's shortcut.
  size_t place = TGlyphMaskCache::kShortcutSize;
  if (M.B == 0 && M.C == 0 && subY == 0 && subX % 4 == 0 && subX < 16)
    place = (Glyphs.Code & 0xFF) * 4 + static_cast<size_t>(subX / 4);
  else if (M.A == 0 && M.D == 0 && subX == 0 && subY % 4 == 0 && subY < 16)
    place = (Glyphs.Code & 0xFF) * 4 + static_cast<size_t>(subY / 4);
  const TGlyphMask* mask = GlyphMasks->FindShortcut(Glyphs.Shortcut, place, Key, subX, subY);
  if (mask == nullptr) {
    const TGlyphMaskKey key{Glyphs.Rasterizer->Serial, Key, M.A, M.B, M.C, M.D, subX, subY, Glyphs.Quality};
    mask = GlyphMasks->Find(key);
    if (mask == nullptr) {
      const TPDFMatrix placed{M.A, M.B, M.C, M.D, sx - ix, sy - iy};
      TGlyphMask made;
      GpRect bounds;
      if (Glyphs.Type3 != nullptr) {
        made.Usable = Type3StencilCoverage(*Glyphs.Type3, Key, placed, bounds, made.Data, made.Stride);
      } else {
        TGlyphOutlineRecorder outline;
        double x = 0, y = 0;
        if (!Glyphs.Rasterizer->DrawGlyph(x, y, 0, Key, placed, outline))
          DrawStandInGlyph(Glyphs, 0, 0, Key, placed, outline);
        made.Usable =
            !outline.Overflow && Glyphs.Device->PathCoverage(outline.Points, outline.Types, bounds, made.Data, made.Stride);
      }
      if (made.Usable) made.X = bounds.X, made.Y = bounds.Y, made.Width = bounds.Width, made.Height = bounds.Height;
      if (!made.Usable) made.Data.clear();
      mask = &GlyphMasks->Add(key, std::move(made));
      ++glyphMasksMade_;
    }
    GlyphMasks->KeepShortcut(Glyphs.Shortcut, place, key);
  }
  if (!mask->Usable) return false;
  if (mask->Width > 0 && mask->Height > 0) {
    Glyphs.Masks.push_back(TCoverageMask{mask->Data.data(), mask->Stride, static_cast<INT>(ix) + mask->X,
                                         static_cast<INT>(iy) + mask->Y, mask->Width, mask->Height});
  }
  // A run of many new glyphs paints what it has before the cache lets any go,
  // and a run of very many glyphs (a string of millions) paints them a batch
  // at a time rather than gathering them all.
  constexpr size_t kMasksPerPaint = size_t{1} << 16;
  if (GlyphMasks->OverBudget() || Glyphs.Masks.size() >= kMasksPerPaint) PaintCoverage(Glyphs);
  return true;
}

namespace {
// The text and advance (O units) of a code of the font, without spacing
// (defined with the funnel's characters below).
void GlyphCharacter(TPDFFontCollection& Collection, const TPDFFontCollectionData& Font, uint32_t Code,
                    int32_t CodeBytes, std::u16string& Text, double& Advance);
}  // namespace

bool TPDFRenderer::DrawFormGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key) {
  const TPDFMatrix& M = Glyphs.M;
  double ox, oy;
  if (!GlyphOrigin(M, Glyphs.U, GX, GY, ox, oy)) return false;
  // The outline at the origin: the font, the glyph and the matrix without
  // its translation name it.
  std::string key(reinterpret_cast<const char*>(&Glyphs.Rasterizer->Serial), sizeof Glyphs.Rasterizer->Serial);
  for (const double v : {M.A, M.B, M.C, M.D}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
  key += Key;
  int32_t form = Glyphs.Device->FindGlyphForm(key);
  if (form < 0) {
    TGlyphOutlineRecorder outline;
    double x = 0, y = 0;
    const TPDFMatrix placed{M.A, M.B, M.C, M.D, 0, 0};
    if (!Glyphs.Rasterizer->DrawGlyph(x, y, 0, Key, placed, outline))
      DrawStandInGlyph(Glyphs, 0, 0, Key, placed, outline);
    if (outline.Overflow) return false;
    // The glyph stands for its code's text, in a font whose em is the unit
    // of the code's width (O units of glyph space), advancing by it.
    std::u16string text;
    double advance = 0;
    GlyphCharacter(*FontCollection, *Glyphs.Font, Glyphs.Code, Glyphs.CodeBytes, text, advance);
    form = Glyphs.Device->AddGlyphForm(key, outline.Points, outline.Types, text, std::hypot(M.C, M.D) * Glyphs.O,
                                       advance / 1000);
    if (form < 0) return false;
  }
  Glyphs.FormGlyphs.push_back(static_cast<uint32_t>(form));
  Glyphs.FormOrigins.push_back(GpPointF{static_cast<REAL>(ox), static_cast<REAL>(oy)});
  return true;
}

void TPDFRenderer::PaintCoverage(TGlyphRun& Glyphs) {
  if (!Glyphs.Masks.empty()) Glyphs.Device->FillCoverage(Glyphs.Masks.data(), static_cast<int32_t>(Glyphs.Masks.size()));
  Glyphs.Masks.clear();
  if (GlyphMasks) GlyphMasks->Trim();
}

namespace {

// Whether a glyph placed at (GX, GY) of a run lies wholly beyond the range
// glyphs are drawn in, where no target's pixels are: its origin further
// out than that range and four ems more (no outline reaches further from
// its origin). Such a glyph is passed over, its advance taken as ever; a
// string of millions of glyphs then costs what its glyphs on the page cost,
// where drawing each far one as an outline cost seconds a million.
bool GlyphBeyondReach(const TPDFMatrix& M, double U, double GX, double GY) {
  constexpr double kRange = 1 << 24;
  const double em = 1000 * (std::fabs(M.A) + std::fabs(M.B) + std::fabs(M.C) + std::fabs(M.D));
  const double px = GX * U, py = GY * U;
  const double ox = M.A * px + M.C * py + M.E, oy = M.B * px + M.D * py + M.F;
  if (!std::isfinite(em) || !std::isfinite(ox) || !std::isfinite(oy)) return false;
  return std::fabs(ox) > kRange + 4 * em || std::fabs(oy) > kRange + 4 * em;
}

}  // namespace

void TPDFRenderer::DrawRunGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key) {
  // (A Type 3 glyph's procedure may draw anywhere: it is run whatever its
  // place.)
  if (Glyphs.Type3 == nullptr && Glyphs.Recorder == nullptr && GlyphBeyondReach(Glyphs.M, Glyphs.U, GX, GY)) return;
  if (Glyphs.Type3 != nullptr) {
    if (Glyphs.Coverage && DrawCoverageGlyph(Glyphs, GX, GY, Key)) return;
    // Masks gathered so far are painted first, in the colour they were
    // gathered in: a procedure may set its own.
    if (Glyphs.Coverage && !Glyphs.Masks.empty()) {
      Glyphs.Device->ApplyFillStyle(1);
      PaintCoverage(Glyphs);
    }
    DrawType3Glyph(*Glyphs.Type3, Glyphs.FontObjNum, GX, GY, Key, Glyphs.M);
    return;
  }
  if (Glyphs.Coverage && DrawCoverageGlyph(Glyphs, GX, GY, Key)) return;
  if (Glyphs.Forms && DrawFormGlyph(Glyphs, GX, GY, Key)) return;
  if (!Glyphs.Rasterizer->DrawGlyph(GX, GY, 0, Key, Glyphs.M, *Glyphs.GlyphTarget))
    DrawStandInGlyph(Glyphs, GX, GY, Key, Glyphs.M, *Glyphs.GlyphTarget);
}

void TPDFRenderer::DrawStandInGlyph(TGlyphRun& Glyphs, double GX, double GY, const std::string& Key,
                                    const TPDFMatrix& M, TPDFGenericCanvas& Target) {
  if (!Glyphs.Rasterizer->GlyphOutlineFailed(Key)) return;
  TPDFFontCollectionData& font = *Glyphs.Font;
  TPDFFontRasterizer* standIn = FontCollection->GlyphStandIn(font);
  if (standIn == nullptr) return;
  // A composite font's stand-in draws the code's character; a simple
  // font's the glyph of the same name.
  std::string key = Key;
  if (font.Composite) {
    TCorvanPDFLibraryCMapUnits units{};
    int32_t u = 0;
    if (font.UnicodeCMap != nullptr && font.UnicodeCMap->MapCode(Glyphs.Code, units, Glyphs.CodeBytes) > 0)
      u = units[0];
    else if (font.CollectionUnicode != nullptr && Glyphs.CID >= 0 && Glyphs.CID <= 0xFFFF)
      u = font.CollectionUnicode->Lookup(static_cast<uint16_t>(Glyphs.CID));
    if (u <= 0) return;
    key = "GID:" + IntegerToText(u);
  }
  // The pen runs in the program's units; the stand-in's may differ.
  const double scale = standIn->GetFontMatrixScale();
  if (scale == 0) return;
  double x = GX * Glyphs.U / scale, y = GY * Glyphs.U / scale;
  standIn->DrawGlyph(x, y, 0, key, M, Target);
}

std::string TPDFRenderer::CompositeGlyphKey(const TPDFFontCollectionData& Font, uint32_t Code, int32_t CodeBytes,
                                            int32_t& CID) {
  const bool byUnicode = Font.UnicodeCMap != nullptr && !Font.ProgramEmbedded;
  CID = static_cast<int32_t>(Code);
  bool mapped = false;
  if (byUnicode) {
    TCorvanPDFLibraryCMapUnits units{};
    if (Font.UnicodeCMap->MapCode(Code, units, CodeBytes) > 0) {
      CID = units[0];
      mapped = true;
    }
  }
  if (!mapped) {
    if (Font.GlyphMapRead && Font.EncodingCMapEmbedded) {
      // The CIDToGIDMap is indexed by CID: the code goes through the
      // embedded CMap first (an identity CMap leaves it as it is).
      const int32_t cid =
          FontCollection->MapCodeThroughCMap(Font.EncodingCMapIndex, static_cast<uint32_t>(CID), CodeBytes);
      if (cid != -1) CID = cid;
      mapped = true;
    } else if (!(Code == 32 && Font.SingleByteCodes) && Font.EncodingCMapIndex != -1) {
      const int32_t cid =
          FontCollection->MapCodeThroughCMap(Font.EncodingCMapIndex, static_cast<uint32_t>(CID), CodeBytes);
      if (cid != -1) {
        CID = cid;
        mapped = true;
      }
    }
  }
  const int32_t a = CID;
  if (byUnicode) return "GID:" + IntegerToText(a);
  if (Font.ProgramUnusable) {
    // The stand-in of a program that cannot be read draws the character the
    // code stands for; the CID still gives the width.
    TCorvanPDFLibraryCMapUnits units{};
    if (Font.UnicodeCMap != nullptr && Font.UnicodeCMap->MapCode(Code, units, CodeBytes) > 0)
      return "GID:" + IntegerToText(units[0]);
    if (Font.CollectionUnicode != nullptr && a >= 0 && a <= 0xFFFF) {
      const uint16_t u = Font.CollectionUnicode->Lookup(static_cast<uint16_t>(a));
      if (u != 0) return "GID:" + IntegerToText(u);
    }
  }
  if (!mapped && Code == 32 && Font.SingleByteCodes) return "GID:32";
  if (Font.GlyphMap != nullptr) {
    const uint16_t g = a >= 0 && a <= 0xFFFF ? Font.GlyphMap->Lookup(static_cast<uint16_t>(a)) : 0;
    return "GID:" + IntegerToText(g != 0 ? g : a);
  }
  if (!Font.IdentitySubstitute || Font.ProgramEmbedded) return "GID:" + IntegerToText(a);
  int32_t t = -1;
  if (!SubstituteEntry(a, t) || t == -1) return "GID:" + IntegerToText(a);
  return "GID:" + IntegerToText(Font.FontKind != "CIDFontType0" ? t - 2 : t);
}

void TPDFRenderer::ShowCompositeString(TGlyphRun& Glyphs, const std::string& Bytes) {
  TPDFFontCollectionData& font = *Glyphs.Font;
  const TPDFGraphicsState& s = Run->State;
  const double O = Glyphs.O, U = Glyphs.U, size = Glyphs.Size;
  std::vector<uint32_t> codes;
  std::vector<uint8_t> lengths;
  FontCollection->StringToCodes(Bytes, codes, &lengths);
  for (size_t k = 0; k < codes.size(); ++k) {
    const uint32_t c = codes[k];
    const int32_t bytes = k < lengths.size() ? lengths[k] : 0;
    int32_t a = 0;
    const std::string key = CompositeGlyphKey(font, c, bytes, a);
    Glyphs.Code = c;
    Glyphs.CID = a;
    Glyphs.CodeBytes = bytes;
    double w = O, e = 0;
    if (font.CIDWidthList) {
      const bool byCID = font.UnicodeCMap == nullptr || font.ProgramEmbedded;
      double width = 0;
      if (CompositeWidth(*FontCollection, font, byCID ? a : static_cast<int32_t>(c),
                         font.UnicodeCMap ? static_cast<int32_t>(c) : a, font.UnicodeCMap ? bytes : 0, width)) {
        e = s.CharSpacing * O / size;
        if (c == 32 && font.SingleByteCodes) e += s.WordSpacing * O / size;
        w = width + e;
      }
    }
    // The pen runs in the program's units, which the end of the operator
    // scales by U: widths in thousandths of text space are divided by it,
    // as for simple fonts.
    if (U != 0 && U != 1) {
      w /= U;
      e /= U;
    }
    const double units = U != 0 && U != 1 ? U : 1;
    if (Glyphs.Visible) {
      if (Glyphs.Vertical)
        DrawRunGlyph(Glyphs, Glyphs.X - w / 2, Glyphs.Y - font.VertDefault[0] / units, key);
      else
        DrawRunGlyph(Glyphs, Glyphs.X, Glyphs.Rise, key);
    }
    if (Glyphs.Vertical)
      Glyphs.Y += font.VertDefault[1] / units + e;
    else
      Glyphs.X += w;
  }
}

void TPDFRenderer::ShowSimpleString(TGlyphRun& Glyphs, const std::string& Bytes) {
  const TPDFFontCollectionData& font = *Glyphs.Font;
  const TPDFGraphicsState& s = Run->State;
  const double U = Glyphs.U;
  for (const char byte : Bytes) {
    const uint8_t c = static_cast<uint8_t>(byte);
    double w = font.CodeWidths[c];
    // Horizontal scaling reaches the advance through the end of the
    // operator only, as for every other font.
    if (Glyphs.Rasterizer != nullptr && U != 0 && U != 1) w = w / U;
    const double divisor = U != 0 ? U : 1;
    w += s.CharSpacing / Glyphs.GlyphA / Glyphs.Size / divisor;
    if (c == 32) w += s.WordSpacing / Glyphs.GlyphA / Glyphs.Size / divisor;
    Glyphs.Code = c;
    if (Glyphs.Visible) DrawRunGlyph(Glyphs, Glyphs.X, Glyphs.Rise, font.GlyphNames[c]);
    Glyphs.X += w;
  }
}

void TPDFRenderer::EndGlyphRun(TGlyphRun& Glyphs) {
  TPDFGraphicsState& s = Run->State;
  // The pen back in text space; horizontal scaling widens the horizontal
  // advance only.
  const double unit = (Glyphs.U != 0 ? Glyphs.U : 1) * Glyphs.GlyphA * Glyphs.Size;
  const double tx = Glyphs.HorizontalScaling * (Glyphs.X * unit) / 100;
  const double ty = Glyphs.Y * unit;
  MatrixMultiply(s.TextMatrix, Translation(tx, ty), s.TextMatrix);
  if (Glyphs.Coverage) {
    Glyphs.Device->ApplyFillStyle(1);
    PaintCoverage(Glyphs);
  }
  if (Glyphs.Forms && !Glyphs.FormGlyphs.empty()) {
    Glyphs.Device->ApplyFillStyle(1);
    Glyphs.Device->FillGlyphForms(Glyphs.FormGlyphs, Glyphs.FormOrigins);
    Glyphs.FormGlyphs.clear();
    Glyphs.FormOrigins.clear();
  }
  PaintText(Glyphs.Target);
}

void TPDFRenderer::PaintText(TPDFGenericCanvas* Target) {
  const int32_t mode = Run->State.TextRenderMode;
  const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  Device().PaintGlyphs(Target, fill, stroke);
}

void TPDFRenderer::DrawType3Glyph(TPDFType3Rasterizer& Font, int32_t FontObjNum, double X, double Y,
                                  const std::string& Key, const TPDFMatrix& M) {
  std::string proc;
  Font.GetCharProc(Key, proc);
  if (proc.empty()) return;
  // A glyph that shows text of a font whose glyph is being drawn would draw
  // itself again; and glyphs within glyphs are counted, so that fonts
  // showing each other cannot multiply the work without end.
  for (const TPDFType3Rasterizer* active : ActiveType3Fonts)
    if (active == &Font) return;
  if (!ActiveType3Fonts.empty()) {
    if (NestedType3Glyphs >= kRendererMaxNestedType3Glyphs) return;
    ++NestedType3Glyphs;
  } else {
    NestedType3Glyphs = 0;
  }
  PushGraphicsState();
  TPDFDictionary* const savedResources = InheritedResources;
  const TPDFMatrix savedMatrix = Matrix;
  ActiveType3Fonts.push_back(&Font);
  struct Restore {
    TPDFRenderer* Renderer;
    TPDFDictionary* Resources;
    TPDFMatrix Matrix;
    int32_t FontObjNum;
    bool Popped = false;
    ~Restore() {
      Renderer->ActiveType3Fonts.pop_back();
      if (!Popped && Renderer->Run != nullptr) Renderer->PopGraphicsState(false);
      Renderer->InheritedResources = Resources;
      Renderer->Matrix = Matrix;
      if (Renderer->FontCollection != nullptr) Renderer->FontCollection->SelectFontByObjNum(FontObjNum);
    }
  } restore{this, savedResources, savedMatrix, FontObjNum};
  InheritedResources = Run->Resources;
  MatrixMultiply(Matrix, Translation(X, Y), M);
  SavedState = Run->State;
  InheritState = true;
  RenderContent(Run->Canvas, Font.FontDictionary, proc, nullptr);
  InheritState = false;
  restore.Popped = true;
  PopGraphicsState(false);
}

// ---------------------------------------------------------------------------
// The text variant.

TPDFTextColor TPDFRenderer::TextColour() const {
  const TPDFGraphicsState& s = Run->State;
  TPDFTextColor colour;
  if (TextFunnel != nullptr && TextFunnel->ColourAsCMYK &&
      (s.FillColorSpace == "DeviceCMYK" || s.FillAlternateSpace == "DeviceCMYK")) {
    for (const double component : s.FillCMYK) {
      const double value = std::fmin(std::fmax(component * 255, 0.0), 255.0);
      colour.ColourText += HexByte(Round32(std::isfinite(value) ? value : 0));
      colour.ColourComponents.push_back(component);
    }
    return colour;
  }
  const int32_t red = s.FillColor & 0xFF, green = (s.FillColor >> 8) & 0xFF, blue = (s.FillColor >> 16) & 0xFF;
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(red) & 0xFFu,
                static_cast<unsigned>(green) & 0xFFu, static_cast<unsigned>(blue) & 0xFFu);
  colour.ColourText = text;
  colour.ColourComponents = {red / 255.0, green / 255.0, blue / 255.0};
  return colour;
}

namespace {

// The box of the pieces of one text operator: ascent A and descent D in
// glyph units (from the font's metrics, else its bounding box, else the
// font size), and the device font size F handed to the funnel.
struct TFunnelPieceBox {
  double A = 0, D = 0, F = 0;
};

TFunnelPieceBox FunnelPieceBox(const TPDFFontCollectionData& Font, const TPDFType3Rasterizer* Type3,
                               const TPDFMatrix& M, double Size, double O, bool OmitDescent) {
  const double bboxTop = Font.BBox[1], bboxBottom = Font.BBox[3];
  double A = Font.Ascent, D = -std::fabs(Font.Descent);
  if (A == 0 && D == 0) {
    A = bboxTop * Size * M.A / 1.5;
    D = -std::fabs(bboxBottom * Size * M.A) / 2;
    if (Type3 != nullptr) {
      A *= Type3->FontMatrix.A;
      D *= Type3->FontMatrix.A;
    }
  }
  if (A == 0 && D == 0) {
    A = Size * 2.5;
    D = -std::fabs(Size / 2);
  }
  if (A - D > 1500) {
    const double k = 1000 / (A - D);
    A *= k;
    D *= k;
  }
  if (!(A > 20)) {
    A = bboxTop * Size * M.A / 1.5;
    D = -std::fabs(bboxBottom * Size * M.A) / 2;
  }
  if (OmitDescent) D = 0;
  TPDFPoint origin, top;
  MatrixTransformPoint(M, TPDFPoint{0, 0}, origin);
  // The size is that of one unit of text space up the line: for a Type 3
  // font one unit over its font matrix, not the height of its glyph box,
  // so that word gaps are judged by the size the text is set at.
  const double em = Type3 != nullptr && Type3->FontMatrix.D != 0 ? 1 / Type3->FontMatrix.D : O;
  MatrixTransformPoint(M, TPDFPoint{0, em}, top);
  return {A, D, std::hypot(top.X - origin.X, top.Y - origin.Y)};
}

// One character of a shown string: its Unicode text P, its advance W in
// glyph units and the spacing part v of that advance (composite fonts count
// v in W, simple fonts add it).
struct TShownCharacter {
  std::u16string P;
  double W = 0, v = 0;
};

// The text and advance of one code of a composite font.
// CodeBytes: the byte count the code was read with, 0 when not known.
TShownCharacter CompositeCharacter(TPDFFontCollection& Collection, const TPDFFontCollectionData& Font, uint32_t Code,
                                   int32_t CodeBytes, double O, double Size, double Tc, double Tw,
                                   bool KeepControls) {
  TShownCharacter ch;
  int32_t H = static_cast<int32_t>(Code);
  TCorvanPDFLibraryCMapUnits units{};
  if (Font.UnicodeCMap != nullptr) {
    const int32_t count = Font.UnicodeCMap->MapCode(Code, units, CodeBytes);
    for (int32_t k = 0; k < std::min(count, 3); ++k) ch.P += static_cast<char16_t>(units[static_cast<size_t>(k)]);
  } else if (Font.EncodingCMapIndex != -1) {
    const int32_t cid = Collection.MapCodeThroughCMap(Font.EncodingCMapIndex, Code, CodeBytes);
    if (cid != -1) H = cid;
  } else if (Font.GlyphMap != nullptr) {
    const uint16_t g = Font.GlyphMap->Lookup(static_cast<uint16_t>(Code));
    if (g != 0) Collection.CodeToUnicode(g, ch.P);
  }
  int32_t entry = -1;
  if (Font.IdentitySubstitute && ch.P.empty() && SubstituteEntry(H, entry)) {
    const int32_t value = Font.FontKind == "CIDFontType0" ? entry : entry - 2;
    ch.P = std::u16string(1, static_cast<char16_t>(value & 0xFFFF));
  }
  if (ch.P.empty()) Collection.CodeToUnicode(H, ch.P);
  ch.W = O;
  if (Font.CIDWidthList) {
    const bool byCID = Font.UnicodeCMap == nullptr || Font.ProgramEmbedded;
    const int32_t code = static_cast<int32_t>(Code);
    double width = 0;
    if (CompositeWidth(Collection, Font, byCID ? H : code, Font.UnicodeCMap ? code : H,
                       Font.UnicodeCMap ? CodeBytes : 0, width)) {
      ch.v = Tc * O / Size;
      if (Code == 32 && Font.SingleByteCodes) ch.v += Tw * O / Size;
      ch.W = width + ch.v;
    }
  }
  NormaliseCompositeBlank(ch.P, KeepControls);
  return ch;
}

// The text and advance of one byte of a simple font. Horizontal scaling
// reaches the advance once, through the matrix and the text matrix update,
// as in the drawing variant.
TShownCharacter SimpleCharacter(TPDFFontCollection& Collection, const TPDFFontCollectionData& Font, uint8_t C,
                                double O, double Size, double Tc, double Tw, bool KeepControls) {
  TShownCharacter ch;
  ch.W = Font.CodeWidths[C];
  ch.v = Tc * O / Size;
  if (C == 32) ch.v += Tw * O / Size;
  TCorvanPDFLibraryCMapUnits units{};
  const int32_t count = Font.UnicodeCMap != nullptr ? Font.UnicodeCMap->MapCode(C, units) : -1;
  if (count > 0)
    for (int32_t k = 0; k < std::min(count, 3); ++k) ch.P += static_cast<char16_t>(units[static_cast<size_t>(k)]);
  else
    Collection.CodeToUnicode(C, ch.P);
  // A code that nothing maps comes out as itself: below U+0020 that is a
  // control character, no text. A tab or line end is a blank; any other
  // glyph has no character and gives none: it stands as a blank, which
  // keeps the words around it apart and the piece whole across it, and
  // which no line of text keeps on its own.
  if (!KeepControls) {
    bool blank = false;
    std::u16string kept;
    for (const char16_t c : ch.P) {
      if (c >= u' ') kept += c;
      else blank = true;
    }
    if (blank && (kept.empty() || kept.back() != u' ')) kept += u' ';
    ch.P = std::move(kept);
  }
  if (IsBlankText(ch.P) && C != 32) ch.v += Tw * O / std::fabs(Size);
  return ch;
}

void GlyphCharacter(TPDFFontCollection& Collection, const TPDFFontCollectionData& Font, uint32_t Code,
                    int32_t CodeBytes, std::u16string& Text, double& Advance) {
  TShownCharacter ch = Font.Composite
                           ? CompositeCharacter(Collection, Font, Code, CodeBytes, 1000, 1, 0, 0, false)
                           : SimpleCharacter(Collection, Font, static_cast<uint8_t>(Code & 0xFF), 1000, 1, 0, 0, false);
  Text = std::move(ch.P);
  Advance = ch.W;
}

// Cuts the characters of one text operator into pieces for the funnel by
// the blank, spacing and adjustment rules, keeping the pen: o along the
// line, t down a vertical line, u where the pending piece starts, v the
// spacing of the last character.
class TFunnelPieces {
public:
  using TEmit = std::function<void(const std::u16string& Text, double X, double Width,
                                   const std::vector<double>& Offsets)>;
  using TShown = std::function<bool(double X, double Width)>;

  // SpacingScale: the length on the page of one unit of text space, by
  // which the spacings are measured whether the size is set by Tf or by
  // the text matrix.
  // Shown tells whether a character at X of Width along the line can lie
  // on the page; one that cannot is left out before it is kept.
  TFunnelPieces(TPDFTextFunnel* Funnel, TEmit Emit, TShown Shown, double Tc, double Tw, double SpacingScale,
                bool Vertical, double VerticalAdvance)
      : funnel_(Funnel), emit_(std::move(Emit)), shown_(std::move(Shown)), wideTc_(Tc * SpacingScale > 1),
        wideTw_(Tw * SpacingScale > 1), spreadTc_(std::fabs(Tc * SpacingScale) > 1), vertical_(Vertical),
        verticalAdvance_(VerticalAdvance), keepApart_(Funnel != nullptr && Funnel->KeepWordsApart),
        cutDouble_(Funnel != nullptr && Funnel->CutAtDoubleBlank) {}

  double o = 0, t = 0;

  void Character(const TShownCharacter& Ch, bool Composite) {
    const std::u16string& P = Ch.P;
    const double W = Ch.W;
    v_ = Ch.v;
    const bool blank = IsBlankText(P);
    const double after = Composite ? o + W : o + W + v_;
    if (cutDouble_ && blank && !pending_.empty() && pending_.back() == u' ') {
      if (pending_ != u" ") emit_(pending_, u_, o - u_, offsets_);
      ClearPending();
      AllowJoin(false);
      u_ = after;
    } else if (!Composite && (wideTw_ || wideTc_) && blank && !pending_.empty()) {
      emit_(pending_, u_, o - u_, offsets_);
      ClearPending();
      AllowJoin(true);
      BlankBefore();
      u_ = o + W + v_;
    } else if (blank && !pending_.empty() && keepApart_) {
      emit_(pending_, u_, o - u_, offsets_);
      ClearPending();
      AllowJoin(false);
      u_ = after;
    } else if (blank && pending_.empty() && keepApart_) {
      AllowJoin(false);
      u_ = after;
    } else if (spreadTc_) {
      ClearPending();
      const std::vector<double> own(P.size(), o);
      if (Composite) {
        AllowJoin(!blank ? true : !keepApart_);
        emit_(P, o, W - v_, own);
        AllowJoin(!keepApart_);
        u_ = o + W;
      } else {
        emit_(P, o, W, own);
        AllowJoin(true);
        u_ = o + W + v_;
      }
    } else if (!Composite && wideTw_ && blank) {
      BlankBefore();
      u_ = o + W + v_;
    } else if (funnel_ != nullptr && !vertical_ && shown_ && !shown_(o, W)) {
      // Wholly off the page: the piece so far goes out and this character
      // is passed over, so a string of millions of glyphs running off the
      // page keeps only those on it.
      if (!pending_.empty()) emit_(pending_, u_, o - u_, offsets_);
      ClearPending();
      u_ = after;
    } else {
      const double step = P.empty() ? 0 : W / static_cast<double>(P.size());
      for (size_t k = 0; k < P.size(); ++k) {
        pending_ += P[k];
        offsets_.push_back(o + step * static_cast<double>(k));
      }
    }
    if (!Composite)
      o += W + v_;
    else if (vertical_)
      t += verticalAdvance_ + v_;
    else
      o += W;
  }

  // A TJ adjustment: the pending piece ends; the pen moves back by Shift.
  void Adjustment(double Shift) {
    if (!pending_.empty()) {
      emit_(pending_, u_, o - u_ - v_, offsets_);
      ClearPending();
      AllowJoin(true);
    }
    (vertical_ ? t : o) -= Shift;
    u_ = o - v_;
  }

  // The end of the operator: what is pending goes out, but for a lone blank
  // of words kept apart.
  void Finish() {
    if (!pending_.empty() && !(pending_ == u" " && keepApart_)) emit_(pending_, u_, o - u_ - v_, offsets_);
  }

private:
  void AllowJoin(bool Value) {
    if (funnel_ != nullptr) funnel_->SetAllowJoin(Value);
  }
  void BlankBefore() {
    if (funnel_ != nullptr) funnel_->SetBlankBefore();
  }
  void ClearPending() {
    pending_.clear();
    offsets_.clear();
  }

  TPDFTextFunnel* funnel_;
  TEmit emit_;
  TShown shown_;
  // Spacings wider than a point: word spacing, character spacing, and
  // character spacing either way.
  bool wideTc_, wideTw_, spreadTc_;
  bool vertical_;
  double verticalAdvance_;
  bool keepApart_, cutDouble_;
  double u_ = 0, v_ = 0;
  std::u16string pending_;
  std::vector<double> offsets_;
};

}  // namespace

void TPDFRenderer::ShowTextToFunnel() {
  TPDFRenderRun& r = *Run;
  TPDFFontCollectionData* font = FontCollection != nullptr ? FontCollection->CurrentFont : nullptr;
  TPDFGraphicsState& s = r.State;
  const double size = s.FontSize;
  if (font == nullptr || size == 0) return;
  const int32_t start = ShownOperandStart();
  struct DropOperands {
    TPDFRenderer* Renderer;
    int32_t Start;
    ~DropOperands() { Renderer->DropShownOperands(Start); }
  } drop{this, start};
  // Text hidden by optional content is not shown, and not extracted either:
  // the pen still moves over it.
  TPDFTextFunnel* funnel = r.ContentVisible ? TextFunnel : nullptr;

  // The matrix from glyph units to page space.
  double O = 1000;
  const bool vertical = TextEndsWith(font->EncodingCMapName, "-V");
  TPDFFontRasterizer* rasterizer = font->Rasterizer.get();
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(rasterizer);
  if (rasterizer != nullptr) rasterizer->TextRenderMode = s.TextRenderMode;
  const double Tz = s.HorizontalScaling, Tc = s.CharSpacing, Tw = s.WordSpacing;
  TPDFMatrix M;
  MatrixMultiply(M, s.TextMatrix, Matrix);
  const double spacingScale = std::hypot(M.A, M.B) * std::fabs(Tz) / 100;
  if (type3 != nullptr) {
    O = 1;
    MatrixMultiply(M, type3->FontMatrix, M);
  }
  const double scale = size / O;
  MatrixMultiply(M, TPDFMatrix{scale * Tz / 100, 0, 0, scale, 0, 0}, M);
  // Text-space lengths in glyph units: a Type 3 glyph unit is the font
  // matrix's share of text space across and up the line, as the drawing
  // variant measures advances, spacings and the rise.
  const double unitX = type3 != nullptr && type3->FontMatrix.A != 0 ? 1 / type3->FontMatrix.A : O;
  const double unitY = type3 != nullptr && type3->FontMatrix.D != 0 ? 1 / type3->FontMatrix.D : O;

  const TFunnelPieceBox box = FunnelPieceBox(*font, type3, M, size, O, funnel != nullptr && funnel->OmitDescent);
  const double pieceY = box.D + s.TextRise * unitY / std::fabs(size);
  const bool keepControls = funnel != nullptr && funnel->KeepControlChars;

  // The colour is that of the whole operator: made for its first piece.
  TPDFTextColor colour;
  bool colourMade = false;
  // What lies wholly outside the page's box or the boxes of the forms that
  // draw it is not shown: its text is left out.
  const std::array<double, 4>& clip = s.TextClip;
  const auto shown = [&](double X, double Width) {
    double left = HUGE_VAL, bottom = HUGE_VAL, right = -HUGE_VAL, top = -HUGE_VAL;
    const double height = box.A - box.D;
    for (const auto& [x, y] : {std::pair{X, pieceY}, std::pair{X + Width, pieceY}, std::pair{X + Width, pieceY + height},
                               std::pair{X, pieceY + height}}) {
      const TPDFPoint p = TransformPointBy(MakePoint(x, y), M);
      left = std::min(left, p.X), right = std::max(right, p.X);
      bottom = std::min(bottom, p.Y), top = std::max(top, p.Y);
    }
    for (const std::array<double, 4>* b : {&clip, static_cast<const std::array<double, 4>*>(&TextPageBox)})
      if (right < (*b)[0] || top < (*b)[1] || left > (*b)[2] || bottom > (*b)[3]) return false;
    return true;
  };
  auto emit = [&](const std::u16string& Text, double X, double Width, const std::vector<double>& Offsets) {
    if (funnel == nullptr || !shown(X, Width)) return;
    if (!colourMade) {
      colour = TextColour();
      colourMade = true;
    }
    funnel->AddText(M, Text, colour, font->FontName, box.F, X, pieceY, Width, box.A - box.D, Offsets);
  };
  TFunnelPieces pieces(funnel, emit, shown, Tc, Tw, spacingScale, vertical, font->VertDefault[1]);

  std::vector<uint32_t> codes;
  std::vector<uint8_t> lengths;
  // The shown operands are taken, not copied (a string operand may be
  // hundreds of megabytes); they leave the stack at the end anyway.
  const std::vector<std::string> operands(std::make_move_iterator(r.Operands.begin() + start),
                                          std::make_move_iterator(r.Operands.end()));
  for (const std::string& operand : operands) {
    if (!IsStringOperand(operand)) {
      double n = 0;
      ParseDecimalText(operand, n);
      double shift = 0;
      if (type3 != nullptr) {
        if (type3->FontMatrix.A != 0) shift = n * O / 1000 / type3->FontMatrix.A;
      } else {
        shift = n * O / 1000;
      }
      pieces.Adjustment(shift);
      continue;
    }
    const std::string bytes = ShownBytes(operand);
    if (font->Composite) {
      FontCollection->StringToCodes(bytes, codes, &lengths);
      for (size_t k = 0; k < codes.size(); ++k)
        pieces.Character(CompositeCharacter(*FontCollection, *font, codes[k], k < lengths.size() ? lengths[k] : 0, O,
                                            size, Tc, Tw, keepControls),
                         true);
    } else {
      for (const char byte : bytes)
        pieces.Character(
            SimpleCharacter(*FontCollection, *font, static_cast<uint8_t>(byte), unitX, size, Tc, Tw, keepControls),
            false);
    }
  }
  pieces.Finish();
  // The pen back in text space, through the font matrix for a Type 3 font.
  MatrixMultiply(s.TextMatrix, Translation(Tz * (size * pieces.o / unitX) / 100, pieces.t * size / O), s.TextMatrix);
}
