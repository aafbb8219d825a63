// Text showing: the operators Tj, ', " and TJ. On every output kind but the
// text funnel the glyphs of the shown strings are drawn through the current
// font's rasterizer into one path, which the text render mode fills, strokes,
// clips or discards. With the text funnel nothing is drawn: the strings
// become Unicode pieces with a position for every character.
#include <cmath>
#include <cstdio>
#include <memory>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Rtl.h"

namespace {

// Windows-1252 bytes 0x80..0x9F and their characters; 0 where the code
// page has none.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Text in the system code page (Windows-1252); a character it lacks becomes
// "?".
std::string WideToSystemCodePage(const std::u16string& Text) {
  std::string bytes;
  bytes.reserve(Text.size());
  for (const char16_t ch : Text) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
      bytes += static_cast<char>(ch);
      continue;
    }
    char byte = '?';
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == ch && ch != 0) byte = static_cast<char>(0x80 + i);
    bytes += byte;
  }
  return bytes;
}

bool IsStringOperand(const std::string& Token) { return !Token.empty() && (Token[0] == '(' || Token[0] == '<'); }

// The bytes of a shown string operand.
std::string ShownBytes(const std::string& Token) {
  if (Token[0] == '(') return TPDFStructure::DecodeLiteralString(Token);
  std::string bytes = TPDFStructure::DecodeHexString(Token);
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
    bytes = WideToSystemCodePage(PDFTextStringToWide(bytes));
  return bytes;
}

TPDFMatrix Translation(double X, double Y) { return TPDFMatrix{1, 0, 0, 1, X, Y}; }

// The width of a composite font's code in glyph units, without spacing;
// false when neither the CID, its mapping through the encoding CMap nor a
// default has an entry. WidthCID is the CID looked up first, CMapCode the
// code mapped through the encoding CMap when that misses.
bool CompositeWidth(TPDFFontCollection& Collection, const TPDFFontCollectionData& Font, int32_t WidthCID,
                    int32_t CMapCode, double& Width) {
  if (Font.FindCIDWidthEntry(WidthCID, Width)) return true;
  if ((Font.FontKind == "CIDFontType2" || Font.FontKind == "CIDFontType0") && Font.EncodingCMapIndex != -1) {
    const int32_t cid = Collection.MapCodeThroughCMap(Font.EncodingCMapIndex, static_cast<uint32_t>(CMapCode));
    if (Font.FindCIDWidthEntry(cid, Width)) return true;
  }
  return Font.FindDefaultWidthEntry(Width);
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

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch.

void TPDFRenderer::ShowText(bool ToFunnel) {
  if (ToFunnel)
    ShowTextToFunnel();
  else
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

  TPDFFontCollectionData* font = FontCollection != nullptr ? FontCollection->CurrentFont : nullptr;
  const double size = r.State.FontSize;
  if (font == nullptr || size == 0) return;
  const bool eps = OutputKind == 3;
  TPDFGenericCanvas* target = eps ? static_cast<TPDFGenericCanvas*>(EPSWriter.get()) : r.Canvas;

  double O = 1000;
  const bool vertical = TextEndsWith(font->EncodingCMapName, "-V");
  TPDFFontRasterizer* rasterizer = font->Rasterizer.get();
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(rasterizer);
  double U = 1.0;
  if (rasterizer != nullptr) {
    rasterizer->TextRenderMode = r.State.TextRenderMode;
    if (Settings.GDIPlusGlyphs && !eps && r.Canvas != nullptr && r.Canvas->Mode == TPDFPigmora::kModeGDIPlus)
      rasterizer->AttachCanvas(target);
    U = rasterizer->GetFontMatrixScale();
  }
  if (target != nullptr) target->NewPath();
  if (!eps) {
    ApplyFillStyle(0);
    ApplyStrokeStyle();
  }

  TPDFGraphicsState& s = r.State;
  const int32_t fontObjNum = font->ObjNum;
  const double Tz = s.HorizontalScaling;
  TPDFMatrix M;
  MatrixMultiply(M, s.TextMatrix, Matrix);
  if (type3 != nullptr) {
    O = 1;
    MatrixMultiply(M, type3->FontMatrix, M);
    type3->FillColor = s.FillColor;
  }
  const double scale = size / O;
  MatrixMultiply(M, TPDFMatrix{scale * Tz / 100, 0, 0, scale, 0, 0}, M);
  const TPDFMatrix savedMatrix = Matrix;
  struct RestoreMatrix {
    TPDFRenderer* Renderer;
    TPDFMatrix Saved;
    ~RestoreMatrix() { Renderer->Matrix = Saved; }
  } restoreMatrix{this, savedMatrix};

  double X = 0, Y = 0;
  const double rise = s.TextRise * O / size;
  const bool visible = r.ContentVisible && rasterizer != nullptr && target != nullptr;
  auto drawGlyph = [&](double GX, double GY, const std::string& Key) {
    if (type3 != nullptr) {
      DrawType3Glyph(*type3, fontObjNum, GX, GY, Key, M);
      return;
    }
    rasterizer->DrawGlyph(GX, GY, 0, Key, M, *target);
  };

  std::vector<uint32_t> codes;
  // Operands are read where they lie; a nested glyph run leaves them alone.
  const std::vector<std::string> operands(r.Operands.begin() + start, r.Operands.end());
  for (const std::string& operand : operands) {
    if (!IsStringOperand(operand)) {
      if (U == 0) continue;
      double n = 0;
      ParseDecimalText(operand, n);
      double shift;
      if (type3 != nullptr) {
        if (type3->FontMatrix.A == 0) continue;
        shift = n * O / 1000 / U * Tz / 100 / type3->FontMatrix.A;
      } else {
        shift = std::fabs(Tz) * (n * O / 1000 / U) / 100;
      }
      (vertical ? Y : X) -= shift;
      continue;
    }
    const std::string bytes = ShownBytes(operand);
    if (font->Composite) {
      FontCollection->StringToCodes(bytes, codes);
      const bool byUnicode = font->UnicodeCMap != nullptr && !font->ProgramEmbedded;
      for (const uint32_t c : codes) {
        int32_t a = static_cast<int32_t>(c);
        bool mapped = false;
        if (byUnicode) {
          TCorvanPDFLibraryCMapUnits units{};
          if (font->UnicodeCMap->MapCode(c, units) > 0) {
            a = units[0];
            mapped = true;
          }
        }
        if (!mapped) {
          if (font->GlyphMapRead && font->EncodingCMapEmbedded) {
            mapped = true;
          } else if (!(c == 32 && font->SingleByteCodes) && font->EncodingCMapIndex != -1) {
            const int32_t cid = FontCollection->MapCodeThroughCMap(font->EncodingCMapIndex, static_cast<uint32_t>(a));
            if (cid != -1) {
              a = cid;
              mapped = true;
            }
          }
        }
        std::string key;
        if (!byUnicode) {
          if (!mapped && c == 32 && font->SingleByteCodes) {
            key = "GID:32";
          } else if (font->GlyphMap != nullptr) {
            const uint16_t g = a >= 0 && a <= 0xFFFF ? font->GlyphMap->Lookup(static_cast<uint16_t>(a)) : 0;
            key = "GID:" + IntegerToText(g != 0 ? g : a);
          } else if (!font->IdentitySubstitute || font->ProgramEmbedded) {
            key = "GID:" + IntegerToText(a);
          } else {
            int32_t t = -1;
            if (!SubstituteEntry(a, t) || t == -1)
              key = "GID:" + IntegerToText(a);
            else
              key = "GID:" + IntegerToText(font->FontKind != "CIDFontType0" ? t - 2 : t);
          }
        } else {
          key = "GID:" + IntegerToText(a);
        }
        double w = O, e = 0;
        if (font->CIDWidthList) {
          const bool byCID = font->UnicodeCMap == nullptr || font->ProgramEmbedded;
          double width = 0;
          if (CompositeWidth(*FontCollection, *font, byCID ? a : static_cast<int32_t>(c), font->UnicodeCMap ? static_cast<int32_t>(c) : a, width)) {
            e = s.CharSpacing * O / size;
            if (c == 32 && font->SingleByteCodes) e += s.WordSpacing * O / size;
            w = width + e;
          }
        }
        if (visible) {
          if (vertical)
            drawGlyph(X - w / 2, Y - font->VertDefault[0], key);
          else
            drawGlyph(X, rise, key);
        }
        if (vertical)
          Y += font->VertDefault[1] + e;
        else
          X += w;
      }
    } else {
      for (const char byte : bytes) {
        const uint8_t c = static_cast<uint8_t>(byte);
        double w = font->CodeWidths[c];
        // Horizontal scaling reaches the advance through the end of the
        // operator only, as for every other font.
        if (rasterizer != nullptr && U != 0 && U != 1) w = w / U;
        const double divisor = U != 0 ? U : 1;
        w += s.CharSpacing * O / size / divisor;
        if (c == 32) w += s.WordSpacing * O / size / divisor;
        if (visible) drawGlyph(X, rise, font->GlyphNames[c]);
        X += w;
      }
    }
  }

  double tx, ty;
  if (U != 0) {
    tx = Tz * (U * (size * X) / O) / 100;
    ty = Tz * (U * (Y * size) / O) / 100;
  } else {
    tx = Tz * (size * X / O) / 100;
    ty = Y * size / O * Tz / 100;
  }
  MatrixMultiply(s.TextMatrix, Translation(tx, ty), s.TextMatrix);
  PaintText(target, eps);
}

void TPDFRenderer::PaintText(TPDFGenericCanvas* Target, bool EPS) {
  TPDFRenderRun& r = *Run;
  const int32_t mode = r.State.TextRenderMode;
  const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  const bool clip = mode >= 4 && mode <= 7;
  if (Target == nullptr) return;
  if (EPS) {
    TPDFEPSExport& writer = *EPSWriter;
    if (fill) {
      writer.WriteColor(r.State.FillColorText);
      writer.WriteFill(false);
    }
    if (stroke) {
      writer.WriteColor(r.State.StrokeColorText);
      writer.WriteStroke();
    }
    return;
  }
  TPDFPigmora* canvas = r.Canvas;
  if (canvas == nullptr || Target != canvas) return;
  if (clip) canvas->ClipPath(1);
  if (stroke) ApplyStrokeStyle();
  if (fill) ApplyFillStyle(1);
  if (fill && stroke)
    canvas->FillAndStroke();
  else if (fill)
    canvas->Fill();
  else if (stroke)
    canvas->Stroke();
  else
    canvas->EndPath();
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
  colour.ColourText = "#" + HexByte(red) + HexByte(green) + HexByte(blue);
  colour.ColourComponents = {red / 255.0, green / 255.0, blue / 255.0};
  return colour;
}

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
  TPDFTextFunnel* funnel = TextFunnel;

  double O = 1000;
  const bool vertical = TextEndsWith(font->EncodingCMapName, "-V");
  TPDFFontRasterizer* rasterizer = font->Rasterizer.get();
  auto* type3 = dynamic_cast<TPDFType3Rasterizer*>(rasterizer);
  if (rasterizer != nullptr) rasterizer->TextRenderMode = s.TextRenderMode;
  const double Tz = s.HorizontalScaling, Tc = s.CharSpacing, Tw = s.WordSpacing;
  TPDFMatrix M;
  MatrixMultiply(M, s.TextMatrix, Matrix);
  if (type3 != nullptr) {
    O = 1;
    MatrixMultiply(M, type3->FontMatrix, M);
  }
  const double scale = size / O;
  MatrixMultiply(M, TPDFMatrix{scale * Tz / 100, 0, 0, scale, 0, 0}, M);

  // The piece box.
  const double bboxTop = font->BBox[1], bboxBottom = font->BBox[3];
  double A = font->Ascent, D = -std::fabs(font->Descent);
  if (A == 0 && D == 0) {
    A = bboxTop * size * M.A / 1.5;
    D = -std::fabs(bboxBottom * size * M.A) / 2;
    if (type3 != nullptr) {
      A *= type3->FontMatrix.A;
      D *= type3->FontMatrix.A;
    }
  }
  if (A == 0 && D == 0) {
    A = size * 2.5;
    D = -std::fabs(size / 2);
  }
  if (A - D > 1500) {
    const double k = 1000 / (A - D);
    A *= k;
    D *= k;
  }
  if (!(A > 20)) {
    A = bboxTop * size * M.A / 1.5;
    D = -std::fabs(bboxBottom * size * M.A) / 2;
  }
  if (funnel != nullptr && funnel->OmitDescent) D = 0;
  TPDFPoint origin, top;
  MatrixTransformPoint(M, TPDFPoint{0, 0}, origin);
  MatrixTransformPoint(M, TPDFPoint{0, type3 != nullptr ? A - D : O}, top);
  const double F = std::hypot(top.X - origin.X, top.Y - origin.Y);
  const double pieceY = D + s.TextRise * O / std::fabs(size);

  const bool keepApart = funnel != nullptr && funnel->KeepWordsApart;
  const bool cutDouble = funnel != nullptr && funnel->CutAtDoubleBlank;
  const bool keepControls = funnel != nullptr && funnel->KeepControlChars;
  double o = 0, t = 0, u = 0, v = 0;
  std::u16string pending;
  std::vector<double> offsets;
  // The colour is that of the whole operator: made for its first piece.
  TPDFTextColor colour;
  bool colourMade = false;
  auto emit = [&](const std::u16string& Text, double X, double Width, const std::vector<double>& Offsets) {
    if (funnel == nullptr) return;
    if (!colourMade) {
      colour = TextColour();
      colourMade = true;
    }
    funnel->AddText(M, Text, colour, font->FontName, F, X, pieceY, Width, A - D, Offsets);
  };
  auto allowJoin = [&](bool Value) {
    if (funnel != nullptr) funnel->SetAllowJoin(Value);
  };
  auto blankBefore = [&] {
    if (funnel != nullptr) funnel->SetBlankBefore();
  };
  auto clearPending = [&] {
    pending.clear();
    offsets.clear();
  };

  // One character of Unicode text P and advance W (spacing v included for
  // composite fonts, excluded for simple ones).
  auto character = [&](std::u16string P, double W, bool Composite) {
    const bool blank = IsBlankText(P);
    const double after = Composite ? o + W : o + W + v;
    if (cutDouble && blank && !pending.empty() && pending.back() == u' ') {
      if (pending != u" ") emit(pending, u, o - u, offsets);
      clearPending();
      allowJoin(false);
      u = after;
    } else if (!Composite && (Tw > 1 || Tc > 1) && blank && !pending.empty()) {
      emit(pending, u, o - u, offsets);
      clearPending();
      allowJoin(true);
      blankBefore();
      u = o + W + v;
    } else if (blank && !pending.empty() && keepApart) {
      emit(pending, u, o - u, offsets);
      clearPending();
      allowJoin(false);
      u = after;
    } else if (blank && pending.empty() && keepApart) {
      allowJoin(false);
      u = after;
    } else if (std::fabs(Tc) > 1) {
      clearPending();
      const std::vector<double> own(P.size(), o);
      if (Composite) {
        allowJoin(!blank ? true : !keepApart);
        emit(P, o, W - v, own);
        allowJoin(!keepApart);
        u = o + W;
      } else {
        emit(P, o, W, own);
        allowJoin(true);
        u = o + W + v;
      }
    } else if (!Composite && Tw > 1 && blank) {
      blankBefore();
      u = o + W + v;
    } else {
      const double step = P.empty() ? 0 : W / static_cast<double>(P.size());
      for (size_t k = 0; k < P.size(); ++k) {
        pending += P[k];
        offsets.push_back(o + step * static_cast<double>(k));
      }
    }
    if (!Composite)
      o += W + v;
    else if (vertical)
      t += font->VertDefault[1] + v;
    else
      o += W;
  };

  std::vector<uint32_t> codes;
  TCorvanPDFLibraryCMapUnits units{};
  const std::vector<std::string> operands(r.Operands.begin() + start, r.Operands.end());
  for (const std::string& operand : operands) {
    if (!IsStringOperand(operand)) {
      double n = 0;
      ParseDecimalText(operand, n);
      if (!pending.empty()) {
        emit(pending, u, o - u - v, offsets);
        clearPending();
        allowJoin(true);
      }
      double shift = 0;
      if (type3 != nullptr) {
        if (type3->FontMatrix.A != 0) shift = n * O / 1000 * Tz / 100 / type3->FontMatrix.A;
      } else {
        shift = std::fabs(Tz) * (n * O / 1000) / 100;
      }
      (vertical ? t : o) -= shift;
      u = o - v;
      continue;
    }
    const std::string bytes = ShownBytes(operand);
    if (font->Composite) {
      FontCollection->StringToCodes(bytes, codes);
      for (const uint32_t code : codes) {
        int32_t H = static_cast<int32_t>(code);
        std::u16string P;
        if (font->UnicodeCMap != nullptr) {
          const int32_t count = font->UnicodeCMap->MapCode(code, units);
          for (int32_t k = 0; k < std::min(count, 3); ++k) P += static_cast<char16_t>(units[static_cast<size_t>(k)]);
        } else if (font->EncodingCMapIndex != -1) {
          const int32_t cid = FontCollection->MapCodeThroughCMap(font->EncodingCMapIndex, code);
          if (cid != -1) H = cid;
        } else if (font->GlyphMap != nullptr) {
          const uint16_t g = font->GlyphMap->Lookup(code);
          if (g != 0) FontCollection->CodeToUnicode(g, P);
        }
        int32_t entry = -1;
        if (font->IdentitySubstitute && P.empty() && SubstituteEntry(H, entry)) {
          const int32_t value = font->FontKind == "CIDFontType0" ? entry : entry - 2;
          P = std::u16string(1, static_cast<char16_t>(value & 0xFFFF));
        }
        if (P.empty()) FontCollection->CodeToUnicode(H, P);
        double W = O;
        v = 0;
        if (font->CIDWidthList) {
          const bool byCID = font->UnicodeCMap == nullptr || font->ProgramEmbedded;
          double width = 0;
          if (CompositeWidth(*FontCollection, *font, byCID ? H : static_cast<int32_t>(code), font->UnicodeCMap ? static_cast<int32_t>(code) : H, width)) {
            v = Tc * O / size;
            if (code == 32 && font->SingleByteCodes) v += Tw * O / size;
            W = width + v;
          }
        }
        NormaliseCompositeBlank(P, keepControls);
        character(std::move(P), W, true);
      }
    } else {
      for (const char byte : bytes) {
        const uint8_t c = static_cast<uint8_t>(byte);
        // Horizontal scaling reaches the advance once, through M and the
        // text matrix update, as in the drawing variant.
        const double W = font->CodeWidths[c];
        v = Tc * O / size;
        if (c == 32) v += Tw * O / size;
        std::u16string P;
        const int32_t count = font->UnicodeCMap != nullptr ? font->UnicodeCMap->MapCode(c, units) : -1;
        if (count > 0)
          for (int32_t k = 0; k < std::min(count, 3); ++k) P += static_cast<char16_t>(units[static_cast<size_t>(k)]);
        else
          FontCollection->CodeToUnicode(c, P);
        if (IsBlankText(P) && c != 32) v += Tw * O / std::fabs(size);
        character(std::move(P), W, false);
      }
    }
  }
  if (!pending.empty() && !(pending == u" " && keepApart)) emit(pending, u, o - u - v, offsets);
  MatrixMultiply(s.TextMatrix, Translation(Tz * (size * o / O) / 100, t * size / O * Tz / 100), s.TextMatrix);
}
