// The Type 3 rasterizer: glyph procedures read from CharProcs, drawn with a
// small operator set.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

// The PDF whitespace bytes: NUL, tab, line feed, form feed, carriage return and space.
bool IsProcWhite(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// A bare token stops at whitespace or at a byte that starts another token, so "12/F1" splits into
// "12" and "/F1".
bool EndsProcToken(char c) { return IsProcWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']'; }

// The next token from the 0-based position, which moves past it; empty at
// the end of the text.
std::string NextProcToken(const std::string& s, size_t& pos) {
  const size_t n = s.size();
  while (pos < n && IsProcWhite(s[pos])) ++pos;
  if (pos >= n) return {};
  const size_t start = pos;
  const char c = s[pos];
  // The opening parenthesis makes depth 1 and nested pairs raise and lower it. A backslash skips
  // the byte after it, so an escaped parenthesis is not counted. An unclosed string runs to the
  // end of the text.
  if (c == '(') {
    int depth = 0;
    while (pos < n) {
      const char b = s[pos++];
      if (b == '\\') {
        if (pos < n) ++pos;
      } else if (b == '(') {
        ++depth;
      } else if (b == ')') {
        if (--depth == 0) break;
      }
    }
  } else if (c == '<') {
    while (pos < n && s[pos] != '>') ++pos;
    if (pos < n) ++pos;
  } else if (c == '\'' || c == '[' || c == ']') {
    ++pos;
  } else {
    // The first byte is always taken, so pos always advances and the tokenizer cannot stall.
    ++pos;
    while (pos < n && !EndsProcToken(s[pos])) ++pos;
  }
  return s.substr(start, pos - start);
}

// A missing operand reads as 0: "5 l" with nothing below it on the stack gives y = 5 and x = 0.
double PopNumber(std::vector<std::string>& stack) {
  if (stack.empty()) return 0;
  const double v = DecimalTextToFloat(stack.back());
  stack.pop_back();
  return v;
}

TPDFPoint Map(const TPDFMatrix& m, double x, double y) {
  TPDFPoint p{x, y};
  MatrixTransformPoint(m, p, p);
  return p;
}

}  // namespace

TPDFType3Rasterizer::TPDFType3Rasterizer()
    : GlyphNameList(std::make_unique<TOrvelPDFCaseSensitiveStringList>()),
      InlineImageCache(std::make_unique<TOrvelPDFCaseSensitiveStringList>()) {}

// The decoders went into the cache as untyped objects in DrawInlineImage, so each one is cast back
// and deleted here.
TPDFType3Rasterizer::~TPDFType3Rasterizer() {
  for (int32_t i = 0; i < InlineImageCache->GetCount(); ++i)
    delete static_cast<TPDFImageDecoder*>(InlineImageCache->GetObject(i));
}

double TPDFType3Rasterizer::GetFontMatrixScale() { return 1.0; }

void TPDFType3Rasterizer::LoadFont(TPDFDictionary* FontDict) {
  FontDictionary = FontDict;
  if (!FontDict) return;

  TPDFObject* value = FontDict->FindValue("FontMatrix", false);
  if (dynamic_cast<TPDFIndRef*>(value)) value = ResolveObject(value);
  // FontMatrix is read only from an array of exactly six entries, and an item that is not numeric
  // leaves that slot as it was.
  if (auto* array = dynamic_cast<TPDFArray*>(value); array && array->Count() == 6) {
    double* slots[6] = {&FontMatrix.A, &FontMatrix.B, &FontMatrix.C, &FontMatrix.D, &FontMatrix.E, &FontMatrix.F};
    for (int32_t i = 0; i < 6; ++i)
      if (auto* number = dynamic_cast<TPDFNumeric*>(array->ItemAt(i))) *slots[i] = number->Value();
  }

  value = FontDict->FindValue("CharProcs", false);
  if (dynamic_cast<TPDFIndRef*>(value)) value = ResolveObject(value);
  auto* procs = dynamic_cast<TPDFDictionary*>(value);
  if (!procs) return;
  const TPDFResolveEvent resolver = [this](TPDFIndRef* ref) { return ResolveObject(ref); };
  for (const TPDFDictionaryEntry& entry : procs->Entries()) {
    if (!entry.Key) continue;
    // The name's object is its index into GlyphProcList. An entry that is not an indirect stream
    // still pushes an empty text, so names and indexes stay in step.
    const auto position = static_cast<intptr_t>(GlyphProcList.size());
    GlyphNameList->AddWithObject(entry.Key->Value(), reinterpret_cast<void*>(position));
    std::string text;
    if (auto* ref = dynamic_cast<TPDFIndRef*>(entry.Value)) {
      if (auto* stream = dynamic_cast<TPDFStream*>(ResolveObject(ref))) {
        // Decrypted for the read; the stored bytes are put back as they
        // were rather than encrypted again.
        const std::string stored = OnDecryptStream ? std::string(stream->Bytes()) : std::string();
        if (OnDecryptStream) OnDecryptStream(stream, ref);
        bool decoded = false;
        try {
          decoded = stream->DecodeUsing(text, resolver);
        } catch (...) {
          if (OnDecryptStream) stream->SetRawData(stored);
          throw;
        }
        // The stored bytes are put back only when decrypting or decoding changed them.
        if (OnDecryptStream && stream->Bytes() != stored) stream->SetRawData(stored);
        // A failed decode leaves the glyph with an empty procedure, which draws nothing.
        if (!decoded) text.clear();
      }
    }
    GlyphProcList.push_back(std::move(text));
  }
  GlyphNameList->SetSorted(true);
}

// Proc is empty when the name is unknown or its stored index lies outside GlyphProcList.
void TPDFType3Rasterizer::GetCharProc(const std::string& GlyphName, std::string& Proc) const {
  Proc.clear();
  const int32_t index = GlyphNameList->IndexOf(GlyphName);
  if (index < 0) return;
  const auto position = reinterpret_cast<intptr_t>(GlyphNameList->GetObject(index));
  if (position >= 0 && static_cast<size_t>(position) < GlyphProcList.size())
    Proc = GlyphProcList[static_cast<size_t>(position)];
}

// g combines a translation to (X, Y) with Matrix. X and Y are read but not advanced. An unknown
// name returns false before the canvas is touched.
bool TPDFType3Rasterizer::DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key,
                                    const TPDFMatrix& Matrix, TPDFGenericCanvas& Canvas) {
  (void)Mode;
  TPDFMatrix g;
  MatrixMultiply(g, TPDFMatrix{1, 0, 0, 1, X, Y}, Matrix);
  if (GlyphNameList->IndexOf(Key) < 0) return false;

  std::string proc;
  GetCharProc(Key, proc);
  Canvas.NewPath();
  std::vector<std::string> stack;
  size_t pos = 0;
  // Operands are kept as text, and any token that is not one of the operators below goes on the
  // stack.
  for (;;) {
    std::string token = NextProcToken(proc, pos);
    if (token.empty()) break;
    if (token == "m" || token == "l") {
      const double y = PopNumber(stack);
      const double x = PopNumber(stack);
      const TPDFPoint p = Map(g, x, y);
      if (token == "m")
        Canvas.MoveTo(p.X, p.Y);
      else
        Canvas.LineTo(p.X, p.Y);
    } else if (token == "c") {
      double v[6];
      // Filling from the top down puts the first operand in v[0], so "1 2 3 4 5 6 c" gives v = {1,
      // 2, 3, 4, 5, 6}.
      for (int i = 5; i >= 0; --i) v[i] = PopNumber(stack);
      const TPDFPoint p1 = Map(g, v[0], v[1]), p2 = Map(g, v[2], v[3]), p3 = Map(g, v[4], v[5]);
      Canvas.CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
    } else if (token == "h") {
      Canvas.ClosePath();
    } else if (token == "f") {
      Canvas.Fill();
    } else if (token == "cm") {
      double v[6];
      for (int i = 5; i >= 0; --i) v[i] = PopNumber(stack);
      // The new matrix is combined with g, so every point after cm goes through both.
      MatrixMultiply(g, TPDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]}, g);
    } else if (token == "BI") {
      // pos comes back past the image data, so tokenizing resumes after it.
      DrawInlineImage(Key, proc, pos, g, Canvas);
    } else {
      stack.push_back(std::move(token));
    }
  }
  return true;
}

// An inline image of the glyph, from right after its BI. The glyph's first
// image is cached under the glyph name; a later image of the same glyph under
// the name, a NUL and its position, so that each BI finds its own decoder.
void TPDFType3Rasterizer::DrawInlineImage(const std::string& Key, const std::string& Proc, size_t& Pos,
                                          const TPDFMatrix& G, TPDFGenericCanvas& Canvas) {
  // Positions are passed on as 32-bit 1-based values, so a procedure this long is not read
  // further. Moving Pos to its end ends the glyph's loop.
  if (Proc.size() >= static_cast<size_t>(INT32_MAX)) {
    Pos = Proc.size();
    return;
  }
  // Images are drawn only on a TPDFPigmora canvas. On any other canvas the image is still looked
  // up or parsed, so Pos moves past it.
  auto* pigmora = dynamic_cast<TPDFPigmora*>(&Canvas);
  const double matrix[6] = {G.A, G.B, G.C, G.D, G.E, G.F};
  auto lookUp = [&](const std::string& name) -> TPDFImageDecoder* {
    const int32_t index = InlineImageCache->IndexOf(name);
    return index < 0 ? nullptr : static_cast<TPDFImageDecoder*>(InlineImageCache->GetObject(index));
  };

  std::string cacheKey = Key;
  TPDFImageDecoder* decoder = lookUp(cacheKey);
  // ResumePosition is one past the 0-based end of a decoder's image. If the glyph's first image
  // ends at or before Pos, this BI is a later one. For example, a first image ending at 200 stores
  // 201; a BI at 260 gives 200 <= 260, so the key becomes the name, a NUL and "260".
  if (decoder && decoder->ResumePosition - 1 <= static_cast<int64_t>(Pos)) {
    cacheKey = Key + std::string(1, '\0') + std::to_string(Pos);
    decoder = lookUp(cacheKey);
  }
  if (decoder) {
    if (pigmora) decoder->DrawToCanvas(*pigmora, matrix, FillColor);
    Pos = static_cast<size_t>(decoder->ResumePosition - 1);
    return;
  }

  TPDFObject* resources = nullptr;
  if (FontDictionary) {
    resources = FontDictionary->FindValue("Resources", false);
    if (dynamic_cast<TPDFIndRef*>(resources)) resources = ResolveObject(resources);
  }
  const TPDFFindObjectEvent resolver = [this](TPDFObject* obj) { return ResolveObject(obj); };
  TPDFInlineImage info;
  int32_t position = static_cast<int32_t>(Pos) + 1;
  if (!ParseInlineImage(Proc, position, info, resolver, resources)) {
    // On failure Pos moves only if the parser got further, and never past the text's end.
    // Otherwise tokenizing resumes right after BI.
    if (position - 1 > static_cast<int64_t>(Pos)) Pos = std::min(static_cast<size_t>(position - 1), Proc.size());
    return;
  }
  auto fresh = std::make_unique<TPDFImageDecoder>();
  fresh->OnFindObject = resolver;
  fresh->OnDecryptStream = OnDecryptStream;
  fresh->OnEncryptStream = OnEncryptStream;
  fresh->LoadInlineImage(info, FontDictionary ? FontDictionary->Owner() : nullptr);
  // The larger of the parse end and Pos keeps Pos from moving backward. The result is clamped to
  // the text and stored 1-based.
  const int64_t after = std::max<int64_t>(position - 1, static_cast<int64_t>(Pos));
  fresh->ResumePosition = static_cast<int32_t>(std::min<int64_t>(after, static_cast<int64_t>(Proc.size())) + 1);
  // From here the cache holds the only pointer, and the destructor deletes it.
  decoder = fresh.release();
  InlineImageCache->AddWithObject(cacheKey, decoder);
  if (pigmora) decoder->DrawToCanvas(*pigmora, matrix, FillColor);
  Pos = static_cast<size_t>(decoder->ResumePosition - 1);
}
