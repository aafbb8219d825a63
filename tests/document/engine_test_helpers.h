// Helpers of the engine interface tests: small many-page PDFs written here,
// files copied into scratch folders, pages exported through the engine
// interface, and decoding through ImageMagick.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../graphics/pigmora_test_helpers.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

namespace enginetest {

// A zlib stream made a piece at a time, for data too large to hold whole
// (a gibibyte of blanks, a picture of hundreds of millions of samples).
class TPieceDeflater {
public:
  TPieceDeflater() { EXPECT_EQ(deflateInit(&z_, Z_BEST_COMPRESSION), Z_OK); }
  ~TPieceDeflater() { deflateEnd(&z_); }
  TPieceDeflater(const TPieceDeflater&) = delete;
  TPieceDeflater& operator=(const TPieceDeflater&) = delete;

  void Add(std::string_view data) { Feed(data, Z_NO_FLUSH); }
  // count copies of fill, a mebibyte at a time.
  void AddRun(char fill, size_t count) {
    const std::string block(std::min(count, size_t{1} << 20), fill);
    for (size_t left = count; left > 0;) {
      const size_t take = std::min(left, block.size());
      Add(std::string_view(block.data(), take));
      left -= take;
    }
  }
  // The whole stream, ending with last.
  std::string Finish(std::string_view last = {}) {
    Feed(last, Z_FINISH);
    return std::move(out_);
  }

private:
  void Feed(std::string_view data, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      z_.avail_out = static_cast<uInt>(buffer_.size());
      result = deflate(&z_, flush);
      out_.append(buffer_.data(), buffer_.size() - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  z_stream z_{};
  std::string out_;
  std::vector<char> buffer_ = std::vector<char>(size_t{1} << 16);
};

// A document of one page of 200 x 200 points: the entries of its resources,
// its Contents (a reference or an array of them), and the objects from 4 on
// that these name.
inline std::string OnePagePdf(const std::string& resources, const std::string& contents,
                              std::vector<std::string> objects) {
  objects.insert(objects.begin(),
                 {doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                  doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                  doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources +
                                      " >> /Contents " + contents + " >>")});
  return doctest::MakePdf(objects).bytes;
}

// Page n (1-based) of a page-count-page document: a page of 200 x 160
// points (the second one 300 x 100), white, with a coloured rectangle whose
// colour tells the page: red on page 1, green on 2, blue on 3, then again.
inline std::string PageColour(int page) {
  static const char* const colours[] = {"1 0 0", "0 1 0", "0 0 1"};
  return colours[(page - 1) % 3];
}

inline pigmoratest::RGB PageRGB(int page) {
  static const pigmoratest::RGB colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  return colours[(page - 1) % 3];
}

// Objects: 1 catalog, 2 pages, 3 info, then page and content pairs.
inline std::string ManyPagePdf(int pageCount, const std::string& info = "<< /Title (Pages) >>",
                               const std::string& header = "%PDF-1.4\n") {
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < pageCount; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back(doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push_back(doctest::Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>"));
  objects.push_back(doctest::Obj(3, info));
  for (int i = 0; i < pageCount; ++i) {
    const int page = i + 1;
    const std::string box = page == 2 ? "[0 0 300 100]" : "[0 0 200 160]";
    objects.push_back(doctest::Obj(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox " + box +
                                                  " /Resources << >> /Contents " + std::to_string(5 + 2 * i) +
                                                  " 0 R >>"));
    objects.push_back(doctest::StreamObj(5 + 2 * i, "", PageColour(page) + " rg 20 20 100 60 re f"));
  }
  return doctest::MakePdf(objects, "/Info 3 0 R", header).bytes;
}

// The file written into dir under name; its path.
inline std::string Put(const testsupport::ScratchDir& dir, const std::string& name, const std::string& bytes) {
  testsupport::WriteFileBytes(dir / name, bytes);
  return (dir / name).string();
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The bytes of a page exported through the engine interface.
inline std::string Exported(TOrvelPDF& engine, double dpi, int32_t page, int32_t format) {
  TMemoryStream stream;
  EXPECT_EQ(engine.ExportPageToStream(dpi, page, format, stream), 1);
  return stream.DataString();
}

// Page 1 drawn through the engine interface as a 24-bit picture (empty when
// the export gives nothing).
inline TBitmap ExportedPicture(TOrvelPDF& engine, int dpi) {
  TMemoryStream stream;
  EXPECT_EQ(engine.ExportPageToStream(dpi, 1, kExportBMP, stream), 1);
  stream.SetPosition(0);
  TBitmap picture;
  if (stream.Size() > 0) picture.LoadFromStream(stream);
  if (picture.PixelFormat() != TPixelFormat::pf24bit) picture.SetPixelFormat(TPixelFormat::pf24bit);
  return picture;
}

// An encrypted copy of pdf made by qpdf with user password "user", owner
// password "owner" and the given encryption arguments.
inline std::string Encrypted(const std::string& pdf, const std::vector<std::string>& encryption) {
  testsupport::ScratchDir dir;
  const std::string in = Put(dir, "in.pdf", pdf);
  std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner"};
  argv.insert(argv.end(), encryption.begin(), encryption.end());
  argv.insert(argv.end(), {"--", in, (dir / "out.pdf").string()});
  const auto result = testsupport::RunOracle(argv);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return testsupport::ReadFileBytes(dir / "out.pdf");
}

// Any picture file ImageMagick reads, or an SVG drawing, as a 24-bit bitmap
// (empty when it cannot).
inline TBitmap Decode(const std::string& file) { return pigmoratest::RasterisePicture(file); }

// A binary PPM whose header may hold comment lines (ghostscript writes one).
inline TBitmap ReadPpm(std::string ppm) {
  size_t hash;
  while ((hash = ppm.find("\n#")) != std::string::npos && hash < 64) ppm.erase(hash + 1, ppm.find('\n', hash + 1) - hash);
  return pigmoratest::FromPpm(ppm);
}

// The PDF page rendered by pdftoppm on its crop box at dpi.
inline TBitmap Poppler(const std::string& pdfFile, int page, int dpi) {
  const std::string ppm = testsupport::PeerOutput(
      {"pdftoppm", "-cropbox", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
       "-singlefile", pdfFile, std::string(testsupport::kPeerOutput) + "/out"},
      "out.ppm");
  if (ppm.empty()) return TBitmap();
  return pigmoratest::FromPpm(ppm);
}

// The PDF page rendered by mutool at dpi.
inline TBitmap Mutool(const std::string& pdfFile, int page, int dpi) {
  const std::string ppm = testsupport::PeerOutput({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o",
                                                   std::string(testsupport::kPeerOutput) + "/out.ppm", pdfFile,
                                                   std::to_string(page)},
                                                  "out.ppm");
  if (ppm.empty()) return TBitmap();
  return pigmoratest::FromPpm(ppm);
}

}  // namespace enginetest
