// PDF text strings (PDFDocEncoding bytes, or UTF-16 behind a byte-order
// mark) to and from wide strings, UTF-8, and the option-driven Unicode
// transcoders underneath, which apply Unicode's well-formedness rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The Unicode value of every PDFDocEncoding byte. Codes the standard leaves
// undefined: 0x7F, 0x9F and 0xAD give U+FFFD, 0x16 gives U+0017, the other
// controls 0x00 to 0x17 give themselves.
extern const std::array<uint16_t, 256> PDFDocEncodingTable;

// Transcoder options.
// Source form of UTF-16 input: 1 UTF-16 little-endian, 2 UTF-16 big-endian,
// 3 UCS-2 little-endian, 4 UCS-2 big-endian (surrogates invalid); 0 nothing.
// Target form of UTF-16 output: 1 to U+10FFFF little-endian, 2 big-endian,
// 3 to U+FFFF little-endian, 4 big-endian; 0 nothing.
enum : int32_t { kUTFNone = 0, kUTF16LE = 1, kUTF16BE = 2, kUCS2LE = 3, kUCS2BE = 4 };
// BOM mode: 0 keep a leading U+FEFF, 1 drop every U+FEFF met before anything
// is written, 2 write a byte-order mark first.
enum : int32_t { kBOMKeep = 0, kBOMDrop = 1, kBOMWrite = 2 };
// Error mode for an invalid character: 0 stop and return nothing (but a
// written mark), 1 stop and keep what was written, 2 drop it, 3 replace it
// with U+FFFD, anything else write it as it is.
enum : int32_t { kErrorStopEmpty = 0, kErrorStopKeep = 1, kErrorDrop = 2, kErrorReplace = 3 };

// Each returns False when stopped (by the Stop flag, an error mode that stops
// or an unknown form), True otherwise.
bool TranscodeUTF8ToUTF16(const std::string& Source, std::u16string& Result, bool Stop, int32_t TargetForm,
                          int32_t BOMMode, int32_t ErrorMode);
bool TranscodeUTF16ToUTF16(const std::u16string& Source, std::u16string& Result, int32_t SourceForm,
                           int32_t TargetForm, int32_t BOMMode, int32_t ErrorMode);
bool TranscodeUTF16ToUTF8(const std::u16string& Source, std::string& Result, int32_t SourceForm, bool Stop,
                          int32_t BOMMode, int32_t ErrorMode);

// FE FF: UTF-16 big-endian; FF FE: little-endian units as they are;
// otherwise PDFDocEncoding.
std::u16string PDFTextStringToWide(const std::string& Bytes);
// PDFDocEncoding when every character has a code and ForceUnicode is false,
// else FE FF and UTF-16 big-endian.
std::string WideToPDFTextString(const std::u16string& Text, bool ForceUnicode);
// The PDFDocEncoding byte of Ch, or -1.
int32_t UnicodeToPDFDocCode(char16_t Ch);
// Bytes 0 to 126 as themselves, the rest as U+FFFD.
std::u16string AsciiToWide(const std::string& Bytes);
std::u16string UTF8ToWide(const std::string& Bytes);
// UTF-8 without a byte-order mark.
std::string WideToUTF8(const std::u16string& Text);
// Text whose first two characters have the high bytes E7 and F8 carries its
// own length in their low bytes; the prefix is removed and the text cut to
// that length. Other text is returned unchanged.
std::u16string StripWideLengthPrefix(const std::u16string& Text);
