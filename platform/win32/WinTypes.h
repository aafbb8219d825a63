// The basic Windows types, handles and structures that our layers use,
// with the sizes and layouts the code relies on.
#pragma once

#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using ULONG_PTR = uintptr_t;
using WCHAR = char16_t;
using COLORREF = uint32_t;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// Opaque handles.
struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using FARPROC = void (*)();

class TGdiObject;
class TDeviceContext;
using HGDIOBJ = TGdiObject*;
using HBITMAP = TGdiObject*;
using HPALETTE = TGdiObject*;
using HDC = TDeviceContext*;

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
#pragma pack(pop)

struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
