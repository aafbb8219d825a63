// A document of eleven pages of words, each page's content in a Flate
// stream of its own, written with the offsets of its pieces, so that tests
// can cut it or damage it where they choose.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryFlate.h"

namespace textpages {

constexpr int kPages = 11;

// The words of a page: "pageNwordK", six to a line, from the top down.
inline std::string PageContent(int page) {
  std::string content;
  int word = 0;
  for (int y = 750; y > 40; y -= 14) {
    content += "BT /F1 11 Tf 40 " + std::to_string(y) + " Td (";
    for (int i = 0; i < 6; ++i, ++word)
      content += (i ? " page" : "page") + std::to_string(page) + "word" + std::to_string(word);
    content += ") Tj ET\n";
  }
  return content;
}

// Eleven US Letter pages of text, each in its own compressed content
// stream, and where each page's content stream data begins and ends.
struct TMadeDocument {
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> contents;
  // Where each page's dictionary object begins and ends.
  std::vector<std::pair<size_t, size_t>> pages;
};

inline TMadeDocument MakeDocument() {
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < kPages; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(4 + kPages + i) + " 0 R >>");
  TMadeDocument made;
  std::string& out = made.bytes;
  out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets;
  const auto add = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  for (const std::string& o : objects) add(o);
  for (int i = 0; i < kPages; ++i)
    made.pages.emplace_back(offsets[3 + i], i + 1 < kPages ? offsets[4 + i] : out.size());
  for (int i = 0; i < kPages; ++i) {
    const std::string data = EncodeFlateString(PageContent(i + 1));
    const std::string head =
        "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n";
    const size_t start = out.size() + std::to_string(offsets.size() + 1).size() + 7 + head.size();
    add(head + data + "\nendstream");
    made.contents.emplace_back(start, start + data.size());
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return made;
}

}  // namespace textpages
