// Helpers of the page text tests that compare our lines with pdftotext's and
// mutool's: one-page documents written here, and the lines of a text with
// their blanks folded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rtl.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

namespace peertext {

inline const char* const kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// One page of 612 x 792 points (with the page entries given) whose content
// shows with the fonts F1 (Helvetica) and, when given, F2 (objects from 6 on
// may follow).
inline std::string OnePage(const std::string& content, const std::string& secondFont = "",
                           const std::vector<std::string>& more = {}, const std::string& pageEntries = "") {
  using doctest::Obj;
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageEntries +
                 " /Resources << /Font << /F1 5 0 R" + std::string(secondFont.empty() ? "" : " /F2 6 0 R") +
                 " >> >> /Contents 4 0 R >>"),
      doctest::StreamObj(4, "", content), Obj(5, kHelvetica)};
  if (!secondFont.empty()) objects.push_back(Obj(6, secondFont));
  objects.insert(objects.end(), more.begin(), more.end());
  return doctest::MakePdf(objects).bytes;
}

// The text's lines with their blanks folded, empty lines and the marks of
// writing direction left out.
inline std::vector<std::string> Lines(const std::u16string& text) {
  std::vector<std::string> lines;
  std::u16string line;
  const auto flush = [&] {
    std::u16string folded;
    for (char16_t c : line) {
      if (c == u' ' && (folded.empty() || folded.back() == u' ')) continue;
      folded += c;
    }
    while (!folded.empty() && folded.back() == u' ') folded.pop_back();
    if (!folded.empty()) lines.push_back(Utf16ToUtf8(folded));
    line.clear();
  };
  for (char16_t c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\f') {
      flush();
    } else if (!(c >= 0x202A && c <= 0x202E) && c != 0x200E && c != 0x200F) {
      line += c == u'\t' ? u' ' : c;
    }
  }
  flush();
  return lines;
}

inline std::vector<std::string> Lines(const std::string& utf8) { return Lines(Utf8ToUtf16(utf8)); }

// pdftotext's lines of the file, with the options given.
inline std::vector<std::string> TheirLines(const std::string& file, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"pdftotext", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {file, "-"});
  const auto poppler = testsupport::PeerRun(argv, 30);
  EXPECT_EQ(poppler.exitCode, 0);
  return Lines(poppler.out);
}

// mutool's lines of the file's first page.
inline std::vector<std::string> MutoolLines(const std::string& file) {
  const auto mupdf = testsupport::PeerRun({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file, "1"}, 30);
  EXPECT_EQ(mupdf.exitCode, 0);
  return Lines(mupdf.out);
}

}  // namespace peertext
