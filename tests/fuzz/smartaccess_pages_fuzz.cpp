// The fast reader's pages and passwords on hostile files: the input is the
// whole file. The encryption dictionary is read and the empty password
// tried, then the first pages are found (in order and back again), their
// content streams decoded (and decrypted) and their text made by the
// simple extractor or the renderer, by the page number's kind.
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryImageDecoder.h"
#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images drawn on the way stay within the fuzzer's memory limit.
  static const int64_t pixels = SetImageDecoderMaxPixels(int64_t{1} << 22);
  (void)pixels;
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TSmartPDFReader reader(&stream);
  if (reader.OpenError != 0) return 0;
  TSmartPDFInfo info(&reader, true, u"");
  info.CheckPassword(u"owner");
  TSmartPDFDocument document(&reader);
  document.Info = &info;
  for (int32_t n : {1, 2, 3, 4, 2, 1, 0, 1000000}) {
    TPDFIndRef* page = document.PageByNumber(n);
    if (!page) continue;
    document.IsPage(page);
    document.PageWidth(page);
    document.PageHeight(page);
    std::u16string text;
    document.PageText(page, n % 9, text, nullptr);
  }
  return 0;
}
