// The content-stream interpreter: tokens, operands, dispatch, the set-up of
// one run, text state, font selection, inline images and progress.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryContentFeed.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "Messages.h"
#include "Rtl.h"

namespace {

// The kind of each byte between tokens: white space, or a byte that ends a
// plain token (white space too).
constexpr uint8_t kWhite = 1, kDelimiter = 2;
constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (const uint8_t c : {0, 9, 10, 12, 13, 32}) kinds[c] = kWhite | kDelimiter;
  for (const uint8_t c : {'(', '/', '<', '[', ']', '%'}) kinds[c] = kDelimiter;
  return kinds;
}();

bool IsWhite(uint8_t c) { return (kByteKinds[c] & kWhite) != 0; }

bool IsDelimiter(uint8_t c) { return (kByteKinds[c] & kDelimiter) != 0; }

// Keeps the path under construction through an operator that paints with
// the canvas's path for its own ends (text, a picture, a shading, a form):
// a path built around such operators (a vertex labelled between its
// segments) is painted whole at its end.
class TOpenPathKeeper {
public:
  TOpenPathKeeper(TPDFRenderRun& Run, TPDFRenderDevice& Device) : run_(Run), device_(Device) {
    aside_ = Device.SetPathAside();
    if (!aside_.Held) return;
    Run.PathOpen = false;
    // The record of the path and the matrix it was built under go aside
    // with it.
    record_.swap(Run.PathRecord);
    matrix_ = Run.PathMatrix;
    lost_ = Run.PathRecordLost;
  }
  ~TOpenPathKeeper() {
    if (!aside_.Held) return;
    device_.PutPathBack(aside_);
    run_.PathOpen = true;
    run_.PathRecord.swap(record_);
    run_.PathMatrix = matrix_;
    run_.PathRecordLost = lost_;
  }
  TOpenPathKeeper(const TOpenPathKeeper&) = delete;
  TOpenPathKeeper& operator=(const TOpenPathKeeper&) = delete;

private:
  TPDFRenderRun& run_;
  TPDFRenderDevice& device_;
  std::vector<TPDFPathCommand> record_;
  TPDFMatrix matrix_;
  bool lost_ = false;
  TPDFPigmora::TPathAside aside_;
};

// Content beyond this many bytes is not read: positions are 32-bit.
constexpr size_t kMaxContentLength = 0x7FFFFFF0;
// The first piece of a content read through a feed.
constexpr size_t kFirstContentPiece = size_t{4} << 10;
// Room for content and tokens kept between tokens; more is given back.
constexpr size_t kKeptWindowBytes = size_t{1} << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Operands.

void TPDFRenderer::PushOperand(std::string Token) {
  if (Token.empty()) return;
  std::vector<std::string>& operands = Run->Operands;
  if (operands.size() >= static_cast<size_t>(kRendererMaxOperands))
    operands.erase(operands.begin(), operands.begin() + kRendererMaxOperands / 2);
  operands.push_back(std::move(Token));
}

double TPDFRenderer::PopNumber() {
  if (Run->Operands.empty()) return 0;
  double value = 0;
  ParseDecimalText(Run->Operands.back(), value);
  Run->Operands.pop_back();
  return value;
}

std::string TPDFRenderer::PopText() {
  if (Run->Operands.empty()) return {};
  std::string text = std::move(Run->Operands.back());
  Run->Operands.pop_back();
  return text;
}

// ---------------------------------------------------------------------------
// Tokens.

bool TPDFRenderer::ContentHas(int32_t Position, int32_t KeepFrom) {
  TPDFRenderRun& r = *Run;
  for (;;) {
    if (int64_t{Position} - r.ContentBase <= static_cast<int64_t>(r.Content.size())) return true;
    if (r.Feed == nullptr || r.Feed->AtEnd()) return false;
    // What lies before the token being read is not looked at again.
    const int64_t drop = std::min<int64_t>(int64_t{KeepFrom} - 1 - r.ContentBase, r.Content.size());
    if (drop > 0) {
      r.Content.erase(0, static_cast<size_t>(drop));
      r.ContentBase += static_cast<int32_t>(drop);
      // A window that grew for one long token (a string of many megabytes)
      // is given back once the token is behind it.
      if (r.Content.capacity() > kKeptWindowBytes && r.Content.capacity() > 4 * r.Content.size())
        r.Content.shrink_to_fit();
    }
    // Pieces grow with what was read, so that a small content takes little
    // room.
    const size_t read = static_cast<size_t>(r.ContentBase) + r.Content.size();
    // A content known to be smaller (a pattern cell's) is read whole into a
    // piece of its size and one byte more, which finds its end.
    const size_t left = r.Feed->BytesLeftIfKnown();
    const size_t piece = std::min({std::max<size_t>(ContentPieceBytes, 1), std::max(kFirstContentPiece, read),
                                   left < SIZE_MAX - 1 ? left + 1 : SIZE_MAX});
    const size_t old = r.Content.size();
    r.Content.resize(old + piece);
    const size_t got = r.Feed->Read(r.Content.data() + old, piece);
    r.Content.resize(old + got);
    if (r.Feed->AtEnd()) r.Length = r.ContentBase + static_cast<int32_t>(r.Content.size());
  }
}

bool TPDFRenderer::NextReadToken(std::string& Token) {
  TPDFRenderRun& r = *Run;
  const char* data = r.Content.data();
  const int64_t size = static_cast<int64_t>(r.Content.size());
  int64_t i = int64_t{r.Position} - r.ContentBase - 1;
  if (i < 0) return false;
  while (i < size && IsWhite(static_cast<uint8_t>(data[i]))) ++i;
  if (i >= size) return false;
  const char first = data[i];
  int64_t end = i + 1;
  if (first == '(' || first == '<' || first == '%') return false;
  if (first != '\'' && first != '[' && first != ']') {
    while (end < size && !IsDelimiter(static_cast<uint8_t>(data[end]))) ++end;
    // A token that may go on past the bytes read is left to the full reader.
    if (end == size) return false;
  }
  Token.assign(data + i, static_cast<size_t>(end - i));
  r.Position = r.ContentBase + static_cast<int32_t>(end) + 1;
  if (r.Recording != nullptr) r.Recording->Tokens.push_back({Token, r.Position});
  return true;
}

bool TPDFRenderer::NextContentToken(std::string& Token) {
  TPDFRenderRun& r = *Run;
  if (r.Replay != nullptr) {
    if (r.ReplayNext >= r.Replay->Tokens.size()) {
      Token.clear();
      return false;
    }
    const TContentTape::TToken& next = r.Replay->Tokens[r.ReplayNext++];
    Token = next.Text;
    r.Position = next.End;
    return true;
  }
  if (NextReadToken(Token)) return true;
  const std::string& c = r.Content;
  auto at = [&](int32_t position) {
    return static_cast<uint8_t>(c[static_cast<size_t>(position - r.ContentBase) - 1]);
  };
  // Whether there is a byte at position, keeping the content from keep on.
  auto has = [&](int32_t position, int32_t keep) {
    return position - r.ContentBase <= static_cast<int32_t>(c.size()) || ContentHas(position, keep);
  };
  Token.clear();
  // White space and comments (from "%" to the end of the line) separate
  // tokens; the content's last byte is read like any other.
  while (has(r.Position, r.Position)) {
    const uint8_t b = at(r.Position);
    if (IsWhite(b)) {
      ++r.Position;
    } else if (b == '%') {
      while (has(r.Position, r.Position) && at(r.Position) != 10 && at(r.Position) != 13) ++r.Position;
    } else {
      break;
    }
  }
  if (!has(r.Position, r.Position)) return false;
  const int32_t start = r.Position;
  const uint8_t first = at(start);
  int32_t end = start + 1;  // one past the token
  // The end of the content, once a byte was found missing.
  auto contentEnd = [&] { return r.ContentBase + static_cast<int32_t>(c.size()); };
  if (first == '(') {
    int32_t depth = 1;
    while (has(end, start)) {
      const uint8_t b = at(end);
      if (b == '\\') {
        end += 2;
        continue;
      }
      ++end;
      if (b == '(') {
        ++depth;
      } else if (b == ')' && --depth == 0) {
        break;
      }
    }
    if (!has(end - 1, start)) end = contentEnd() + 1;
  } else if (first == '<' && has(start + 1, start) && at(start + 1) == '<') {
    int32_t p = start + 1;
    while (has(p + 1, start) && !(at(p) == '>' && at(p + 1) == '>')) ++p;
    end = has(p + 1, start) ? p + 2 : contentEnd() + 1;
  } else if (first == '<') {
    int32_t p = start + 1;
    while (has(p, start) && at(p) != '>') ++p;
    end = has(p, start) ? p + 1 : contentEnd() + 1;
  } else if (first == '\'' || first == '[' || first == ']') {
    end = start + 1;
  } else {
    while (has(end, start) && !IsDelimiter(at(end))) ++end;
  }
  const size_t offset = static_cast<size_t>(start - r.ContentBase) - 1, length = static_cast<size_t>(end - start);
  if (offset == 0 && length > kKeptWindowBytes && length <= c.size()) {
    // A long token that the window was read for from its start (a string
    // of many megabytes) becomes the token itself, and the bytes after it
    // the window: it is not copied.
    std::string rest = r.Content.substr(length);
    Token.swap(r.Content);
    Token.resize(length);
    r.Content = std::move(rest);
    r.ContentBase += static_cast<int32_t>(length);
  } else {
    Token.assign(c, offset, length);
  }
  r.Position = end;
  if (r.Recording != nullptr && !Token.empty()) r.Recording->Tokens.push_back({Token, end});
  return !Token.empty();
}

void TPDFRenderer::ReadArray() {
  TPDFRenderRun& r = *Run;
  r.ArrayOperandCount = 0;
  std::string token;
  while (NextContentToken(token)) {
    if (token == "]") break;
    PushOperand(std::move(token));
    ++r.ArrayOperandCount;
  }
  // Operands dropped at the bottom of a full stack are no longer there.
  r.ArrayOperandCount = std::min<int32_t>(r.ArrayOperandCount, static_cast<int32_t>(r.Operands.size()));
}

void TPDFRenderer::SendProgress() {
  TPDFRenderRun& r = *Run;
  // Content read in pieces has no length to measure against until its end;
  // it is read so only when no one follows the progress.
  if (r.Feed != nullptr) return;
  int32_t percent;
  if (r.Length < 1)
    percent = 0;
  else if (r.Position < r.Length && r.Position <= 21474836)
    percent = r.Position * 100 / r.Length;
  else
    percent = 100;
  if (percent <= r.LastPercent) return;
  r.LastPercent = percent;
  if (Settings.ProgressWindow != 0)
    SendMessageA(WindowFromValue(Settings.ProgressWindow), static_cast<UINT>(Settings.ProgressMessage),
                 static_cast<WPARAM>(Settings.ProgressWParam), static_cast<LPARAM>(percent + 2000));
}

// ---------------------------------------------------------------------------
// Dispatch.

// d1: the glyph is a shape painted in the one colour the text is shown in:
// what it strokes takes the fill colour too, or, for text that is only
// stroked, what it fills takes the stroke colour.
void TPDFRenderer::BeginUncoloredGlyph() {
  TPDFRenderRun& r = *Run;
  r.ColorLocked = true;
  TPDFGraphicsState& g = r.State;
  if (g.TextRenderMode == 1 || g.TextRenderMode == 5) {
    g.FillColor = g.StrokeColor;
    g.FillColorText = g.StrokeColorText;
    g.FillColorSpace = g.StrokeColorSpace;
    g.FillPattern = g.StrokePattern;
    g.FillAlpha = g.StrokeAlpha;
  } else {
    g.StrokeColor = g.FillColor;
    g.StrokeColorText = g.FillColorText;
    g.StrokeColorSpace = g.FillColorSpace;
    g.StrokePattern = g.FillPattern;
    g.StrokeAlpha = g.FillAlpha;
  }
}

void TPDFRenderer::BeginTextObject() {
  TPDFRenderRun& r = *Run;
  r.State.TextMatrix = r.State.TextLineMatrix = MakeMatrix(1, 0, 0, 1, 0, 0);
  r.TextClip.clear();
}

// BDC (tag and properties) and BMC (tag alone).
void TPDFRenderer::BeginMarkedContentOperator(bool WithProperties) {
  const std::string properties = WithProperties ? PopText() : std::string();
  const std::string tag = PopText();
  BeginMarkedContent(tag, properties);
}

void TPDFRenderer::ExecuteToken(const std::string& Token) {
  TPDFRenderRun& r = *Run;
  const std::string& t = Token;
  auto is = [&](const char* name) { return t == name; };
  switch (t[0]) {
    case '[':
      if (t.size() == 1) return ReadArray();
      break;
    case 'q':
      if (is("q")) return PushGraphicsState();
      break;
    case 'Q':
      if (is("Q")) return PopGraphicsState(true);
      break;
    case 'c':
      if (is("cm")) return ConcatMatrix();
      if (is("c")) return PathCurveTo('c');
      if (is("cs")) return SelectColorSpace(true);
      break;
    case 'C':
      if (is("CS")) return SelectColorSpace(false);
      break;
    case 'g':
      if (is("gs")) return ApplyExtGState(PopText());
      if (is("g")) return SetColorOperator(true, "DeviceGray", false);
      break;
    case 'G':
      if (is("G")) return SetColorOperator(false, "DeviceGray", false);
      break;
    case 'd':
      if (is("d1")) return BeginUncoloredGlyph();
      if (is("d")) return SetDashOperator();
      break;
    case 'w':
      if (is("w")) return SetLineWidthOperator();
      break;
    case 'J':
      if (is("J")) return SetLineCapOrJoin(true);
      break;
    case 'j':
      if (is("j")) return SetLineCapOrJoin(false);
      break;
    case 'M':
      if (is("M")) return SetMiterLimitOperator();
      break;
    case 'r':
      if (is("ri")) {
        PopText();
        return;
      }
      if (is("re")) return PathRectangle();
      if (is("rg")) return SetColorOperator(true, "DeviceRGB", false);
      break;
    case 'R':
      if (is("RG")) return SetColorOperator(false, "DeviceRGB", false);
      break;
    case 'k':
      if (is("k")) return SetColorOperator(true, "DeviceCMYK", false);
      break;
    case 'K':
      if (is("K")) return SetColorOperator(false, "DeviceCMYK", false);
      break;
    case 'm':
      if (is("m")) return PathMoveTo();
      break;
    case 'l':
      if (is("l")) return PathLineTo();
      break;
    case 'v':
      if (is("v")) return PathCurveTo('v');
      break;
    case 'y':
      if (is("y")) return PathCurveTo('y');
      break;
    case 'h':
      if (is("h")) return PathClose();
      break;
    case 'S':
      if (is("S")) return PaintPath(false, true, false, 1);
      if (is("SC")) return SetColorOperator(false, nullptr, false);
      if (is("SCN")) return SetColorOperator(false, nullptr, true);
      break;
    case 's':
      if (is("s")) return PaintPath(false, true, true, 1);
      if (is("sc")) return SetColorOperator(true, nullptr, false);
      if (is("scn")) return SetColorOperator(true, nullptr, true);
      if (is("sh")) {
        const TOpenPathKeeper keep(r, Device());
        return PaintShading(PopText());
      }
      break;
    case 'f':
      if (is("f")) return PaintPath(true, false, false, 1);
      if (is("f*")) return PaintPath(true, false, false, 2);
      break;
    case 'F':
      if (is("F")) return PaintPath(true, false, false, 1);
      break;
    case 'B':
      if (is("B")) return PaintPath(true, true, false, 1);
      if (is("B*")) return PaintPath(true, true, false, 2);
      if (is("BT")) return BeginTextObject();
      if (is("BI")) {
        const TOpenPathKeeper keep(r, Device());
        return InlineImage();
      }
      if (is("BDC")) return BeginMarkedContentOperator(true);
      if (is("BMC")) return BeginMarkedContentOperator(false);
      break;
    case 'b':
      if (is("b")) return PaintPath(true, true, true, 1);
      if (is("b*")) return PaintPath(true, true, true, 2);
      break;
    case 'n':
      if (is("n")) return EndPathOperator();
      break;
    case 'W':
      if (is("W")) return ClipOperator(1);
      if (is("W*")) return ClipOperator(2);
      break;
    case 'E':
      if (is("ET")) {
        const TOpenPathKeeper keep(r, Device());
        return EndTextObject();
      }
      if (is("EMC")) return EndMarkedContent();
      break;
    case 'T':
    case '\'':
    case '"': {
      const TOpenPathKeeper keep(r, Device());
      if (ExecuteTextOperator(t)) return;
      break;
    }
    case 'D':
      if (is("Do")) {
        const TOpenPathKeeper keep(r, Device());
        return DrawXObject(PopText());
      }
      break;
    default:
      break;
  }
  PushOperand(Token);
}

bool TPDFRenderer::ExecuteTextOperator(const std::string& Token) {
  TPDFRenderRun& r = *Run;
  TPDFGraphicsState& s = r.State;
  if (Token == "'" || Token == "\"") {
    TextNextLine(0, -s.Leading);
    if (Token == "\"") {
      const std::string text = PopText();
      s.CharSpacing = PopNumber();
      s.WordSpacing = PopNumber();
      PushOperand(text);
    }
    r.ArrayOperandCount = 1;
    ShowTextOperator();
    return true;
  }
  if (Token.size() != 2 || Token[0] != 'T') return false;
  switch (Token[1]) {
    case 'c':
      s.CharSpacing = PopNumber();
      return true;
    case 'w':
      s.WordSpacing = PopNumber();
      return true;
    case 'z':
      s.HorizontalScaling = PopNumber();
      return true;
    case 'L':
      s.Leading = PopNumber();
      return true;
    case 's':
      s.TextRise = PopNumber();
      return true;
    case 'r':
      s.TextRenderMode = Round32(PopNumber());
      return true;
    case 'f':
      s.FontSize = PopNumber();
      s.FontName = PopText();
      SelectFont();
      return true;
    case 'd':
    case 'D': {
      const double ty = PopNumber();
      const double tx = PopNumber();
      if (Token[1] == 'D') s.Leading = -ty;
      TextNextLine(tx, ty);
      return true;
    }
    case '*':
      TextNextLine(0, -s.Leading);
      return true;
    case 'm': {
      const double f = PopNumber(), e = PopNumber(), d = PopNumber(), c = PopNumber(), b = PopNumber(),
                   a = PopNumber();
      s.TextMatrix = s.TextLineMatrix = MakeMatrix(a, b, c, d, e, f);
      return true;
    }
    case 'j':
      r.ArrayOperandCount = 1;
      ShowTextOperator();
      return true;
    case 'J':
      if (r.ArrayOperandCount > 0) ShowTextOperator();
      return true;
    default:
      return false;
  }
}

void TPDFRenderer::TextNextLine(double Tx, double Ty) {
  TPDFGraphicsState& s = Run->State;
  MatrixMultiply(s.TextLineMatrix, MakeMatrix(1, 0, 0, 1, Tx, Ty), s.TextLineMatrix);
  s.TextMatrix = s.TextLineMatrix;
}

void TPDFRenderer::ShowTextOperator() { Device().ShowText(); }

void TPDFRenderer::EndTextObject() {
  TPDFRenderRun& r = *Run;
  if (r.TextClip.empty()) return;
  const std::vector<TPDFPathCommand> clip = std::move(r.TextClip);
  r.TextClip.clear();
  Device().ClipToGlyphs(clip);
}

// ---------------------------------------------------------------------------
// Font selection.

std::string TPDFRenderer::ResourceName(const std::string& Operand) {
  // Only an escape makes the parsed name differ from the operand's text.
  if (Operand.find('#') == std::string::npos || Structure == nullptr) return Operand;
  std::string name = Operand;
  if (TPDFObject* parsed = Structure->ParseText(Operand)) {
    if (parsed->KindTag() == 'N') name = "/" + static_cast<TPDFName*>(parsed)->Value();
    Structure->FreeObject(parsed);
  }
  return name;
}

void TPDFRenderer::SelectFont() {
  const std::string name = ResourceName(Run->State.FontName);
  if (TextEndsWith(name, " R") && Structure != nullptr) {
    TPDFObject* parsed = Structure->ParseText(name);
    if (parsed != nullptr && parsed->KindTag() == 'I') SelectFontByRef(static_cast<TPDFIndRef*>(parsed));
    // The reference was made only for the look-up; the document's store
    // does not keep it.
    Structure->FreeObject(parsed);
  }
  if (Run->Resources == nullptr || name.empty() || name[0] != '/') return;
  TPDFObject* fonts = ResolveObject(Run->Resources->FindValue("Font", false));
  if (fonts == nullptr || fonts->KindTag() != 'D') return;
  TPDFObject* font = static_cast<TPDFDictionary*>(fonts)->FindValue(std::string_view(name).substr(1), false);
  if (font == nullptr) return;
  if (font->KindTag() == 'I')
    SelectFontByRef(static_cast<TPDFIndRef*>(font));
  else if (font->KindTag() == 'D')
    SelectFontDictionary(static_cast<TPDFDictionary*>(font));
}

// ---------------------------------------------------------------------------
// Inline images.

void TPDFRenderer::InlineImage() {
  TPDFRenderRun& r = *Run;
  TPDFInlineImage info;
  // The image's bytes are no token: a content holding one is read anew.
  r.Recording = nullptr;
  // The image's end is looked for in what follows, read on only as far as
  // the search goes; nothing is let go meanwhile, so that its positions hold.
  const int32_t base = r.ContentBase;
  const TInlineContent content(r.Content, [this, base](int64_t p) {
    return ContentHas(static_cast<int32_t>(std::min<int64_t>(p + base, INT32_MAX)), base + 1);
  });
  int32_t position = r.Position - r.ContentBase;
  const bool parsed = ParseInlineImage(content, position, info, OnFindObject, r.Resources);
  if (parsed) {
    position += r.ContentBase;
    info.DataStart += r.ContentBase;
    info.DataEnd += r.ContentBase;
  }
  // The image's bytes are never read as content, whatever came of them: an
  // image whose end cannot be found takes the rest of the content.
  r.Position = parsed ? std::max(r.Position, position) : r.Length + 1;
  TPDFRenderDevice& device = Device();
  if (!parsed || !device.DrawsImages() || !r.ContentVisible) return;
  // A stencil mask in a Type 3 glyph is the glyph's own picture, the same
  // wherever the glyph is shown: it is decoded once, for the size it is
  // drawn at, and painted again in each fill colour.
  const bool glyphMask = info.ImageMask && !ActiveType3Fonts.empty() && device.DecodesForPixels();
  const double drawnWidth = std::hypot(Matrix.A, Matrix.B), drawnHeight = std::hypot(Matrix.C, Matrix.D);
  std::string glyphKey;
  TGlyphImage* glyph = nullptr;
  if (glyphMask) {
    glyphKey = GlyphImageKey(info, drawnWidth, drawnHeight);
    if (auto found = GlyphImages.find(glyphKey); found != GlyphImages.end()) glyph = &found->second;
  }
  TGlyphImage made;
  if (glyph == nullptr) {
    made.Decoder = LoadInlineDecoder(info, drawnWidth, drawnHeight, glyphMask);
    if (glyphMask) ++GlyphImagesDecoded;
    if (made.Decoder->Failed) {
      if (DecodeBudget().Spent()) {
        MessageText = "Error rendering image";
        ContentIncomplete = true;
      }
      return;
    }
    if (glyphMask) {
      // Its picture as alpha values, painted as coverage in each colour.
      TType3StencilPicture& p = made.Picture;
      p.Usable = device.CoverageMasksUsable() && device.StencilAlpha(*made.Decoder, p);
      if (!p.Usable) p.Alpha.clear();
    }
    glyph = &made;
  }
  TPDFImageDecoder* decoder = glyph->Decoder.get();
  device.DrawImage(*decoder, "Inline" + IntegerToText(r.Position), glyphMask ? &glyph->Picture : nullptr);
  if (glyphMask && glyph == &made) {
    // The kept masks stay within a bound; past it they are let go.
    const int64_t bytes = std::max<int64_t>(decoder->GetDataSize(), 0) +
                          static_cast<int64_t>(glyphKey.size() + made.Picture.Alpha.size());
    if (GlyphImageBytes + bytes > kRendererGlyphImageBytes || GlyphImages.size() >= kRendererGlyphImageCount) {
      GlyphImages.clear();
      GlyphImageBytes = 0;
    }
    if (bytes <= kRendererGlyphImageBytes) {
      GlyphImageBytes += bytes;
      GlyphImages.emplace(std::move(glyphKey), std::move(made));
    }
  }
}

std::unique_ptr<TPDFImageDecoder> TPDFRenderer::LoadInlineDecoder(TPDFInlineImage& Info, double DrawnWidth,
                                                                  double DrawnHeight, bool Glyph) {
  TPDFRenderRun& r = *Run;
  if (TPDFObject* space = FindColorSpaceResource(Info.ColorSpace)) Info.ColorSpaceObject = space;
  auto owned = std::make_unique<TPDFImageDecoder>();
  TPDFImageDecoder& d = *owned;
  d.SetColorManager(ColorManager.get());
  d.OnFindObject = OnFindObject;
  d.ForEPS = Device().WritesPostScript();
  d.SkipICCProfile = Settings.ImageDecoderFlag;
  d.CachedProfile = r.ICCText;
  d.CachedProfileObject = r.ICCIndex;
  // Decoded for the device pixels it covers, as image objects are.
  if (Device().DecodesForPixels()) {
    d.DrawnWidth = DrawnWidth;
    d.DrawnHeight = DrawnHeight;
  }
  // A glyph's stencil is painted as coverage made from its whole picture.
  d.KeepStencilSize = Glyph;
  d.Budget = &DecodeBudget();
  d.LoadInlineImage(Info, Structure);
  if (d.CachedProfile != r.ICCText) {
    r.ICCText = d.CachedProfile;
    r.ICCIndex = d.CachedProfileObject;
  }
  return owned;
}

std::string TPDFRenderer::GlyphImageKey(const TPDFInlineImage& Info, double DrawnWidth, double DrawnHeight) {
  // The samples are decoded at a reduction chosen by the drawn size: the
  // key holds that reduction, not the size.
  std::string key = IntegerToText(ImageReduction(Info.Width, Info.Height, DrawnWidth, DrawnHeight));
  for (const std::string* part : {&Info.Filter, &Info.DecodeParms, &Info.Decode}) {
    key += '|';
    key += *part;
  }
  key += '|' + IntegerToText(Info.Width) + 'x' + IntegerToText(Info.Height) + 'x' + IntegerToText(Info.BitsPerComponent) + '|';
  key += Info.Data;
  return key;
}

// ---------------------------------------------------------------------------
// Content and the run.

void TPDFRenderer::GatherContent(TPDFObject* ContentObject, const std::string& ContentText, TPDFObject* Reference,
                                 std::string& Text) {
  Text.clear();
  TPDFContentFeed feed;
  feed.Limit = kMaxContentLength;
  FeedContent(ContentObject, ContentText, Reference, feed);
  constexpr size_t kPiece = size_t{256} << 10;
  while (!feed.AtEnd()) {
    const size_t old = Text.size();
    Text.resize(old + kPiece);
    Text.resize(old + feed.Read(Text.data() + old, kPiece));
  }
  if (feed.Damaged()) ContentIncomplete = true;
}

namespace {

// A stream's data read whole through its filters, up to Most bytes; Damaged
// is set where it could not be read to its end.
std::string ReadStreamWhole(TPDFStream& Stream, size_t Most, bool& Damaged) {
  std::string data;
  if (Stream.Reading() == TPDFStream::TReading::Stored) {
    data.assign(Stream.Bytes().substr(0, Most));
    return data;
  }
  std::unique_ptr<TByteSource> reader;
  try {
    reader = Stream.OpenReader();
  } catch (const std::exception&) {
    Damaged = true;
    return data;
  }
  constexpr size_t kPiece = size_t{256} << 10;
  for (;;) {
    const size_t old = data.size(), want = std::min(kPiece, Most - old);
    if (want == 0) break;
    data.resize(old + want);
    size_t got = 0;
    try {
      got = reader->Read(reinterpret_cast<uint8_t*>(data.data() + old), want);
    } catch (const std::exception&) {
      // What was read before stands.
      data.resize(old);
      Damaged = true;
      return data;
    }
    data.resize(old + got);
    if (got == 0) break;
  }
  if (reader->Damaged()) Damaged = true;
  return data;
}

}  // namespace

void TPDFRenderer::FeedContent(TPDFObject* ContentObject, const std::string& ContentText, TPDFObject* Reference,
                               TPDFContentFeed& Feed) {
  if (ContentObject == nullptr) return;
  // A stream that hooks see before and after it is decoded is decoded whole
  // when the feed reaches it, through the same readers as any other, so
  // that its damage is told alike; any other is read as the feed goes.
  auto addStream = [&](TPDFStream* stream, TPDFObject* ref, bool blank) {
    if (ref != nullptr && (OnDecryptStream || OnEncryptStream)) {
      const size_t most = Feed.Limit;
      Feed.AddDecoded(
          [this, stream, ref, most](bool& damaged) {
            if (OnDecryptStream) OnDecryptStream(stream, ref);
            std::string data;
            try {
              data = ReadStreamWhole(*stream, most, damaged);
            } catch (...) {
              if (OnEncryptStream) OnEncryptStream(stream, ref);
              throw;
            }
            if (OnEncryptStream) OnEncryptStream(stream, ref);
            return data;
          },
          blank);
    } else {
      Feed.AddStream(stream, blank);
    }
  };
  switch (ContentObject->KindTag()) {
    case 'D': {
      if (!ContentText.empty()) {
        Feed.AddBytes(ContentText, false);
        return;
      }
      TPDFObject* contents = static_cast<TPDFDictionary*>(ContentObject)->FindValue("Contents", false);
      TPDFObject* ref = nullptr;
      if (contents != nullptr && contents->KindTag() == 'I') {
        ref = contents;
        contents = ResolveObject(contents);
        // The page names content that the file does not hold (whole).
        if (contents == nullptr || (contents->KindTag() != 'S' && contents->KindTag() != 'A'))
          ContentIncomplete = true;
      }
      if (contents == nullptr) return;
      if (contents->KindTag() == 'S') {
        addStream(static_cast<TPDFStream*>(contents), ref, false);
      } else if (contents->KindTag() == 'A') {
        // The streams are joined in their order, each followed by a blank.
        auto* array = static_cast<TPDFArray*>(contents);
        for (int32_t i = 0; i < array->Count(); ++i) {
          TPDFObject* item = array->ItemAt(i);
          TPDFObject* itemRef = nullptr;
          if (item != nullptr && item->KindTag() == 'I') {
            itemRef = item;
            item = ResolveObject(item);
            if (item == nullptr || item->KindTag() != 'S') ContentIncomplete = true;
          }
          if (item == nullptr || item->KindTag() != 'S') continue;
          addStream(static_cast<TPDFStream*>(item), itemRef, true);
        }
      }
      return;
    }
    case 'S':
      // A stream's data decoded already (a pattern cell's) is read as given.
      if (Reference != nullptr && !ContentText.empty())
        Feed.AddBytes(ContentText, false);
      else if (Reference != nullptr)
        addStream(static_cast<TPDFStream*>(ContentObject), Reference, false);
      return;
    case 's':
      Feed.AddBytes(static_cast<TPDFString*>(ContentObject)->Value(), false);
      return;
    default:
      return;
  }
}

namespace {
constexpr size_t kSpareOperands = 1024, kSpareStates = 64, kSparePathRecord = 4096;
}  // namespace

void TPDFRenderer::RenderContent(TPDFPigmora* ACanvas, TPDFObject* ContentObject, const std::string& ContentText,
                                 TPDFObject* Reference) {
  // Content that draws itself, directly or through others, ends here.
  if (NestingDepth >= kRendererMaxNesting) return;
  TPDFContentFeed feed;
  feed.Limit = kMaxContentLength;
  TPDFRenderRun run;
  TPDFRenderRun* const outer = Run;
  Run = &run;
  ++NestingDepth;
  if (NestingDepth == 1) {
    NestedFormsLeft = kRendererMaxNestedForms;
    OperatorsLeft = kRendererMaxPageOperators;
    OwnCellPixelsLeft = kRendererMaxCellPixels;
    // The page's error text; nested runs add to it and never clear it, so
    // an image that failed before a form is still reported.
    MessageText.clear();
  }
  struct RestoreRun {
    TPDFRenderer* Renderer;
    TPDFRenderRun* Outer;
    TPDFRenderRun* Own;
    ~RestoreRun() {
      Renderer->Run = Outer;
      --Renderer->NestingDepth;
      // (Stacks that grew far beyond the usual are given back instead.)
      Own->Operands.clear();
      Own->StateStack.clear();
      if (Own->Operands.capacity() <= kSpareOperands) Renderer->SpareOperands = std::move(Own->Operands);
      if (Own->StateStack.capacity() <= kSpareStates) Renderer->SpareStates = std::move(Own->StateStack);
      Own->PathRecord.clear();
      if (Own->PathRecord.capacity() <= kSparePathRecord) Renderer->SparePathRecord = std::move(Own->PathRecord);
    }
  } restore{this, outer, &run};

  run.Canvas = ACanvas;
  run.ColorLocked = LockColors;
  TContentTape* const tape = NextTape;
  NextTape = nullptr;
  if (tape != nullptr && tape->Complete) {
    run.Replay = tape;
  } else if (tape != nullptr && !tape->Recorded) {
    tape->Recorded = true;
    run.Recording = tape;
  }
  run.Operands = std::move(SpareOperands);
  run.StateStack = std::move(SpareStates);
  run.PathRecord = std::move(SparePathRecord);
  run.Operands.clear();
  run.StateStack.clear();
  run.Operands.reserve(100);
  run.StateStack.reserve(8);
  const char kind = ContentObject != nullptr ? ContentObject->KindTag() : 0;
  auto asDictionary = [](TPDFObject* obj) {
    return obj != nullptr && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
  };
  // Content that cannot be read draws nothing; its page's highlights still
  // show.
  bool unreadable = false;
  try {
    if (kind == 'D' && !ContentText.empty()) {
      TPDFDictionary* own =
          asDictionary(ResolveObject(static_cast<TPDFDictionary*>(ContentObject)->FindValue("Resources", false)));
      run.Resources = own != nullptr ? own : InheritedResources;
    } else if (kind == 'D') {
      run.Resources = asDictionary(FindInheritedValue(static_cast<TPDFDictionary*>(ContentObject), "Resources"));
    } else if (kind == 'S') {
      TPDFDictionary* dict = static_cast<TPDFStream*>(ContentObject)->Dictionary();
      run.Resources = asDictionary(FindInheritedValue(dict, "Resources"));
      if (run.Resources == nullptr) {
        const std::string type = dict != nullptr ? dict->TypeName() : std::string();
        if (type.empty() || type == "XObject") run.Resources = InheritedResources;
      }
    }
    if (kind == 'D' || kind == 'S') Structure = ContentObject->Owner();

    if (Settings.ProgressWindow != 0) {
      GatherContent(ContentObject, ContentText, Reference, run.Content);
    } else {
      FeedContent(ContentObject, ContentText, Reference, feed);
      run.Feed = &feed;
    }
  } catch (const std::exception& e) {
    MessageText = std::string("Rendering exception: ") + e.what() + "\r\nToken position 1";
    unreadable = true;
    ContentIncomplete = true;
  }
  if (run.Content.size() > kMaxContentLength) run.Content.resize(kMaxContentLength);
  run.Length = static_cast<int32_t>(run.Content.size());

  if (InheritState) {
    InheritState = false;
    run.State = SavedState;
  }
  run.State.TextMatrix = run.State.TextLineMatrix = MakeMatrix(1, 0, 0, 1, 0, 0);
  run.State.Matrix = Matrix;
  // Glyph procedures paint patterns in the space of the content that shows
  // them; pages and forms start a pattern space of their own.
  run.PatternMatrix = kind == 'D' && !ContentText.empty() && outer != nullptr ? outer->PatternMatrix : Matrix;

  // The page's annotations lie over its content. Highlights are multiplied
  // onto the text they mark where the output composites blend modes, so a
  // page that paints itself white first still shows them; an output that
  // paints every fill opaque (metafiles, EPS, the printer, a canvas without
  // layers) would hide the text under them, so there they go first, under
  // the content.
  const bool pageRun = kind == 'D' && ContentText.empty();
  const bool highlightsUnder = pageRun && NestingDepth <= 1 && !HighlightsBlendOverContent();
  auto drawAnnotations = [&](TAnnotationPass Pass) {
    const size_t depth = run.StateStack.size();
    try {
      DrawAnnotations(Pass);
    } catch (const std::exception& e) {
      MessageText = std::string("Rendering exception: ") + e.what() + "\r\nToken position " +
                    IntegerToText(run.Position);
      // An annotation stopped part-way leaves nothing of its state to what
      // is drawn after it.
      InAnnotation = false;
      while (run.StateStack.size() > depth || run.StateOverflow > 0) PopGraphicsState(false);
      Matrix = BaseMatrix;
    }
  };
  // What the highlights report is kept aside while the content runs: only
  // the content's own failure leaves the other annotations out, as it does
  // where the highlights come after it.
  std::string highlightsMessage;
  if (highlightsUnder) {
    std::string contentMessage = std::exchange(MessageText, std::string());
    drawAnnotations(TAnnotationPass::Highlights);
    highlightsMessage = std::exchange(MessageText, std::move(contentMessage));
  }

  // With form fields only, the content is skipped; the annotations after it
  // still run (they choose the fields).
  const bool skipContent = unreadable || (Settings.FormFieldsOnly && !InAnnotation);

  TOrvelPDFStringList markedContent;
  run.MarkedContent = &markedContent;
  try {
    std::string token;
    while (!skipContent) {
      const bool more = NextContentToken(token);
      SendProgress();
      if (!more) {
        // Read to its end, token by token: the tape holds it all.
        if (run.Recording != nullptr) run.Recording->Complete = true;
        break;
      }
      if (--OperatorsLeft < 0) throw EInvalidOperation("Page too complex to render");
      if (token.size() > kKeptWindowBytes && (token[0] == '(' || token[0] == '<')) {
        // A long string or dictionary is an operand: taken onto the stack,
        // not copied.
        PushOperand(std::move(token));
        std::string().swap(token);
        continue;
      }
      ExecuteToken(token);
      // A long token (now an operand, or used) lets its room go.
      if (token.capacity() > kKeptWindowBytes) std::string().swap(token);
    }
  } catch (const std::exception& e) {
    MessageText = std::string("Rendering exception: ") + e.what() + "\r\nToken position " + IntegerToText(run.Position);
    ContentIncomplete = true;
  }
  // A stream that could not be decoded to its end gave what it could.
  if (feed.Damaged()) ContentIncomplete = true;
  run.MarkedContent = nullptr;
  CloseSoftMaskLayers(&run);
  // Highlights are drawn even when the content failed, the others only
  // over a page drawn whole.
  const bool contentWhole = MessageText.empty();
  if (contentWhole) MessageText = std::move(highlightsMessage);
  if (pageRun) {
    if (highlightsUnder) {
      if (contentWhole) drawAnnotations(TAnnotationPass::AllButHighlights);
    } else {
      drawAnnotations(contentWhole ? TAnnotationPass::All : TAnnotationPass::Highlights);
    }
  }
}
