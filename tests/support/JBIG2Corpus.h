// The JBIG2 images of the corpus, found and taken out of their PDF files
// with qpdf; shared by the corpus test and the benchmark.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct JBIG2Image {
  std::string object;   // object number of the image stream
  std::string globals;  // object number of its JBIG2Globals stream, "0" when there is none
};

// The PDF files of the corpus's pdfjs and pdfium folders that hold
// JBIG2Decode data, sorted.
std::vector<std::filesystem::path> JBIG2Files(const std::filesystem::path& corpus);

// The streams of a file whose only filter is JBIG2Decode.
std::vector<JBIG2Image> ListJBIG2Images(const std::filesystem::path& pdf);

// Pages that jbig2dec decodes wrongly or not at all, each with a file of the
// same conformance set that holds the same page coded otherwise: jbig2dec's
// page of that file is the reference (file names without folder).
// - symhuffrefineone: jbig2dec decodes the refined symbol from the first
//   bytes of the dictionary's data, not from the BMSIZE bytes that follow
//   the refinement's size, and draws noise in its place.
// - symhuffrefine-textrefine: jbig2dec gives up on the text region's symbol
//   ID table.
// - texthuffrefinecustom and its dims, posdims and size variants: jbig2dec
//   draws the refined symbols of a text region with custom Huffman tables
//   displaced or not at all (pdftoppm draws the same page as the
//   arithmetic-coded one).
// - refine-tpgron: jbig2dec has no intermediate refinement regions.
const std::map<std::string, std::string>& JBIG2Twins();

// A stream's data as stored in the file (empty when qpdf cannot give it).
std::string RawStream(const std::filesystem::path& pdf, const std::string& object);

}  // namespace testsupport
