// Fonts of the GDI layer: logical fonts (LOGFONTW, CreateFontIndirectW) that
// a device context selects, and the installed faces behind them. Windows
// face names are mapped onto installed Debian faces and found through
// fontconfig.
#pragma once

#include <string>

#include "DeviceContext.h"

using HFONT = TGdiObject*;

constexpr INT LF_FACESIZE = 32;
constexpr LONG FW_NORMAL = 400, FW_SEMIBOLD = 600, FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
               HANGUL_CHARSET = 129, JOHAB_CHARSET = 130, GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136,
               GREEK_CHARSET = 161, TURKISH_CHARSET = 162, VIETNAMESE_CHARSET = 163, HEBREW_CHARSET = 177,
               ARABIC_CHARSET = 178, BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204, THAI_CHARSET = 222,
               EASTEUROPE_CHARSET = 238;

struct LOGFONTW {
  LONG lfHeight = 0;  // below 0: the em height in pixels; above 0: the cell height
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  WCHAR lfFaceName[LF_FACESIZE] = {};
};

struct LOGFONTA {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

using LPARAM = intptr_t;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
// Called once per family; returning 0 stops the enumeration. The text
// metrics are not provided (null).
using FONTENUMPROCA = INT (*)(const LOGFONTA* logFont, const void* textMetric, DWORD fontType, LPARAM lParam);

// Enumerates the installed scalable families that cover the character set
// of logFont (every family for DEFAULT_CHARSET; for SYMBOL_CHARSET those
// without Latin letters), and the Windows face names whose stand-ins are
// among them. With a face name, only that family is reported. Returns the
// last value the callback returned, 0 when it was never called.
INT EnumFontFamiliesExA(HDC dc, const LOGFONTA* logFont, FONTENUMPROCA proc, LPARAM lParam, DWORD flags);

// A logical font object.
class TGdiFont : public TGdiObject {
public:
  explicit TGdiFont(const LOGFONTW& logFont) : LogFont(logFont) {}
  LOGFONTW LogFont;
};

// A new logical font; null for a null description. The face name is read up
// to its terminator or LF_FACESIZE characters, whichever comes first.
HFONT CreateFontIndirectW(const LOGFONTW* logFont);

// The logical font selected into dc, or null (the device context's default
// font, which is not a TrueType face).
const TGdiFont* SelectedFont(HDC dc);

// An installed face file.
struct TInstalledFace {
  std::string FileName;  // UTF-8 path
  INT Index = 0;         // face index within the file
  std::string Family;    // the installed family name
};

// The Debian family that stands in for a Windows face name ("Arial" ->
// "Liberation Sans"); the name itself (as UTF-8) when the table has none.
std::string InstalledFamilyFor(const std::u16string& windowsFaceName);

// Finds the installed face for a Windows face name and style through
// fontconfig; false when no face file is found.
bool FindInstalledFace(const std::u16string& windowsFaceName, bool bold, bool italic, TInstalledFace& face);

// The installed face file of the TrueType font selected into dc, as
// GetFontData reads it; false when there is none.
bool SelectedFaceFile(HDC dc, TInstalledFace& face);

// "ttcf" as a table tag in memory order: asks GetFontData for the whole
// font collection file.
constexpr DWORD TTCF_TABLE_TAG = 0x66637474;

// Data of the TrueType face selected into dc. Table 0: the face from its
// offset table to the end of its file (in a collection its table offsets
// still count from the file's start); TTCF_TABLE_TAG: the whole collection
// file, an error for a face that is not in one. Other tables are not
// offered. With a null buffer the size of the data from offset on; else
// copies at most size bytes and returns their count. 0xFFFFFFFF on error.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buffer, DWORD size);
