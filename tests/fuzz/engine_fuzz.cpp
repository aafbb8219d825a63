// The engine interface over hostile bytes: opening with a password chosen by
// the last byte, then the document, page, unit and security queries, one
// small page export, the page text and a line of new text, as the program
// would call them.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "CorvanPDFLibraryImageDecoder.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPageExport.h"

namespace {
// Pixels a fuzzed page may be exported with.
constexpr double kMaxExportPixels = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images drawn on the way stay within the fuzzer's memory limit.
  static const int64_t pixels = SetImageDecoderMaxPixels(int64_t{1} << 22);
  (void)pixels;
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  // A fresh engine per input: an engine keeps every document it opened.
  TCorvanPDFLibrary1111 engineObject;
  TCorvanPDFLibrary1111* engine = &engineObject;
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  static const char16_t* const passwords[] = {u"", u"user", u"owner"};
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  const int32_t opened = engine->OpenDocumentStream(stream, passwords[last % 3]);
  const int32_t error = engine->TakeLastError();
  if (opened == 1 ? error != 0 : error != 401 && error != 404) std::abort();
  if (opened == 0) return 0;
  const int32_t pages = engine->GetPageTotal();
  if (pages < 0) std::abort();
  engine->SetCurrentPage(1 + last % 4);
  for (int32_t item = 0; item <= 9; ++item) engine->GetDocumentInfoItem(item);
  for (int32_t item = 0; item <= 14; ++item) engine->QuerySecurityItem(item);
  engine->GetEncryptionKind();
  engine->SelectUnitSystem(last % 3);
  engine->SelectOriginCorner(last % 4);
  engine->SetTextCaptureArea(1, 2, 3, 4);
  const double width = engine->MediaWidthInUnits(), height = engine->MediaHeightInUnits();
  engine->HorzUnitsToPoints(width / 2);
  engine->VertUnitsToPoints(height / 2);
  engine->SelectUnitSystem(0);
  const double points = engine->MediaWidthInUnits() * engine->MediaHeightInUnits();
  // At 2 dpi a page of points square points has points / 1296 pixels.
  if (points >= 0 && points / 1296 < kMaxExportPixels) {
    try {
      TMemoryStream out;
      engine->ExportPageToStream(2, 1 + last % 4, kExportBMP, out);
    } catch (const std::exception&) {
      // Rendering and writing report failures to the caller.
    }
  }
  try {
    engine->ExtractPageText(last % 9);
  } catch (const std::exception&) {
    // Page text lets the engine's exceptions reach the caller.
  }
  engine->DrawTextAt(1, 2, u"(text) \\ \u00A0");
  if (engine->SelectDocumentHandle(0x58000000) != 1) std::abort();
  return 0;
}
