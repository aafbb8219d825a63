/*
 * Builds an Encapsulated PostScript document as a list of text lines. BeginDocument clears the
 * list and writes the header comments and a prolog binding the short names that the Write methods
 * then emit, one command per line. WriteImage embeds pictures as compressed, ASCII85-encoded
 * reusable streams drawn through image dictionaries. EndDocument inserts the custom-colour header
 * comments before %%EndComments and appends %%EOF, after which SaveToStream writes the lines out.
 * LastColor, saved and restored along with q and Q, lets WriteColor skip a colour already in
 * effect, and CustomColors collects each custom colour it writes.
 */
#include "CorvanPDFLibraryEPS.h"

#include <cstring>
#include <vector>

#include "CorvanPDFLibraryAscii85.h"
#include "CorvanPDFLibraryDither.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFlate.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// Each entry binds a short name to a PostScript operator, and the names mirror the PDF operators
// the Write methods emit, such as m, l, c and cm.
constexpr const char* kProlog[] = {
    "/c { curveto } def",
    "/cm { concat } def",
    "/cp { currentpoint } def",
    "/f { fill } def",
    "/f* { eofill } def",
    "/h { closepath } def",
    "/j { setlinejoin } def",
    "/J { setlinecap } def",
    "/l { lineto } def",
    "/m { moveto } def",
    "/M { setmiterlimit } def",
    "/n { newpath } def",
    "/q { gsave } def",
    "/Q { grestore } def",
    "/s { stroke } def",
    "/w { setlinewidth } def",
    "/W { clip } def",
    "/W* { eoclip } def",
    // Custom (spot) colours are not operators of the language; interpreters
    // that lack the procedures get the conventional CMYK fallbacks.
    "/findcmykcustomcolor where { pop } { /findcmykcustomcolor { 5 array astore } bind def } ifelse",
    "/setcustomcolor where { pop } { /setcustomcolor { exch aload pop pop 4 { 4 index mul 4 1 roll } repeat 5 -1 roll pop setcmykcolor } bind def } ifelse",
};

// These are the markers by which NormaliseCustomColor finds the colorant name and the tints in a
// custom colour command.
constexpr const char kCustomColorOperator[] = "findcmykcustomcolor";
constexpr const char kCustomColorClose[] = ") findcmykcustomcolor ";
constexpr const char kSetCustomColor[] = "setcustomcolor";

// The position of the ")" that closes the PostScript string opened at open,
// skipping escaped bytes; npos when there is none.
size_t ClosingParenthesis(const std::string& s, size_t open) {
  // A backslash skips the byte after it, so in "(a\)b)" with open 0 the escaped parenthesis is
  // passed over and 5 is returned.
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == ')') {
      return i;
    }
  }
  return std::string::npos;
}

void AppendOctal(std::string& out, uint8_t byte) {
  // Three octal digits come from the top two, middle three and low three bits, so byte 0x0A
  // becomes \012.
  out += '\\';
  out += static_cast<char>('0' + ((byte >> 6) & 7));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// Control bytes, 0x7F and every byte above it are written as escapes rather than as themselves.
bool NeedsOctal(uint8_t byte) { return byte < 0x20 || byte >= 0x7F; }

// The body of a PostScript string that holds name. A body that is already a
// well-formed string body (every parenthesis and backslash escaped) keeps its
// escapes; anything else is taken as raw bytes and escaped whole. Control and
// non-ASCII bytes always become octal escapes, so the header comments stay
// on one line.
std::string SafeStringBody(const std::string& name) {
  // The first pass only decides the mode. A lone backslash at the end or any unescaped parenthesis
  // makes the whole body count as raw bytes.
  bool wellFormed = true;
  for (size_t i = 0; i < name.size() && wellFormed; ++i) {
    if (name[i] == '\\') {
      if (i + 1 >= name.size()) wellFormed = false;
      ++i;
    } else if (name[i] == '(' || name[i] == ')') {
      wellFormed = false;
    }
  }
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if (wellFormed && byte == '\\') {
      // Reading the next byte is in range because the first pass rejects a body that ends in a
      // lone backslash.
      const auto next = static_cast<uint8_t>(name[i + 1]);
      ++i;
      if (NeedsOctal(next)) {
        // An escaped line end or control byte: the same character, octal.
        AppendOctal(out, next);
      } else {
        out += '\\';
        out += static_cast<char>(next);
      }
    } else if (byte == '\\' || byte == '(' || byte == ')') {
      // In raw mode "a(b" becomes "a\(b", while a well-formed "a\)b" is kept as it is.
      out += '\\';
      out += static_cast<char>(byte);
    } else if (NeedsOctal(byte)) {
      AppendOctal(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// Number of blank-separated tokens in s.
int CountTokens(const std::string& s) {
  // Only the space separates tokens, so "0.3 0.5 " counts 2, and a run of spaces counts as a
  // single gap.
  int n = 0;
  bool inToken = false;
  for (char ch : s) {
    const bool blank = ch == ' ';
    if (!blank && !inToken) ++n;
    inToken = !blank;
  }
  return n;
}

// The rows of an image, top row first, each packed to exactly its bytes.
struct TImageRows {
  // Data holds the packed samples, while ColorSpace and Decode are whole PostScript lines written
  // into the image's setup.
  std::string Data;
  const char* ColorSpace = nullptr;
  int BitsPerComponent = 8;
  const char* Decode = nullptr;
};

bool IsGreyPalette(const std::vector<TRGBQuad>& palette) {
  for (const TRGBQuad& q : palette)
    if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) return false;
  // An empty palette counts as grey.
  return true;
}

TImageRows ImageRows(const TBitmap& bitmap, bool stencilMask) {
  TImageRows rows;
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  const size_t width = static_cast<size_t>(w);
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit: {
      // Rows are padded to whole bytes and copied as stored, so a width of 10 takes 2 bytes per
      // row.
      const size_t rowBytes = (width + 7) / 8;
      rows.Data.reserve(rowBytes * static_cast<size_t>(h));
      for (int32_t y = 0; y < h; ++y) rows.Data.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), rowBytes);
      rows.ColorSpace = "/DeviceGray setcolorspace";
      rows.BitsPerComponent = 1;
      // With Decode [1 0] a 0 bit is drawn white and a 1 bit black, while a stencil mask keeps the
      // samples as stored.
      rows.Decode = stencilMask ? "/Decode [ 0 1 ] def" : "/Decode [ 1 0 ] def";
      break;
    }
    case TPixelFormat::pf8bit: {
      // The byte of a pixel is an index into the palette: a grey palette
      // gives grey levels, any other gives RGB samples.
      const std::vector<TRGBQuad>& palette = bitmap.Palette();
      const bool grey = IsGreyPalette(palette);
      rows.Data.reserve(width * static_cast<size_t>(h) * (grey ? 1 : 3));
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        for (size_t x = 0; x < width; ++x) {
          const uint8_t index = p[x];
          // An index past the palette's end is taken as its own grey level in the grey case and as
          // black, the zeroed quad, in the RGB case.
          if (grey) {
            rows.Data += static_cast<char>(index < palette.size() ? palette[index].rgbRed : index);
          } else {
            const TRGBQuad q = index < palette.size() ? palette[index] : TRGBQuad{};
            rows.Data += static_cast<char>(q.rgbRed);
            rows.Data += static_cast<char>(q.rgbGreen);
            rows.Data += static_cast<char>(q.rgbBlue);
          }
        }
      }
      if (grey) {
        rows.ColorSpace = "/DeviceGray setcolorspace";
        rows.Decode = "/Decode [ 0 1 ] def";
      } else {
        rows.ColorSpace = "/DeviceRGB setcolorspace";
        rows.Decode = "/Decode [ 0 1 0 1 0 1 ] def";
      }
      break;
    }
    case TPixelFormat::pf24bit: {
      // Bytes are stored blue, green, red per pixel and written red, green, blue, and any padding
      // at the end of a scan line is dropped.
      rows.Data.resize(width * 3 * static_cast<size_t>(h));
      char* out = rows.Data.data();
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        for (size_t x = 0; x < width; ++x, p += 3) {
          *out++ = static_cast<char>(p[2]);
          *out++ = static_cast<char>(p[1]);
          *out++ = static_cast<char>(p[0]);
        }
      }
      rows.ColorSpace = "/DeviceRGB setcolorspace";
      rows.Decode = "/Decode [ 0 1 0 1 0 1 ] def";
      break;
    }
    case TPixelFormat::pf32bit: {
      // Four bytes per pixel are copied unchanged and declared as CMYK samples.
      const size_t rowBytes = width * 4;
      rows.Data.reserve(rowBytes * static_cast<size_t>(h));
      for (int32_t y = 0; y < h; ++y) rows.Data.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), rowBytes);
      rows.ColorSpace = "/DeviceCMYK setcolorspace";
      rows.Decode = "/Decode [ 0 1 0 1 0 1 0 1 ] def";
      break;
    }
    default: {
      // Any other depth is written through a 24-bit copy.
      TBitmap copy = bitmap;
      copy.SetPixelFormat(TPixelFormat::pf24bit);
      // This recurses only once, because the copy is 24-bit and takes the pf24bit branch.
      return ImageRows(copy, stencilMask);
    }
  }
  return rows;
}

// The mask enlarged twice in each direction, dithered to black and white and
// packed: bit 1 where the dither chose white.
std::string MaskRows(TBitmap& mask, int32_t& maskWidth, int32_t& maskHeight) {
  // The caller's mask is converted in place, so it is 24-bit after the call.
  mask.SetPixelFormat(TPixelFormat::pf24bit);
  maskWidth = CheckedMul<int32_t>(mask.Width(), 2);
  maskHeight = CheckedMul<int32_t>(mask.Height(), 2);
  TBitmap large(maskWidth, maskHeight, TPixelFormat::pf24bit);
  // Each source pixel fills a 2 x 2 block, with y/2 and x/2 picking it, so a 3 x 2 mask becomes 6
  // x 4.
  for (int32_t y = 0; y < maskHeight; ++y) {
    const uint8_t* src = mask.ScanLine(y / 2);
    uint8_t* dst = large.ScanLine(y);
    for (int32_t x = 0; x < maskWidth; ++x) std::memcpy(dst + size_t(x) * 3, src + size_t(x / 2) * 3, 3);
  }
  TBitmap dithered(maskWidth, maskHeight, TPixelFormat::pf8bit);
  ConvertBitmapTo1Bit(large, dithered);
  const size_t rowBytes = (static_cast<size_t>(maskWidth) + 7) / 8;
  // The data is zero-filled so that only white pixels need a bit set. Bits are packed most
  // significant first, so a width of 6 gives one byte per row.
  std::string data(rowBytes * static_cast<size_t>(maskHeight), '\0');
  for (int32_t y = 0; y < maskHeight; ++y) {
    const uint8_t* src = dithered.ScanLine(y);
    char* row = data.data() + rowBytes * static_cast<size_t>(y);
    for (int32_t x = 0; x < maskWidth; ++x)
      if (src[x] == 1) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
  }
  return data;
}

// Flate is applied first and ASCII85 second, which is the reverse of the ASCII85Decode then
// FlateDecode chain that WriteImage writes before the data.
std::string EncodeData(const std::string& rows) { return EncodeASCII85(EncodeFlateString(rows)); }

}  // namespace

TPDFEPSExport::TPDFEPSExport() = default;
TPDFEPSExport::~TPDFEPSExport() = default;

// Every piece ends in a space so that pieces can be joined, and AddLine drops the last one.
std::string TPDFEPSExport::NumberText(double Value) { return FormatPDFNumber(Value, 4) + " "; }

std::string TPDFEPSExport::IntegerText(int64_t Value) { return IntegerToText(Value) + " "; }

void TPDFEPSExport::AddLine(const std::string& Line) {
  // Only one trailing space is removed, the separator left by the final NumberText or IntegerText
  // piece.
  if (!Line.empty() && Line.back() == ' ') {
    Lines.Add(Line.substr(0, Line.size() - 1));
  } else {
    Lines.Add(Line);
  }
}

// ---------------------------------------------------------------------------
// Canvas slots.

void TPDFEPSExport::NewPath() { WriteNewPath(); }

void TPDFEPSExport::MoveTo(double X, double Y) {
  WriteMoveTo(X, Y);
  // The current point is kept for QuadCurveTo, which needs the start of the curve.
  CurrentX = X;
  CurrentY = Y;
}

void TPDFEPSExport::LineTo(double X, double Y) {
  WriteLineTo(X, Y);
  CurrentX = X;
  CurrentY = Y;
}

void TPDFEPSExport::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  WriteCurveTo(X1, Y1, X2, Y2, X3, Y3);
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFEPSExport::QuadCurveTo(double CX, double CY, double X, double Y) {
  // A quadratic becomes a cubic whose control points lie two thirds of the way from each end
  // towards the quadratic's control point. From (0,0) via (3,3) to (6,0) this gives (2,2) and
  // (4,2).
  const long double twoThirds = 2.0L / 3.0L;
  const long double oneThird = 1.0L / 3.0L;
  const double x0 = CurrentX, y0 = CurrentY;
  const auto x1 = static_cast<double>(x0 + (CX - x0) * twoThirds);
  const auto y1 = static_cast<double>(y0 + (CY - y0) * twoThirds);
  const auto x2 = static_cast<double>(CX + (X - CX) * oneThird);
  const auto y2 = static_cast<double>(CY + (Y - CY) * oneThird);
  WriteCurveTo(x1, y1, x2, y2, X, Y);
  CurrentX = X;
  CurrentY = Y;
}

void TPDFEPSExport::ClosePath() { WriteClosePath(); }
void TPDFEPSExport::Stroke() { WriteStroke(); }
void TPDFEPSExport::Fill() { WriteFill(false); }

void TPDFEPSExport::FillAndStroke() {
  WriteFill(false);
  WriteStroke();
}

void TPDFEPSExport::DrawImage(TGraphic*, double, double, double, double, double, double) {}

// ---------------------------------------------------------------------------
// Document.

void TPDFEPSExport::BeginDocument(double Left, double Bottom, double Right, double Top) {
  // Each document starts from an empty list, so one object can write several documents in turn.
  Lines.Clear();
  // Nothing is known about the colour in effect, so the first colour command
  // is always written.
  LastColor.clear();
  AddLine("%!PS-Adobe-3.0 EPSF-3.0");
  // The bounding box is rounded to whole points, as its header comment takes integers.
  AddLine("%%BoundingBox: " + IntegerText(Round(Left)) + IntegerText(Round(Bottom)) + IntegerText(Round(Right)) +
          IntegerText(Round(Top)));
  AddLine("%%Creator: (Orvel PDF Library DVer)");
  AddLine("%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
  // EndDocument looks this line up to insert the custom-colour comments before it.
  AddLine("%%EndComments");
  AddLine("%%CorvanPDFLibrary-Start");
  for (const char* line : kProlog) AddLine(line);
  AddLine("%%CorvanPDFLibrary-End");
}

void TPDFEPSExport::EndDocument() {
  // The custom colours go in before %%EndComments in two runs. Two colours A and B give
  // %%DocumentCustomColors: (A), then %%+ (B), then %%CMYKCustomColor: with A's command, then %%+
  // with B's, then %%EndComments.
  if (Lines.IndexOf("%%EndComments") >= 0) {
    const int32_t count = CustomColors.GetCount();
    int32_t at = Lines.IndexOf("%%EndComments");
    for (int32_t i = 0; i < count; ++i) {
      const std::string& command = CustomColors.GetString(i);
      const size_t open = command.find('(');
      const size_t close = open == std::string::npos ? std::string::npos : ClosingParenthesis(command, open);
      // The name is the string from its opening to its closing parenthesis. It runs to the end
      // when the string is not closed, and it is empty when the command holds no string.
      const std::string name =
          open == std::string::npos ? std::string() : command.substr(open, close == std::string::npos ? close : close - open + 1);
      Lines.Insert(at + i, (i == 0 ? "%%DocumentCustomColors: " : "%%+ ") + name);
    }
    // The marker is looked up again because the first run has moved it down by count lines.
    at = Lines.IndexOf("%%EndComments");
    for (int32_t i = 0; i < count; ++i) {
      const std::string& command = CustomColors.GetString(i);
      const size_t open = command.find('(');
      const size_t close = open == std::string::npos ? std::string::npos : ClosingParenthesis(command, open);
      // The head is the command up to and including the closing parenthesis of its name, or the
      // whole command when none is found.
      const std::string head = close == std::string::npos ? command : command.substr(0, close + 1);
      Lines.Insert(at + i, (i == 0 ? "%%CMYKCustomColor: " : "%%+ ") + head);
    }
  }
  // %%EOF is appended even when no %%EndComments line was found.
  AddLine("%%EOF");
}

void TPDFEPSExport::SaveToStream(TStream& Stream) const { Lines.WriteToStream(Stream); }

// ---------------------------------------------------------------------------
// Writing operations.

void TPDFEPSExport::WriteMoveTo(double X, double Y) { AddLine(NumberText(X) + NumberText(Y) + "m"); }
void TPDFEPSExport::WriteLineTo(double X, double Y) { AddLine(NumberText(X) + NumberText(Y) + "l"); }

void TPDFEPSExport::WriteCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  AddLine(NumberText(X1) + NumberText(Y1) + NumberText(X2) + NumberText(Y2) + NumberText(X3) + NumberText(Y3) + "c");
}

void TPDFEPSExport::WriteCurveToV(double X2, double Y2, double X3, double Y3) {
  // cp pushes the current point as the first control point, as the PDF v form needs.
  AddLine("cp " + NumberText(X2) + NumberText(Y2) + NumberText(X3) + NumberText(Y3) + "c");
}

void TPDFEPSExport::WriteCurveToY(double X1, double Y1, double X3, double Y3) {
  // The end point is repeated as the second control point.
  AddLine(NumberText(X1) + NumberText(Y1) + NumberText(X3) + NumberText(Y3) + NumberText(X3) + NumberText(Y3) + "c");
}

void TPDFEPSExport::WriteClosePath() { AddLine("h"); }
void TPDFEPSExport::WriteNewPath() { AddLine("n"); }
void TPDFEPSExport::WriteFill(bool EvenOdd) { AddLine(EvenOdd ? "f*" : "f"); }
void TPDFEPSExport::WriteStroke() { AddLine("s"); }
void TPDFEPSExport::WriteClip(bool EvenOdd) { AddLine(EvenOdd ? "W*" : "W"); }

void TPDFEPSExport::WriteConcatMatrix(const TPDFMatrix& M) {
  // The six matrix entries are written in an array, which cm concatenates to the current matrix.
  AddLine("[ " + NumberText(M.A) + NumberText(M.B) + NumberText(M.C) + NumberText(M.D) + NumberText(M.E) +
          NumberText(M.F) + "] cm");
}

// Widths above 1000 are written as 1.
void TPDFEPSExport::WriteLineWidth(double Width) { AddLine(NumberText(Width > 1000 ? 1 : Width) + "w"); }
void TPDFEPSExport::WriteLineCap(uint8_t Cap) { AddLine(IntegerText(Cap) + "J"); }
void TPDFEPSExport::WriteLineJoin(uint8_t Join) { AddLine(IntegerText(Join) + "j"); }
void TPDFEPSExport::WriteMiterLimit(double Limit) { AddLine(NumberText(Limit) + "M"); }

void TPDFEPSExport::WriteSaveState() {
  AddLine("q");
  // grestore brings back the colour that was in effect at gsave, so LastColor is saved with it.
  // Without this, a colour set inside q ... Q would be thought still in effect after Q, and its
  // next command would be skipped.
  ColorStack.Add(LastColor);
}

void TPDFEPSExport::WriteRestoreState() {
  AddLine("Q");
  const int32_t n = ColorStack.GetCount();
  // A Q with nothing saved leaves LastColor as it is.
  if (n > 0) {
    LastColor = ColorStack.GetString(n - 1);
    ColorStack.Delete(n - 1);
  }
}

std::string TPDFEPSExport::NormaliseCustomColor(const std::string& Command) {
  // Commands that are not custom colours pass unchanged, as do those whose name string or closing
  // marker cannot be found.
  if (Command.find(kCustomColorOperator) == std::string::npos) return Command;
  const size_t open = Command.find('(');
  const size_t close = Command.rfind(kCustomColorClose);
  if (open == std::string::npos || close == std::string::npos || close < open) return Command;
  // tints is whatever follows the last ") findcmykcustomcolor " marker.
  std::string tints = Command.substr(close + std::strlen(kCustomColorClose));
  const size_t setAt = tints.rfind(kSetCustomColor);
  // For example, the tints "0.3 0.5 setcustomcolor" have two tokens before the operator and become
  // "1 setcustomcolor", while a single tint is kept.
  if (setAt != std::string::npos && setAt + std::strlen(kSetCustomColor) == tints.size() &&
      CountTokens(tints.substr(0, setAt)) > 1) {
    // A DeviceN colour of several colorants: its CMYK values are already
    // those of the colour at its tints, so they apply in full.
    tints = std::string("1 ") + kSetCustomColor;
  }
  // Only the text between the first "(" and the marker is rewritten, and what precedes the string
  // and the tints are kept.
  return Command.substr(0, open + 1) + SafeStringBody(Command.substr(open + 1, close - open - 1)) +
         kCustomColorClose + tints;
}

void TPDFEPSExport::WriteColor(const std::string& Command) {
  const std::string command = NormaliseCustomColor(Command);
  // The normalised command is recorded once, for EndDocument's header comments.
  if (command.find(kCustomColorOperator) != std::string::npos && CustomColors.IndexOf(command) < 0)
    CustomColors.Add(command);
  // The command is skipped when it repeats the colour already in effect.
  if (command != LastColor) {
    AddLine(command);
    LastColor = command;
  }
}

void TPDFEPSExport::WriteImage(TBitmap& Bitmap, TBitmap* Mask, const std::string& Key, bool StencilMask) {
  int32_t maskWidth = 0, maskHeight = 0;
  if (Mask) {
    // The mask is defined first, as maskstreamfor followed by Key. Key must differ between images,
    // or a later def replaces an earlier one.
    const std::string maskRows = MaskRows(*Mask, maskWidth, maskHeight);
    AddLine("currentfile /ASCII85Decode filter /FlateDecode filter");
    // ReusableStreamDecode keeps the data as a stream that resetfile can rewind before image reads
    // it.
    AddLine("/ReusableStreamDecode filter");
    AddLine(EncodeData(maskRows));
    AddLine("/maskstreamfor" + Key + " exch def");
  }
  const TImageRows rows = ImageRows(Bitmap, StencilMask);
  AddLine("currentfile /ASCII85Decode filter /FlateDecode filter");
  AddLine("/ReusableStreamDecode filter");
  AddLine(EncodeData(rows.Data));
  AddLine("/datastreamfor" + Key + " exch def");
  AddLine(rows.ColorSpace);
  // setcolorspace resets the PostScript colour, so the next colour command
  // must be written whatever it is.
  LastColor.clear();

  const int64_t w = Bitmap.Width(), h = Bitmap.Height();
  AddLine("/ImageDataDictionaryfor" + Key + " 8 dict def");
  AddLine("ImageDataDictionaryfor" + Key + " begin");
  AddLine("/ImageType 1 def");
  AddLine("/Width " + IntegerText(w) + "def");
  AddLine("/Height " + IntegerText(h) + "def");
  AddLine(rows.BitsPerComponent == 1 ? "/BitsPerComponent 1 def" : "/BitsPerComponent 8 def");
  AddLine("/DataSource datastreamfor" + Key + " def");
  AddLine("/MultipleDataSources false def");
  // The matrix [w 0 0 -h 0 h] maps the first row of data to the top of the unit square, matching
  // rows stored top first.
  AddLine("/ImageMatrix [ " + IntegerText(w) + "0 0 " + IntegerText(-h) + "0 " + IntegerText(h) + "] def");
  AddLine(rows.Decode);
  AddLine("end");

  // A masked picture is drawn as image type 3 with separate data and mask dictionaries.
  // InterleaveType 3 lets the mask, at twice the resolution, come from its own stream.
  if (Mask) {
    AddLine("/ImageMaskDictionaryfor" + Key + " 8 dict def");
    AddLine("ImageMaskDictionaryfor" + Key + " begin");
    AddLine("/ImageType 1 def");
    AddLine("/Width " + IntegerText(maskWidth) + "def");
    AddLine("/Height " + IntegerText(maskHeight) + "def");
    AddLine("/BitsPerComponent 1 def");
    AddLine("/DataSource maskstreamfor" + Key + " def");
    AddLine("/MultipleDataSources false def");
    AddLine("/ImageMatrix [ " + IntegerText(maskWidth) + "0 0 " + IntegerText(-int64_t{maskHeight}) + "0 " +
            IntegerText(maskHeight) + "] def");
    AddLine("/Decode [ 1 0 ] def");
    AddLine("end");
    AddLine("/MaskedImageDictionaryfor" + Key + " 7 dict def");
    AddLine("MaskedImageDictionaryfor" + Key + " begin");
    AddLine("/ImageType 3 def");
    AddLine("/InterleaveType 3 def");
    AddLine("/MaskDict ImageMaskDictionaryfor" + Key + " def");
    AddLine("/DataDict ImageDataDictionaryfor" + Key + " def");
    AddLine("end");
    // Both streams are rewound before image reads them.
    AddLine("maskstreamfor" + Key + " resetfile");
    AddLine("datastreamfor" + Key + " resetfile");
    AddLine("MaskedImageDictionaryfor" + Key + " image");
  } else {
    AddLine("datastreamfor" + Key + " resetfile");
    AddLine("ImageDataDictionaryfor" + Key + " image");
  }
}
