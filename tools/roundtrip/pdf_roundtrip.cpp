// Loads a PDF file through the document layer and saves it again: the tool
// behind the corpus round-trip check (tools/roundtrip/roundtrip_corpus.py).
//
//   pdf_roundtrip INPUT OUTPUT [PASSWORD]
//
// Prints one line of tab-separated fields: "loaded" or "refused", the load
// result, the page count, the first page's size in points, and the reason
// the loader gave (refused) or "saved"/"not saved".
#include <cstdio>
#include <exception>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryText.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT [PASSWORD]\n", argv[0]);
    return 64;
  }
  try {
    TFileStream input(UTF8ToWide(argv[1]), fmOpenRead);
    TPDFDocument doc;
    const int32_t result = doc.LoadFromStream(input, UTF8ToWide(argc > 3 ? argv[3] : ""));
    if (result != 0) {
      std::printf("refused\t%d\t0\t0x0\t%s\n", result, doc.LoadError.c_str());
      return 1;
    }
    const int32_t pages = doc.PageTree->PageCount();
    const double width = doc.PageTree->PageWidth();
    const double height = doc.PageTree->PageHeight();
    const bool saved = doc.SaveToFile(UTF8ToWide(argv[2]));
    std::printf("loaded\t0\t%d\t%gx%g\t%s\n", pages, width, height, saved ? "saved" : "not saved");
    return saved ? 0 : 2;
  } catch (const std::exception& e) {
    std::printf("refused\t2\t0\t0x0\t%s\n", e.what());
    return 1;
  }
}
