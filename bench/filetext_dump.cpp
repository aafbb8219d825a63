// Prints the text of every page of a PDF file as the program's Save
// Document As gathers it: page by page through the engine interface, each
// page read straight from the file (ReadFilePageText, extraction type 8),
// each followed by CR LF:
//   filetext_dump FILE [PASSWORD]
// The page count comes from opening the document once through the same
// interface, as the program has it open.
#include <cstdio>
#include <iostream>
#include <string>

#include "CorvanPDFLibrary1111.h"
#include "Rtl.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: filetext_dump FILE [PASSWORD]\n";
    return 2;
  }
  const std::u16string file = Utf8ToUtf16(argv[1]);
  const std::u16string password = argc > 2 ? Utf8ToUtf16(argv[2]) : std::u16string();
  TOrvelPDF engine;
  if (engine.OpenDocumentFile(file, password) == 0) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  const int32_t count = engine.GetPageTotal();
  // Each page is written as it comes, so that the program's own memory is
  // what is measured, not the gathered text.
  for (int32_t page = 1; page <= count; ++page) {
    const std::string out = Utf16ToUtf8(engine.ReadFilePageText(file, password, page, 8) + u"\r\n");
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
