// Glyph outlines of TrueType fonts: embedded font programs read by the
// table reader, or the data of an installed font.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryFontRasterizer.h"
#include "WinTypes.h"

class TBitmap;
class TBitmapCanvas;
class TCOPLGDIPlus;
struct GpFont;
class TFont;
class TPDFTrueTypeParser;
struct TPDFTTglyfTable;

// The glyph-list look-ups that glyph keys need; by default those of the
// glyph-name unit (tests may put others in their place).
struct TPDFGlyphNameLookups {
  // Unicode value of a glyph name; 0 for an unknown name.
  std::function<uint16_t(const std::string& Name)> GlyphNameToUnicode;
  // Glyph name of a Unicode value; false (Name untouched) when none.
  std::function<bool(uint16_t Unicode, std::string& Name)> UnicodeToGlyphName;
  // MacRomanEncoding code of a standard Latin glyph name; -1 for a name
  // that is not one of them or has no code.
  std::function<int32_t(const std::string& Name)> MacRomanCode;
  // Unicode value by character identifier (the substitute CID table); -1
  // for none.
  std::function<int32_t(int32_t CID)> CIDUnicode;
};
TPDFGlyphNameLookups& GlyphNameLookups();

class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
public:
  // A glyph build stops after this many segments and components. Composite
  // glyphs nest at most kMaxCompositeDepth. The outlines built are kept
  // packed in the store all fonts share (TPDFGlyphOutlineCache); the glyph
  // each key names is remembered for at most kMaxRememberedKeys keys.
  static constexpr int64_t kMaxGlyphCommands = int64_t{1} << 16;
  static constexpr int32_t kMaxCompositeDepth = 16;
  static constexpr size_t kMaxRememberedKeys = size_t{1} << 13;

  TPDFTrueTypeRasterizer2();
  ~TPDFTrueTypeRasterizer2() override;

  // Appends the glyph of Key, translated by (X, Y) and mapped by Matrix.
  // False only when the font has no glyphs; a key that finds no glyph draws
  // nothing and gives true.
  bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key, const TPDFMatrix& Matrix,
                 TPDFGenericCanvas& Canvas) override;
  double GetFontMatrixScale() override;
  // The advance of the glyph DrawGlyph draws for Key.
  double GlyphAdvance(const std::string& Key) override;

  // Symbolic when bit 2 (value 4) of the font descriptor flags is set.
  void SetSymbolicFlag(uint8_t Flags);
  // The font on which the caller selects the installed font to use.
  TFont& InstalledFont();
  // Reads the data of the installed font selected on InstalledFont. A face
  // larger than kMaxInstalledFontBytes (or one that cannot be measured)
  // gives way to Arial.
  void LoadInstalledFont();
  static constexpr uint32_t kMaxInstalledFontBytes = 0x6400000;
  // Advance widths by code of a simple font whose codes carry these names.
  void FillWidthsFromNames(const std::array<std::string, 256>& Names, std::array<double, 256>& Widths);

  // The glyph index Key stands for; -1 when none.
  int32_t ResolveGlyphIndex(const std::string& Key) const;

  uint8_t IsSymbolicFont = 0;
  // The font's tables; rasterizers over the same installed face share them.
  std::shared_ptr<TPDFTrueTypeParser> TableReader;
  std::unique_ptr<TBitmap> SelectorBitmap;
  uint8_t CFFOutlines = 0;
  std::string InstalledFontBytes;
  // The glyphs come from an installed face (LoadInstalledFont).
  uint8_t IsInstalledFont = 0;

private:
  struct TBuild;
  void BuildGlyph(TBuild& B, int32_t GlyphIndex, const TPDFMatrix& C, int32_t Depth);
  void BuildSimple(TBuild& B, const TPDFTTglyfTable& G, const TPDFMatrix& C);
  int32_t SearchSubtable(int16_t PlatformID, int16_t EncodingID, uint32_t Code) const;
  int32_t FindNamedGlyph(const std::string& Name) const;
  int32_t GlyphOfUnicode(uint32_t Code) const;

  // The glyph each key drawn so far names (-1 for none), and the font's
  // number in the outline store.
  std::unordered_map<std::string, int32_t> glyphOfKey_;
  uint64_t outlineFont_ = 0;
  std::unique_ptr<TBitmapCanvas> selectorCanvas_;
};

// Unicode value of a ZapfDingbats glyph name ("a1" -> U+2701); 0 when the
// name is not one of them.
uint16_t DingbatNameToUnicode(const std::string& Name);

// Glyphs of an installed font drawn from the outlines the system gives for
// its characters: the stand-in for CJK fonts without a program. Outlines
// are asked for afresh at every glyph. Once a canvas painting through GDI+
// is attached, characters are drawn by GDI+ text drawing with a GDI+ font
// made from the installed font.
class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer {
public:
  // The em, in pixels, of the GDI+ font made from the installed font.
  static constexpr int32_t kGDIPlusEmPixels = 1000;

  TPDFSimpleTrueTypeRasterizer();
  ~TPDFSimpleTrueTypeRasterizer() override;

  // Appends the outline of the character a "CID:" or "GID:" key names (its
  // number read as a Unicode value), at one em = 1000 units, translated by
  // (X, Y) and mapped by Matrix. True when the key names a character above
  // 0, whether or not the font has it. With a GDI+ font attached and the
  // GDI+ canvas it came from, the character (or a one-character key's
  // byte) is drawn by GDI+ at once instead.
  bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key, const TPDFMatrix& Matrix,
                 TPDFGenericCanvas& Canvas) override;
  double GetFontMatrixScale() override;
  // With a painting backend that paints through GDI+, makes the GDI+ font
  // (once per binding; a canvas of another binding makes a new one).
  void AttachCanvas(TPDFGenericCanvas* Canvas) override;

  // The font on which the caller selects the installed font to use.
  TFont& InstalledFont();

  // Set for a font set in vertical lines: characters take the forms the
  // installed face gives them for vertical writing, and vertical
  // presentation forms the face lacks are drawn as those forms of their
  // ordinary characters.
  bool Vertical = false;
  std::unique_ptr<TBitmap> SelectorBitmap;
  int32_t ScreenPixelsPerInch = 96;
  // The GDI+ font made by AttachCanvas, the binding it was made through
  // (not owned) and the device context it was made from. GDI+ fonts made
  // from a device context live as long as the library.
  GpFont* GDIPlusFont = nullptr;
  TCOPLGDIPlus* GDIPlusBinding = nullptr;
  HDC GDIPlusFontDC = nullptr;

private:
  // The glyph of the installed face that draws Character in a vertical
  // line; -1 when the character is drawn as it is.
  int32_t VerticalGlyph(int32_t Character);

  std::unique_ptr<TBitmapCanvas> selectorCanvas_;
  // The face's characters and vertical forms, read at the first glyph of a
  // vertical font.
  struct TVerticalForms;
  std::unique_ptr<TVerticalForms> verticalForms_;
};

// The data of the TrueType face selected into Dc: a read-only view of its
// file (bytes of their own for a small file), which Keeper keeps valid, from
// the face's offset table to the end of the file, and what its table
// offsets count from (the face's place in its collection file). Empty when
// the face cannot be read; TooLarge tells a face of kMaxInstalledFontBytes
// or more, which is not offered.
struct TPDFInstalledFaceBytes {
  std::shared_ptr<const void> Keeper;
  const char* Data = nullptr;
  size_t Size = 0;
  int32_t BaseOffset = 0;
  bool TooLarge = false;
};
TPDFInstalledFaceBytes SelectedFaceBytes(HDC Dc);
