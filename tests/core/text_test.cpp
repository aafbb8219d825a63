/*
 * Checks the library's text conversions: the PDFDocEncoding table and its reverse, PDF text
 * strings to and from UTF-16, UTF-8 and UTF-16 conversion with replacement characters,
 * length-prefix stripping, and the transcoders' byte-order, BOM and error options. Most
 * expectations are worked cases; two tests instead compare with external programs, pdfinfo and
 * Python, started through the testsupport helpers once REQUIRE_PROGRAM finds them. Inputs are
 * built byte by byte with B, and results are compared as number vectors through Units and Bytes so
 * that a mismatch prints code values rather than raw bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Each int is cut to one char, so bytes such as 0xFE and 0 enter the string directly.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::vector<int> Units(const std::u16string& s) { return std::vector<int>(s.begin(), s.end()); }
std::vector<int> Bytes(const std::string& s) {
  std::vector<int> v;
  for (unsigned char c : s) v.push_back(c);
  return v;
}

// PDFDocEncoding as the PDF standard defines it, with the settings for the
// codes it leaves undefined.
uint16_t ExpectedPDFDoc(int code) {
  // Every code outside 0x16, 0x18 to 0x1F, 0x7F, 0xAD and 0x80 to 0xA0 maps to itself through the
  // last line.
  static const uint16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static const uint16_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                    0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                    0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                    0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  // 0x16 decodes like 0x17, so the reverse lookup gives 0x17 for U+0017 and -1 for U+0016.
  if (code == 0x16) return 0x17;
  if (code >= 0x18 && code <= 0x1F) return accents[code - 0x18];
  // 0x7F and 0xAD decode to U+FFFD; the reverse lookup gives 0x7F for U+FFFD and -1 for U+00AD.
  if (code == 0x7F || code == 0xAD) return 0xFFFD;
  if (code >= 0x80 && code <= 0xA0) return high[code - 0x80];
  return static_cast<uint16_t>(code);
}

}  // namespace

TEST(PDFDocEncoding, AllBytes) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(PDFDocEncodingTable[code], ExpectedPDFDoc(code)) << std::hex << code;
    // The table and PDFTextStringToWide on a one-byte string must agree for every code, so the two
    // cannot drift apart.
    EXPECT_EQ(PDFTextStringToWide(std::string(1, static_cast<char>(code))),
              std::u16string(1, static_cast<char16_t>(ExpectedPDFDoc(code))));
  }
  struct Case { char16_t ch; int code; };
  const Case cases[] = {{u'\u00e9', 0xE9}, {u'\u2022', 0x80}, {u'\uFFFD', 0x7F}, {u'\u0016', -1},
                        {u'\u00AD', -1},   {u'\u0080', -1},   {u'\u0017', 0x17}, {u'\u20AC', 0xA0},
                        {u'\u02DC', 0x1F}, {u'A', 0x41},      {u'\u4E2D', -1},   {u'\u0000', 0}};
  for (const Case& c : cases) EXPECT_EQ(UnicodeToPDFDocCode(c.ch), c.code) << int(c.ch);
}

// Poppler's pdfinfo decodes a PDFDocEncoding title on its own; every code the
// standard defines must read the same.
TEST(PDFDocEncoding, AgreesWithPdfinfo) {
  REQUIRE_PROGRAM("pdfinfo");
  std::string title;
  // The title holds every code from 0x18 up that is not printable ASCII, less 0x7F, 0x9F and 0xAD,
  // so only codes with a defined character are compared.
  for (int code = 0x18; code < 256; ++code)
    if ((code < 0x20 || code > 0x7E) && code != 0x7F && code != 0x9F && code != 0xAD) title += char(code);
  static const char* hex = "0123456789ABCDEF";
  std::string hexTitle;
  // Written as a hex string, so each byte reaches the file without escaping.
  for (unsigned char c : title) hexTitle += std::string{hex[c >> 4], hex[c & 15]};
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", "<< /Title <" + hexTitle + "> >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  // Each object's offset is taken before it is appended; the xref lines "%010zu 00000 n \n" are 20
  // bytes each, after the free entry 0 with generation 65535, and /Size 5 counts the four objects
  // plus that entry.
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "t.pdf", pdf);
  auto r = testsupport::RunOracle({"pdfinfo", "-enc", "UTF-8", (dir / "t.pdf").string()}, {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t at = r.out.find("Title:");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The value starts after "Title:" and its padding blanks and runs to the end of the line.
  at = r.out.find_first_not_of(' ', at + 6);
  std::string theirs = r.out.substr(at, r.out.find('\n', at) - at);
  // pdfinfo prints UTF-8, so the library's decoding goes through WideToUTF8 before the comparison.
  EXPECT_EQ(theirs, WideToUTF8(PDFTextStringToWide(title)));
}

TEST(PDFTextString, ToWide) {
  struct Case { std::string in; std::u16string out; };
  // After FE FF, big-endian units are read with pairs joined and an unpaired surrogate replaced;
  // after FF FE, little-endian units are kept as they are. An odd last byte is dropped after FF FE
  // but becomes the high byte of a last unit after FE FF, so 0x42 gives U+4200. Without a two-byte
  // mark, bytes decode as PDFDocEncoding.
  const Case cases[] = {
      {B({0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}), u"A\U0001F600"},
      {B({0xFE, 0xFF, 0xD8, 0x3D}), u"\uFFFD"},
      {B({0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x41}), u"A"},     // both marks dropped
      {B({0xFF, 0xFE, 0x41, 0x00}), u"A"},
      {B({0xFF, 0xFE, 0x41, 0x00, 0x42}), u"A"},           // an odd last byte dropped
      {B({0xFF, 0xFE, 0x00, 0xD8}), u"\xD800"},             // little-endian units as they are
      {B({0x80, 0x9F}), u"\u2022\uFFFD"},
      {B({0xFE, 0xFF, 0x00, 0x41, 0x42}), u"A\u4200"},     // odd byte: high byte of a last unit
      {B({0xFE, 0xFF, 0xFF, 0xFE}), u"\uFFFD"},            // a noncharacter
      {B({0xFE}), u"\u00FE"},                              // one byte is never a mark
      {B({0xFE, 0xFF}), u""},
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Units(PDFTextStringToWide(c.in)), Units(c.out)) << c.in.size();
}

TEST(PDFTextString, TextValueOfStringObjects) {
  TPDFStructure store;
  // The FE FF mark makes TextValue read UTF-16; without it 0xE9 and 0x84 decode through
  // PDFDocEncoding.
  TPDFString* utf16 = store.NewString(B({0xFE, 0xFF, 0x4E, 0x2D, 0x00, 0x41}), true);
  EXPECT_EQ(Units(utf16->TextValue()), Units(u"\u4E2DA"));
  TPDFString* pdfDoc = store.NewString(B({'C', 'a', 'f', 0xE9, 0x84}), false);
  EXPECT_EQ(Units(pdfDoc->TextValue()), Units(u"Caf\u00e9\u2014"));
  // U+1F600 has no PDFDocEncoding code, so the text string comes out as marked UTF-16 and
  // TextValue reads it back unchanged.
  pdfDoc->SetValue(WideToPDFTextString(u"\U0001F600", false));
  EXPECT_EQ(Units(pdfDoc->TextValue()), Units(u"\U0001F600"));
}

TEST(PDFTextString, FromWide) {
  // With false, PDFDocEncoding is used while each character has a code, as é (0xE9) or € (0xA0); a
  // character without one, such as U+4E2D, switches the whole string to FE FF UTF-16BE. With true
  // the UTF-16 form is used even for Café, but empty text still gives no bytes and no mark.
  EXPECT_EQ(WideToPDFTextString(u"Caf\u00e9", false), B({0x43, 0x61, 0x66, 0xE9}));
  EXPECT_EQ(WideToPDFTextString(u"Caf\u00e9", true), B({0xFE, 0xFF, 0, 0x43, 0, 0x61, 0, 0x66, 0, 0xE9}));
  EXPECT_EQ(WideToPDFTextString(u"\u20AC", false), B({0xA0}));
  EXPECT_EQ(WideToPDFTextString(u"\u4E2D", false), B({0xFE, 0xFF, 0x4E, 0x2D}));
  EXPECT_EQ(WideToPDFTextString(u"", false), "");
  EXPECT_EQ(WideToPDFTextString(u"", true), "");
  // A lone low surrogate is written as FF FD, while the pair for U+1F600 passes through as D8 3D
  // DE 00.
  EXPECT_EQ(WideToPDFTextString(u"x\xDC00\U0001F600", false),
            B({0xFE, 0xFF, 0, 'x', 0xFF, 0xFD, 0xD8, 0x3D, 0xDE, 0x00}));
  // A length prefix is cut first.
  EXPECT_EQ(WideToPDFTextString(u"\xE702\xF800" u"abc", false), "ab");
  // Round trips through both forms.
  for (const std::u16string& text : {std::u16string(u"Gr\u00fc\u00dfe \u2014 \u201cok\u201d"),
                                     std::u16string(u"\u65E5\u672C \U00020000")}) {
    EXPECT_EQ(PDFTextStringToWide(WideToPDFTextString(text, false)), text);
    EXPECT_EQ(PDFTextStringToWide(WideToPDFTextString(text, true)), text);
  }
}

// The invalid sequences and the bytes each consumes.
TEST(UTF8ToWide, InvalidSequences) {
  struct Case { std::string in; std::u16string out; };
  const Case cases[] = {
      {B({0xEF, 0xBB, 0xBF, 0x41}), u"A"},
      {B({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41, 0xEF, 0xBB, 0xBF}), u"A\uFEFF"},
      {B({0xC3, 0xA9}), u"\u00e9"},
      {B({0xC3, 0x41}), u"\uFFFD"},
      {B({0xC3}), u"\uFFFD"},
      {B({0xE0, 0x80, 0x80}), u"\uFFFD\uFFFD"},
      {B({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD"},
      {B({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
      {B({0xEF, 0xB7, 0x90}), u"\uFFFD"},                    // U+FDD0
      {B({0xEF, 0xBF, 0xBE}), u"\uFFFD"},                    // U+FFFE
      {B({0xF0, 0x9F, 0xBF, 0xBF}), u"\uFFFD"},              // U+1FFFF
      {B({0xEF, 0xBF, 0xBD}), u"\uFFFD"},
      {B({0x80, 0x41}), u"\uFFFDA"},
      {B({0xC0, 0xAF}), u"\uFFFD\uFFFD"},
      {B({0xF5, 0x41}), u"\uFFFDA"},
      {B({0xE2, 0x82}), u"\uFFFD\uFFFD"},                    // too short: one byte at a time
      {B({0xE2, 0x82, 0x41}), u"\uFFFD"},                    // third byte bad: three consumed
      {B({0xF0, 0x9F, 0x98}), u"\uFFFD\uFFFD"},              // two follow: two consumed
      {B({0xF0, 0x9F}), u"\uFFFD\uFFFD"},
      {B({0xF0, 0x9F, 0x98, 0x41}), u"\uFFFD"},              // fourth byte bad: four consumed
      {B({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {B({0xF0, 0x8F, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // overlong
      {B({0xF4, 0x8F, 0xBF, 0xBD}), u"\U0010FFFD"},
  };
  // PrintToString of the byte vector names the failing input as numbers.
  for (const Case& c : cases) EXPECT_EQ(Units(UTF8ToWide(c.in)), Units(c.out)) << testing::PrintToString(Bytes(c.in));
}

TEST(WideToUTF8, Cases) {
  EXPECT_EQ(WideToUTF8(u"\u00e9"), B({0xC3, 0xA9}));
  // A lone high surrogate becomes EF BF BD and takes the unit after it along, while a lone low
  // surrogate leaves the next unit in place; a leading U+FEFF is dropped, and the prefix E703 F800
  // cuts the text to three units.
  EXPECT_EQ(WideToUTF8(u"\xD800"), B({0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(WideToUTF8(u"\uFEFF" u"A"), "A");
  EXPECT_EQ(WideToUTF8(u"\xD800" u"A"), B({0xEF, 0xBF, 0xBD}));  // the unit after a high surrogate goes too
  EXPECT_EQ(WideToUTF8(u"\xDC00" u"A"), B({0xEF, 0xBF, 0xBD, 'A'}));
  EXPECT_EQ(WideToUTF8(u"\U0001F600"), B({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(WideToUTF8(u"\xE703\xF800" u"abcd"), "abc");
  // AsciiToWide keeps the bytes 0 to 0x7E and replaces 0x7F and above with U+FFFD.
  EXPECT_EQ(Units(AsciiToWide(B({0x41, 0x7F, 0x80, 0x7E, 0}))), Units(u"A\uFFFD\uFFFD~" + std::u16string(1, 0)));
}

TEST(StripWideLengthPrefix, Cases) {
  // The prefix is two units, E7xx carrying the count's low byte and F8xx its high byte, so E703
  // F800 is 3, E700 F801 is 256 and E7FF F8FF is 65535; a count past the text keeps what is there,
  // a single unit is no prefix, and a count of 0 leaves nothing.
  EXPECT_EQ(StripWideLengthPrefix(u"\xE703\xF800" u"abcd"), u"abc");
  EXPECT_EQ(StripWideLengthPrefix(u"\xE7FF\xF8FF" u"a"), u"a");
  EXPECT_EQ(StripWideLengthPrefix(u"abc"), u"abc");
  EXPECT_EQ(StripWideLengthPrefix(u"\xE703"), u"\xE703");
  EXPECT_EQ(StripWideLengthPrefix(u"\xE700\xF801" u"abc"), u"abc");  // count 256, cut to what is there
  EXPECT_EQ(StripWideLengthPrefix(u"\xE700\xF800" u"abc"), u"");
}

TEST(Transcoders, OptionsTable) {
  std::u16string w;
  std::string s;
  // Error modes on a text with an invalid character in the middle.
  const std::u16string input = u"ab\xDC00" u"cd";
  struct ModeCase { int32_t errorMode, bomMode; bool result; std::u16string out; };
  // StopEmpty fails and clears the output, though a BOM asked for with kBOMWrite stays; StopKeep
  // fails but keeps "ab"; Drop skips the unit and Replace puts U+FFFD in its place; mode 7, which
  // is none of the named modes, copies it unchanged.
  const ModeCase modes[] = {
      {kErrorStopEmpty, kBOMKeep, false, u""},
      {kErrorStopEmpty, kBOMWrite, false, u"\uFEFF"},
      {kErrorStopKeep, kBOMKeep, false, u"ab"},
      {kErrorDrop, kBOMKeep, true, u"abcd"},
      {kErrorReplace, kBOMKeep, true, u"ab\uFFFDcd"},
      {7, kBOMKeep, true, u"ab\xDC00" u"cd"},
  };
  for (const ModeCase& m : modes) {
    EXPECT_EQ(TranscodeUTF16ToUTF16(input, w, kUTF16LE, kUTF16LE, m.bomMode, m.errorMode), m.result);
    EXPECT_EQ(Units(w), Units(m.out)) << m.errorMode << " " << m.bomMode;
  }
  // Byte order: big-endian forms swap each unit's bytes, on input and output.
  EXPECT_TRUE(TranscodeUTF16ToUTF16(u"\x4100\x3DD8\x00DE", w, kUTF16BE, kUTF16LE, kBOMKeep, kErrorReplace));
  EXPECT_EQ(Units(w), Units(u"A\U0001F600"));
  EXPECT_TRUE(TranscodeUTF16ToUTF16(u"A\U0001F600", w, kUTF16LE, kUTF16BE, kBOMWrite, kErrorReplace));
  EXPECT_EQ(Units(w), Units(u"\xFFFE\x4100\x3DD8\x00DE"));
  // UCS-2: every surrogate unit is invalid; a UCS-2 target has no room above U+FFFF.
  EXPECT_TRUE(TranscodeUTF16ToUTF16(u"\U0001F600", w, kUCS2LE, kUTF16LE, kBOMKeep, kErrorReplace));
  EXPECT_EQ(Units(w), Units(u"\uFFFD\uFFFD"));
  EXPECT_TRUE(TranscodeUTF16ToUTF16(u"\U0001F600x", w, kUTF16LE, kUCS2LE, kBOMKeep, kErrorReplace));
  EXPECT_EQ(Units(w), Units(u"\uFFFDx"));
  // Drop with a UCS-2 target removes the supplementary character entirely, leaving empty output
  // while still returning true.
  EXPECT_TRUE(TranscodeUTF8ToUTF16(B({0xF0, 0x9F, 0x98, 0x80}), w, false, kUCS2BE, kBOMKeep, kErrorDrop));
  EXPECT_EQ(w, u"");
  // BOM modes: keep, drop while nothing is written, write first.
  EXPECT_TRUE(TranscodeUTF16ToUTF8(u"\uFEFF" u"a\uFEFF", s, kUTF16LE, false, kBOMKeep, kErrorReplace));
  EXPECT_EQ(s, B({0xEF, 0xBB, 0xBF, 'a', 0xEF, 0xBB, 0xBF}));
  EXPECT_TRUE(TranscodeUTF16ToUTF8(u"\uFEFF\uFEFF" u"a\uFEFF", s, kUTF16LE, false, kBOMDrop, kErrorReplace));
  EXPECT_EQ(s, B({'a', 0xEF, 0xBB, 0xBF}));
  EXPECT_TRUE(TranscodeUTF16ToUTF8(u"\uFEFF" u"a", s, kUTF16LE, false, kBOMWrite, kErrorReplace));
  EXPECT_EQ(s, B({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'a'}));
  // The stop flag and the empty forms convert nothing.
  EXPECT_FALSE(TranscodeUTF16ToUTF8(u"a", s, kUTF16LE, true, kBOMKeep, kErrorReplace));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(TranscodeUTF8ToUTF16("a", w, true, kUTF16LE, kBOMKeep, kErrorReplace));
  EXPECT_FALSE(TranscodeUTF8ToUTF16("a", w, false, kUTFNone, kBOMKeep, kErrorReplace));
  EXPECT_FALSE(TranscodeUTF16ToUTF16(u"a", w, kUTFNone, kUTF16LE, kBOMKeep, kErrorReplace));
  EXPECT_EQ(w, u"");
  // Written as it is: a surrogate code point in UTF-8 output.
  EXPECT_TRUE(TranscodeUTF16ToUTF8(u"\xD800", s, kUTF16LE, false, kBOMKeep, 9));
  EXPECT_EQ(s, B({0xED, 0xA0, 0x80}));
}

// Every Unicode scalar value, in UTF-8 and UTF-16 from Python's codecs, both
// ways; noncharacters become U+FFFD as the rules say.
TEST(Transcoders, EveryScalarValueAgreesWithPython) {
  REQUIRE_PROGRAM(kPython);
  // The script writes four blobs, each after a 4-byte little-endian length: every scalar value as
  // UTF-8 and as UTF-16LE, then the same text with every noncharacter turned into U+FFFD.
  const std::string script =
      "import sys\n"
      "def nonchar(c): return c==0xFFFD or 0xFDD0<=c<=0xFDEF or (c&0xFFFE)==0xFFFE\n"
      "cs=[c for c in range(0x110000) if not 0xD800<=c<=0xDFFF]\n"
      "raw=''.join(map(chr,cs)); fixed=''.join('\\ufffd' if nonchar(c) else chr(c) for c in cs)\n"
      "out=sys.stdout.buffer\n"
      "for t in (raw.encode('utf-8'), raw.encode('utf-16-le'), fixed.encode('utf-8'), fixed.encode('utf-16-le')):\n"
      "  out.write(len(t).to_bytes(4,'little')); out.write(t)\n";
  auto r = testsupport::RunOracle({kPython, "-c", script}, {}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> parts;
  size_t pos = 0;
  // Parts are cut by their length prefixes; a truncated last prefix ends the loop, and the size
  // check then fails.
  while (pos + 4 <= r.out.size()) {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= uint32_t(static_cast<uint8_t>(r.out[pos + k])) << (8 * k);
    parts.push_back(r.out.substr(pos + 4, n));
    pos += 4 + n;
  }
  ASSERT_EQ(parts.size(), 4u);
  // Each little-endian byte pair becomes one unit; an odd last byte is ignored.
  auto wide = [](const std::string& le) {
    std::u16string w(le.size() / 2, u'\0');
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<char16_t>(static_cast<uint8_t>(le[2 * i]) | static_cast<uint8_t>(le[2 * i + 1]) << 8);
    return w;
  };
  const std::string& rawUtf8 = parts[0];
  const std::u16string rawUtf16 = wide(parts[1]);
  const std::string& fixedUtf8 = parts[2];
  const std::u16string fixedUtf16 = wide(parts[3]);
  // EXPECT_TRUE on == reports a mismatch without printing strings of over a million units.
  EXPECT_TRUE(UTF8ToWide(rawUtf8) == fixedUtf16);
  EXPECT_TRUE(WideToUTF8(rawUtf16) == fixedUtf8);
  std::u16string w;
  EXPECT_TRUE(TranscodeUTF16ToUTF16(rawUtf16, w, kUTF16LE, kUTF16LE, kBOMKeep, kErrorReplace));
  EXPECT_TRUE(w == fixedUtf16);
  // The big-endian forms round trip too.
  std::u16string be, back;
  // Converting fixedUtf8 to big-endian units and those back to little-endian must return
  // fixedUtf16 exactly.
  EXPECT_TRUE(TranscodeUTF8ToUTF16(fixedUtf8, be, false, kUTF16BE, kBOMKeep, kErrorReplace));
  EXPECT_TRUE(TranscodeUTF16ToUTF16(be, back, kUTF16BE, kUTF16LE, kBOMKeep, kErrorReplace));
  EXPECT_TRUE(back == fixedUtf16);
}
