// Small PDF files made by the document tests: objects written as given, a
// classic cross-reference table with their offsets, and a trailer.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryStructure.h"

namespace doctest {

// "n 0 obj", the body and "endobj".
inline std::string Obj(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// A stream object with a correct Length.
inline std::string StreamObj(int number, const std::string& dict, const std::string& data) {
  return Obj(number, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
}

struct PdfFile {
  std::string bytes;
  std::map<int, size_t> offsets;  // object number -> offset of its text
  size_t xref = 0;
};

// The objects (each text begins with its object number) after header, then
// a table listing each at its offset plus shift[number], and a trailer of
// /Size, /Root 1 0 R and extra.
inline PdfFile MakePdf(const std::vector<std::string>& objects, const std::string& trailerExtra = "",
                       const std::string& header = "%PDF-1.4\n", std::map<int, long> shift = {}) {
  PdfFile file;
  file.bytes = header;
  int highest = 0;
  for (const std::string& text : objects) {
    const int number = std::stoi(text);
    file.offsets[number] = file.bytes.size();
    highest = std::max(highest, number);
    file.bytes += text;
  }
  file.xref = file.bytes.size();
  file.bytes += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
  for (int n = 1; n <= highest; ++n) {
    char line[32];
    auto it = file.offsets.find(n);
    if (it == file.offsets.end())
      std::snprintf(line, sizeof line, "%010d 00000 f \n", 0);
    else
      std::snprintf(line, sizeof line, "%010ld 00000 n \n", static_cast<long>(it->second) + shift[n]);
    file.bytes += line;
  }
  file.bytes += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R " + trailerExtra +
                " >>\nstartxref\n" + std::to_string(file.xref) + "\n%%EOF\n";
  return file;
}

// A catalog and an empty pages root as objects 1 and 2.
// A document of text pages in Helvetica, each saying "Page n of " and the
// tag, then "with a second line of words"; 300 pages make a file large
// enough to be mapped rather than read.
// With infoObject the information dictionary is an object of its own, read
// only when asked for.
inline std::string WordsPdf(int pages, const std::string& tag, bool infoObject = false) {
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back(Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push_back(Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"));
  objects.push_back(Obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  for (int i = 0; i < pages; ++i) {
    objects.push_back(Obj(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] "
                                     "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                                         std::to_string(5 + 2 * i) + " 0 R >>"));
    objects.push_back(StreamObj(5 + 2 * i, "",
                                "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(i + 1) + " of " + tag +
                                    ") Tj 0 -20 Td (with a second line of words) Tj ET"));
  }
  const std::string info = "<< /Title (" + tag + ") >>";
  if (!infoObject) return MakePdf(objects, "/Info " + info).bytes;
  const int number = 4 + 2 * pages;
  objects.push_back(Obj(number, info));
  return MakePdf(objects, "/Info " + std::to_string(number) + " 0 R").bytes;
}

inline std::vector<std::string> MinimalObjects() {
  return {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")};
}

inline int32_t Load(TPDFDocument& doc, const std::string& bytes, const std::u16string& password = u"") {
  TMemoryStream stream(bytes);
  return doc.LoadFromStream(stream, password);
}

// The object written as PDF text; "<nil>" for none.
inline std::string Text(TPDFObject* obj) {
  if (!obj) return "<nil>";
  std::string text;
  obj->WriteToString(text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace doctest
