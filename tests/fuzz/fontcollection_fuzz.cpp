// Font dictionaries from untrusted bytes through the font collection, then
// the simple extractor over content that selects them.
//
// Input: a flag byte (bit 0: load font programs), then parts separated by
// "\n%%\n". Part i is object i + 1: PDF object text, or, when it begins with
// "S", a stream holding the rest of the part. The last part is also the
// content; /F1 .. /F8 of the resources name objects 1 .. 8.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryExtractor.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images drawn on the way stay within the fuzzer's memory limit.
  static const int64_t pixels = SetImageDecoderMaxPixels(int64_t{1} << 22);
  (void)pixels;
  if (size < 1 || size > 65536) return 0;
  const bool programs = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t at = input.find("\n%%\n", start);
    parts.push_back(input.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 4;
  }

  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
  store.OnLookup = [&objects](TPDFIndRef*, int32_t num, int32_t, TPDFObject*& obj) {
    const auto it = objects.find(num);
    obj = it == objects.end() ? nullptr : it->second;
  };
  for (size_t i = 0; i < parts.size() && i < 64; ++i) {
    const int32_t num = static_cast<int32_t>(i) + 1;
    if (!parts[i].empty() && parts[i][0] == 'S')
      objects[num] = store.NewStreamWithDictionary(parts[i].substr(1), store.NewDictionary());
    else
      objects[num] = store.ParseText(parts[i]);
  }

  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = programs;
  std::u16string text;
  std::vector<uint32_t> codes;
  for (int32_t num = 1; num <= static_cast<int32_t>(objects.size()) && num <= 8; ++num) {
    try {
      fonts.SelectFontByRef(store.NewIndRef(num, 0));
    } catch (const std::exception&) {
      continue;
    }
    if (!fonts.CurrentFont) continue;
    for (int32_t code = -1; code <= 256; ++code) fonts.CodeToUnicode(code, text);
    fonts.StringToCodes(parts.back().substr(0, 64), codes);
    for (uint16_t code : codes) fonts.CodeToUnicode(code, text);
    for (int32_t cid = 0; cid < 70000; cid += 997) fonts.CurrentFont->CIDWidth(cid);
  }

  TPDFObject* resources = store.ParseText(
      "<< /Font << /F1 1 0 R /F2 2 0 R /F3 3 0 R /F4 4 0 R /F5 5 0 R /F6 6 0 R /F7 7 0 R /F8 8 0 R >> >>");
  for (int32_t mode : {0, 2}) {
    TPDFExtractor extractor(resources, &fonts);
    extractor.ExtractText(parts.back(), mode, text);
  }
  return 0;
}
