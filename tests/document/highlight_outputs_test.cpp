// Black text under a yellow Highlight annotation, in every output kind of
// the engine interface: the pictures (BMP, PNG) multiply the highlight onto
// the text; EPS and the metafiles paint every fill opaque, so the highlight
// must lie under the text there. Read back by tools of their own (EPS
// through ghostscript, WMF through wmf2svg), the word stays as dark as it is
// without the highlight, and a highlight with an appearance shows its
// yellow beside it; the EMF's records paint the yellow before the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"
#include "highlight_fixture.h"

using enginetest::Exported;
using enginetest::Put;
using highlightfixture::Ink;
using highlightfixture::TextUnder;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

// A page exported through the engine interface in one format and read back
// as a picture.
struct Output {
  const char* name;
  std::function<TBitmap(TOrvelPDF&, const ScratchDir&)> picture;
};

// A metafile turned into an SVG drawing by Convert, read as a picture.
TBitmap ReadBack(const ScratchDir& dir, const std::vector<std::string>& convert, const std::string& picture) {
  const auto result = RunOracle(convert, {}, 60);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return pigmoratest::RasterisePicture((dir / picture).string());
}

std::vector<Output> Outputs() {
  return {
      {"BMP", [](TOrvelPDF& engine, const ScratchDir&) { return enginetest::ExportedPicture(engine, 72); }},
      {"PNG",
       [](TOrvelPDF& engine, const ScratchDir& dir) {
         return enginetest::Decode(Put(dir, "page.png", Exported(engine, 72, 1, kExportPNG)));
       }},
      {"EPS",
       [](TOrvelPDF& engine, const ScratchDir& dir) {
         const std::string eps = Put(dir, "page.eps", Exported(engine, 72, 1, kExportEPS));
         const auto gs = RunOracle({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                    "-r72", "-sOutputFile=" + (dir / "eps.ppm").string(), eps},
                                   {}, 60);
         EXPECT_EQ(gs.exitCode, 0) << gs.err;
         return enginetest::ReadPpm(testsupport::ReadFileBytes(dir / "eps.ppm"));
       }},
      {"WMF",
       [](TOrvelPDF& engine, const ScratchDir& dir) {
         const std::string wmf = Put(dir, "page.wmf", Exported(engine, 72, 1, kExportWMF));
         return ReadBack(dir, {"wmf2svg", "-o", (dir / "wmf.svg").string(), wmf}, "wmf.svg");
       }},
  };
}

// The colour (0xBBGGRR) of the brush each path fill of an enhanced metafile
// paints with, in the order of its records: brushes made by
// CREATEBRUSHINDIRECT and chosen by SELECTOBJECT.
std::vector<uint32_t> PathFillColours(const std::string& emf) {
  constexpr uint32_t kSelectObject = 37, kCreateBrush = 39, kFillPath = 62, kStrokeAndFillPath = 63;
  auto at = [&](size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= emf.size()) std::memcpy(&v, emf.data() + offset, 4);
    return v;
  };
  std::map<uint32_t, uint32_t> brushes;  // object index -> colour
  std::vector<uint32_t> fills;
  uint32_t brush = 0xFFFFFFFF;
  for (size_t offset = 0; offset + 8 <= emf.size();) {
    const uint32_t type = at(offset), size = at(offset + 4);
    if (size < 8 || size % 4 != 0 || offset + size > emf.size()) {
      ADD_FAILURE() << "record of " << size << " bytes at " << offset;
      break;
    }
    if (type == kCreateBrush && size >= 24) brushes[at(offset + 8)] = at(offset + 16) & 0xFFFFFF;
    if (type == kSelectObject && size >= 12 && brushes.count(at(offset + 8)) != 0) brush = brushes[at(offset + 8)];
    if (type == kFillPath || type == kStrokeAndFillPath) fills.push_back(brush);
    offset += size;
  }
  return fills;
}

}  // namespace

TEST(HighlightOutputs, EmfPaintsTheHighlightBeforeTheText) {
  // (The metafile's clip brackets are left open, which emf2svg cannot
  // convert: the order of its fills tells where the highlight lies.)
  constexpr uint32_t kBlack = 0x000000, kYellow = 0x00FFFF;
  auto fills = [](highlightfixture::Variant variant) {
    TCorvanPDFLibrary1111 engine;
    ScratchDir dir;
    EXPECT_EQ(engine.OpenDocumentFile(enginetest::Wide(Put(dir, "in.pdf", highlightfixture::Page(variant))), u""), 1);
    return PathFillColours(Exported(engine, 72, 1, kExportEMF));
  };
  auto count = [](const std::vector<uint32_t>& colours, uint32_t colour) {
    return std::count(colours.begin(), colours.end(), colour);
  };
  const std::vector<uint32_t> plain = fills(highlightfixture::kNone);
  ASSERT_GT(count(plain, kBlack), 0);
  EXPECT_EQ(count(plain, kYellow), 0);
  for (const highlightfixture::Variant variant : {highlightfixture::kAppearance, highlightfixture::kNoAppearance}) {
    SCOPED_TRACE(highlightfixture::Name(variant));
    const std::vector<uint32_t> seen = fills(variant);
    // The text is filled as often as without the highlight, and no yellow
    // comes after its first black fill.
    EXPECT_EQ(count(seen, kBlack), count(plain, kBlack));
    EXPECT_EQ(count(seen, kYellow), variant == highlightfixture::kAppearance ? 1 : 0);
    const auto firstBlack = std::find(seen.begin(), seen.end(), kBlack) - seen.begin();
    const auto yellowAfter = std::find(seen.begin() + firstBlack, seen.end(), kYellow) - seen.begin();
    EXPECT_EQ(yellowAfter, std::ssize(seen)) << "a yellow fill at " << yellowAfter << ", the text's first at "
                                             << firstBlack;
  }
}

TEST(HighlightOutputs, TextStaysReadableUnderHighlightsInEveryExportFormat) {
  for (const char* program : {"gs", "wmf2svg", "rsvg-convert", "convert"}) REQUIRE_PROGRAM(program);
  std::string failures;
  for (const Output& output : Outputs()) {
    // The same page without the annotation tells how much ink the word
    // leaves in this output.
    ScratchDir plainDir;
    TCorvanPDFLibrary1111 plainEngine;
    ASSERT_EQ(plainEngine.OpenDocumentFile(
                  enginetest::Wide(Put(plainDir, "plain.pdf", highlightfixture::Page(highlightfixture::kNone))), u""),
              1);
    const Ink plain = highlightfixture::Count(output.picture(plainEngine, plainDir));
    if (plain.dark < 100) {
      failures += std::string(output.name) + ": the word alone leaves " + std::to_string(plain.dark) + " dark pixels\n";
      continue;
    }
    for (const highlightfixture::Variant variant : {highlightfixture::kAppearance, highlightfixture::kNoAppearance}) {
      ScratchDir dir;
      TCorvanPDFLibrary1111 engine;
      ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(Put(dir, "in.pdf", highlightfixture::Page(variant))), u""),
                1);
      failures += TextUnder(std::string(output.name) + ", " + highlightfixture::Name(variant), plain,
                            highlightfixture::Count(output.picture(engine, dir)), variant);
    }
  }
  EXPECT_EQ(failures, "");
}
