// The CCITT images of the corpus: raw stream data from qpdf, decoded here
// and compared with poppler's decoding of the same images (pdfimages).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CorvanPDFLibraryCCITT.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;

// One CCITT-coded image stream in the corpus. The file and object number locate it for qpdf, the
// page and index locate the PBM that pdfimages writes, and the remaining fields are the stream's
// decode parameters as the test states them.
struct CorpusImage {
  const char* file;
  int object;
  int page;   // page and index of the image for pdfimages
  int index;
  // K as in the CCITTFaxDecode filter: below 0 means Group 4, 0 means one-dimensional Group 3, and
  // above 0 means mixed two-dimensional Group 3. Its value picks the decoder method below.
  int k;
  int32_t columns, rows;
  bool blackIs1;
};

const CorpusImage kImages[] = {
    {"qpdf/qpdf__qtest__qpdf__fax-decode-parms.pdf", 15, 7, 0, -1, 2500, 3250, true},
    {"qpdf/qpdf__qtest__qpdf__fax-decode-parms.pdf", 16, 8, 0, -1, 2500, 3250, false},
    {"pdfjs/ccitt_EndOfBlock_false.pdf", 6, 1, 0, -1, 81, 26, false},
    {"pdfjs/ccitt_EndOfBlock_false.pdf", 7, 1, 1, -1, 81, 26, false},
    {"pdfjs/ccitt_EndOfBlock_false.pdf", 8, 1, 2, 0, 81, 26, false},
    {"pdfjs/ccitt_EndOfBlock_false.pdf", 9, 1, 3, 0, 81, 26, false},
    {"pdfjs/ccitt_EndOfBlock_false.pdf", 10, 1, 4, 1, 81, 26, false},
    {"pdfjs/ccitt_EndOfBlock_false.pdf", 11, 1, 5, 1, 81, 26, false},
};

}  // namespace

TEST(CCITTCorpus, ImagesDecodeLikePoppler) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfimages");
  testsupport::ScratchDir scratch;
  for (const CorpusImage& image : kImages) {
    SCOPED_TRACE(std::string(image.file) + " object " + std::to_string(image.object));
    const std::string path = (corpus / image.file).string();
    // --raw-stream-data writes the stream bytes with no filter applied, so the output is still
    // CCITT-coded.
    auto raw = RunOracle({"qpdf", "--show-object=" + std::to_string(image.object), "--raw-stream-data", path});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;

    // Every image uses the same fixed settings, with the trailing arguments as in the hand-coded
    // tests: fill order 1, no byte alignment, no fill bits, row factor 1. Only Columns and Rows
    // change.
    TOPLCCITTDecoder decoder(image.columns, image.rows, 1, false, false, 1);
    TCCITTByteArray data(raw.out.begin(), raw.out.end());
    // Rows are padded to whole bytes. For example, 81 columns give 11 bytes per row, with 7
    // padding bits.
    const size_t rowBytes = static_cast<size_t>(image.columns + 7) / 8;
    TCCITTByteArray out(rowBytes * image.rows, 0);
    if (image.k < 0) {
      EXPECT_TRUE(decoder.DecodeGroup4(out, data));
    } else if (image.k == 0) {
      EXPECT_TRUE(decoder.DecodeGroup3OneD(out, data));
    } else {
      // The two-dimensional decoder reports damage by throwing, not by returning false.
      EXPECT_NO_THROW(decoder.DecodeGroup3TwoD(out, data));
    }

    // pdfimages writes the image samples as a PBM (1 = black where the
    // sample is 0); with BlackIs1 the samples are the coded colours.
    const std::string prefix = (scratch / "img").string();
    const std::string page = std::to_string(image.page);
    ASSERT_EQ(RunOracle({"pdfimages", "-f", page, "-l", page, path, prefix}).exitCode, 0);
    char name[32];
    // pdfimages numbers the images from 0 within the pages it extracts. Because -f and -l name one
    // page, the index counts within that page: index 2 gives img-002.pbm.
    std::snprintf(name, sizeof name, "img-%03d.pbm", image.index);
    const std::string pbm = testsupport::ReadFileBytes(scratch / name);
    const std::string header = "P4\n" + std::to_string(image.columns) + " " + std::to_string(image.rows) + "\n";
    // The header must match exactly, which also checks that pdfimages saw the same width and
    // height.
    ASSERT_EQ(pbm.compare(0, header.size(), header), 0);
    std::string expected = pbm.substr(header.size());
    if (image.blackIs1) {
      for (char& c : expected) c = static_cast<char>(~c);
    }
    std::string decoded(out.begin(), out.end());
    // Padding bits at the end of each row carry nothing.
    const int pad = static_cast<int>(rowBytes * 8 - image.columns);
    // For 81 columns, pad is 7 and 0xFF << 7 truncates to 0x80, so only the last column's bit is
    // kept. For 2500 columns, pad is 4 and the mask is 0xF0.
    const uint8_t mask = static_cast<uint8_t>(0xFF << pad);
    for (size_t r = 0; r < static_cast<size_t>(image.rows); ++r) {
      expected[r * rowBytes + rowBytes - 1] &= static_cast<char>(mask);
      decoded[r * rowBytes + rowBytes - 1] &= static_cast<char>(mask);
    }
    size_t black = 0;
    for (char c : decoded) black += __builtin_popcount(static_cast<uint8_t>(c));
    // At least one black pixel is required, so an output left all zero cannot pass by matching a
    // blank reference.
    EXPECT_GT(black, 0u);
    EXPECT_TRUE(decoded == expected);
  }
}
