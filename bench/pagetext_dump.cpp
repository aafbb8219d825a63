// Prints the text of pages of a PDF file by text-extraction type, through the
// document, its page tree, one font collection and PageTextByType (with a
// funnel set up for the type as the engine interface sets it up), each page
// followed by a form feed (as pdftotext ends its pages; a form feed inside
// a page's text becomes a blank):
//   pagetext_dump [--engine] FILE TYPE [FIRST [LAST]]
// With --engine the file is opened through the engine interface and each
// page is selected and its text asked for there, as the program does.
// Pages default to all of them. A page whose extraction raises prints
// nothing and a line on standard error. The corpus check in scripts/ and the
// text benchmark read this output.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageText.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryTextFunnel.h"

namespace {

// A form feed inside the text (a control code shown as itself) would cut
// the page in two.
void AppendPage(std::u16string& text, std::string& out) {
  for (char16_t& c : text)
    if (c == u'\f') c = u' ';
  out += Utf16ToUtf8(text);
  out += '\f';
}

int EngineDump(int argc, char** argv) {
  TOrvelPDF engine;
  if (engine.OpenDocumentFile(Utf8ToUtf16(argv[0]), u"") != 1) {
    std::cerr << "cannot open " << argv[0] << "\n";
    return 1;
  }
  const int type = std::atoi(argv[1]);
  const int count = engine.GetPageTotal();
  const int first = argc > 2 ? std::atoi(argv[2]) : 1;
  const int last = argc > 3 ? std::atoi(argv[3]) : count;
  for (int n = first; n >= 1 && n <= last && n <= count; ++n) {
    std::u16string text;
    if (engine.SetCurrentPage(n) == 1) text = engine.ExtractPageText(type);
    std::string out;
    AppendPage(text, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--engine") return EngineDump(argc - 2, argv + 2);
  if (argc < 3) {
    std::cerr << "usage: pagetext_dump [--engine] FILE TYPE [FIRST [LAST]]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  const int type = std::atoi(argv[2]);
  TPDFDocument doc;
  TMemoryStream stream(bytes.str());
  if (doc.LoadFromStream(stream, u"") != 0 || doc.PageTree == nullptr) {
    std::cerr << "cannot load " << argv[1] << "\n";
    return 1;
  }
  const int count = doc.PageTree->PageCount();
  const int first = argc > 3 ? std::atoi(argv[3]) : 1;
  const int last = argc > 4 ? std::atoi(argv[4]) : count;
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  for (int n = first; n >= 1 && n <= last && n <= count; ++n) {
    TPDFPageTextSource source;
    source.Page = doc.PageTree->PageByNumber(n);
    source.Fonts = &fonts;
    source.OnReadUncached = doc.UncachedReader();
    source.OnFormDictionary = doc.PageTree->OnFormDictionary;
    TOPLOCGStateList states;
    doc.GetViewOCGStates(states);
    source.OCGStates = &states;
    std::u16string text;
    if (source.Page != nullptr) {
      try {
        // The funnel set up for the type as the engine interface sets it up.
        TPDFTextFunnel funnel;
        doc.PageTree->SelectPage(n);
        funnel.MediaWidth = doc.PageTree->PageWidth();
        funnel.MediaHeight = doc.PageTree->PageHeight();
        ApplyTextExtractionSettings(funnel, TPDFTextExtractionSettings(), type, true);
        PageTextByType(source, type, type >= 3 && type <= 8 ? &funnel : nullptr, text);
      } catch (const std::exception& e) {
        std::cerr << "page " << n << ": " << e.what() << "\n";
        text.clear();
      }
    }
    std::string out;
    AppendPage(text, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
