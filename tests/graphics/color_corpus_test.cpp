// Real functions, shadings, patterns and colour spaces: the objects of real
// files, as qpdf writes them out, load through our factories and evaluate
// inside their ranges; a few axial shadings give the colours pdftoppm
// paints at the same places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryFunctions.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Files rich in functions, shadings, patterns and the special colour spaces,
// from several producers. Each is read whole.
const char* const kFiles[] = {
    "format-corpus/govdocs1-error-pdfs__error_set_2__027613.pdf",
    "format-corpus/govdocs1-error-pdfs__error_set_2__427669.pdf",
    "format-corpus/govdocs1-error-pdfs__error_set_2__507676.pdf",
    "format-corpus/pdfCabinetOfHorrors__webCapture.pdf",
    "pdfium/testing__resources__bug_2034.pdf",
    "pdfium/testing__resources__embedded_images.pdf",
    "pdfium/testing__resources__pixel__bug_42271010.pdf",
    "pdfjs/alphatrans.pdf",
    "pdfjs/bug1019475_1.pdf",
    "pdfjs/bug1721218_reduced.pdf",
    "pdfjs/bug1755507.pdf",
    "pdfjs/cmykjpeg.pdf",
    "pdfjs/colorspace_cos.pdf",
    "pdfjs/devicen.pdf",
    "pdfjs/function_based_shading.pdf",
    "pdfjs/gradientfill.pdf",
    "pdfjs/issue13372.pdf",
    "pdfjs/issue13520.pdf",
    "pdfjs/issue17065.pdf",
    "pdfjs/issue18032.pdf",
    "pdfjs/issue18529.pdf",
    "pdfjs/issue1985.pdf",
    "pdfjs/issue2948.pdf",
    "pdfjs/issue5470.pdf",
    "pdfjs/issue5804.pdf",
    "pdfjs/issue6006.pdf",
    "pdfjs/issue6113.pdf",
    "pdfjs/issue6769.pdf",
    "pdfjs/issue6931_reduced.pdf",
    "pdfjs/issue7339_reduced.pdf",
    "pdfjs/issue7847_radial.pdf",
    "pdfjs/issue8092.pdf",
    "pdfjs/issue8565.pdf",
    "pdfjs/issue9017_reduced.pdf",
    "pdfjs/issue9243.pdf",
    "pdfjs/issue925.pdf",
    "pdfjs/issue9940.pdf",
    "pdfjs/personwithdog.pdf",
    "pdfjs/postscript_type4_many_outputs.pdf",
    "pdfjs/radial_gradients.pdf",
    "pdfjs/shading_extend.pdf",
    "pdfjs/smask_alpha_oob.pdf",
    "pdfjs/tensor-allflags-withfunction.pdf",
    "pdfjs/tiling-pattern-large-steps.pdf",
    "pdfjs/tiling_patterns_variations.pdf",
    "pdfjs/transparency_group.pdf",
    "pdfjs/XiaoBiaoSong.pdf",
    "py-pdf/009-pdflatex-geotopo__GeoTopo-komprimiert.pdf",
    "py-pdf/019-grayscale-image__grayscale-image.pdf",
    "py-pdf/023-cmyk-image__cmyk-image.pdf",
    "qpdf/qpdf__qtest__qpdf__i3.pdf",
    "qpdf/qpdf__qtest__qpdf__inline-image-colorspace-lookup.pdf",
};

// The objects of one file in qpdf's QDF form (object streams off, streams
// uncompressed), each parsed by our parser when it is first asked for.
class QdfFile {
public:
  QdfFile() = default;
  // Copying is deleted because the lookup hook installed in Open captures this; a copy would send
  // its lookups to the original.
  QdfFile(const QdfFile&) = delete;
  QdfFile& operator=(const QdfFile&) = delete;

  // False when qpdf cannot write the file out.
  bool Open(const fs::path& pdf, const testsupport::ScratchDir& scratch) {
    // The same scratch name is reused for every file. Removing it first makes the fs::exists check
    // below reflect only this run of qpdf.
    const fs::path out = scratch / "qdf.pdf";
    fs::remove(out);
    const auto made =
        testsupport::RunOracle({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), out.string()}, {}, 60);
    // Exit code 3 is accepted as well as 0, so a file qpdf writes out despite its complaints still
    // counts, as long as the output exists.
    if ((made.exitCode != 0 && made.exitCode != 3) || !fs::exists(out)) return false;
    text_ = testsupport::ReadFileBytes(out);
    // References met while parsing are resolved by parsing the named object from this file on
    // demand.
    store_.OnLookup = [this](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) { obj = Object(number); };
    return ReadXref();
  }

  const std::map<int32_t, size_t>& Offsets() const { return offsets_; }

  // The number qpdf gave the object numbered original in the file it read
  // (QDF output names it in a comment above each object); 0 when unknown.
  int32_t FromOriginal(int32_t original) const {
    // The trailing space keeps the mark for object 12 from matching "Original object ID: 123".
    const std::string mark = "%% Original object ID: " + std::to_string(original) + " ";
    for (size_t at = text_.find(mark); at != std::string::npos; at = text_.find(mark, at + 1)) {
      const size_t line = text_.find('\n', at);
      if (line == std::string::npos) break;
      // The line after the mark starts with the object header, so strtol reads the new object
      // number from it.
      const long number = std::strtol(text_.c_str() + line + 1, nullptr, 10);
      // A number with no cross-reference entry is skipped, and the search continues at the next
      // occurrence of the mark.
      if (number > 0 && offsets_.count(static_cast<int32_t>(number)) != 0) return static_cast<int32_t>(number);
    }
    return 0;
  }

  // The text of an object, from its header to its "endobj".
  std::string_view Text(int32_t number) const {
    const auto at = offsets_.find(number);
    if (at == offsets_.end()) return {};
    const size_t end = text_.find("endobj", at->second);
    // The text runs up to, but not including, "endobj". When no "endobj" follows, substr with npos
    // takes the rest of the file.
    return std::string_view(text_).substr(at->second, end == std::string::npos ? end : end - at->second);
  }

  // The object numbered number: a stream when a dictionary is followed by
  // stream data. nullptr when there is none.
  TPDFObject* Object(int32_t number) {
    // Cached results include the nullptr entries stored below, so a failed or unfinished object is
    // never parsed twice.
    if (const auto known = parsed_.find(number); known != parsed_.end()) return known->second;
    const auto at = offsets_.find(number);
    if (at == offsets_.end()) return nullptr;
    // This placeholder makes a lookup that comes back to this object while it is still being
    // parsed get nullptr, instead of recursing forever.
    parsed_[number] = nullptr;  // a stream whose Length refers to itself finds nothing
    const size_t body = text_.find("obj", at->second);
    if (body == std::string::npos) return nullptr;
    int64_t consumed = 0;
    // The parser takes a 1-based position: body + 3 is the 0-based index just past "obj", and
    // adding 1 converts it. The line below subtracts 1 again.
    const int64_t start = static_cast<int64_t>(body + 3) + 1;
    TPDFObject* obj = store_.ParseObject(text_, consumed, start);
    size_t pos = static_cast<size_t>(start - 1 + consumed);
    while (pos < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos]))) ++pos;
    if (obj->KindTag() == 'D' && text_.compare(pos, 6, "stream") == 0) {
      pos += 6;
      // After the "stream" keyword, exactly one end-of-line (CRLF or LF) is skipped before the
      // data begins.
      if (text_.compare(pos, 2, "\r\n") == 0) pos += 2;
      else if (pos < text_.size() && text_[pos] == '\n') ++pos;
      auto* dict = static_cast<TPDFDictionary*>(obj);
      size_t length = text_.find("endstream", pos);
      if (length == std::string::npos) length = text_.size();
      // By default the data length is the distance to "endstream", which includes any end-of-line
      // written before that keyword.
      length -= pos;
      TPDFObject* declared = Resolve(dict->FindValue("Length", false));
      if (declared != nullptr && declared->KindTag() == 'n') {
        const double n = static_cast<TPDFNumeric*>(declared)->Value();
        // A resolved numeric Length is used only when it lies between 0 and the distance to
        // "endstream". For example, Length 100 with 101 bytes before "endstream" keeps 100. A
        // negative, non-numeric or oversized Length falls back to the measured distance.
        if (n >= 0 && n <= static_cast<double>(length)) length = static_cast<size_t>(n);
      }
      // The dictionary is wrapped together with the data into a stream object, which replaces the
      // bare dictionary as the object's value.
      obj = store_.NewStreamWithDictionary(text_.substr(pos, length), dict);
    }
    parsed_[number] = obj;
    return obj;
  }

  // References resolved through this file, a chain of them included.
  TPDFObject* Resolve(TPDFObject* obj) {
    // At most 8 hops are followed. A longer chain, or a cycle of references, stops with a
    // reference still in hand.
    for (int hops = 0; obj != nullptr && obj->KindTag() == 'I' && hops < 8; ++hops)
      obj = Object(static_cast<TPDFIndRef*>(obj)->RefObjectNumber());
    // Anything that is still a reference at this point yields nullptr, as does a reference to an
    // object with no cross-reference entry.
    return obj != nullptr && obj->KindTag() == 'I' ? nullptr : obj;
  }

  TPDFFindObjectEvent Finder() {
    // This is the lookup callback handed to the function, pattern and colour-space loaders, so
    // their references resolve through this file.
    return [this](TPDFObject* obj) { return Resolve(obj); };
  }

private:
  // The classic cross-reference table QDF output ends with.
  bool ReadXref() {
    const size_t sx = text_.rfind("startxref");
    if (sx == std::string::npos) return false;
    // The number after "startxref" is the byte offset of the table. strtoull skips the whitespace
    // before it.
    size_t pos = static_cast<size_t>(std::strtoull(text_.c_str() + sx + 9, nullptr, 10));
    if (text_.compare(pos, 4, "xref") != 0) return false;
    std::istringstream lines(text_.substr(pos + 4));
    std::string line;
    int32_t next = 0, left = 0;
    // The table alternates between subsection headers ("first count") and count entries ("offset
    // generation n|f"). For example, "0 3" followed by one f entry and two n entries records
    // objects 1 and 2.
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      if (left == 0) {
        int32_t first = 0, count = 0;
        if (!(fields >> first >> count)) {
          // A blank line between subsections is skipped. Any other line that is not two integers
          // is taken as the trailer and ends the table.
          if (line.find_first_not_of(" \r") == std::string::npos) continue;
          break;  // the trailer
        }
        next = first;
        left = count;
        continue;
      }
      size_t offset = 0;
      int32_t generation = 0;
      std::string kind;
      fields >> offset >> generation >> kind;
      // Free entries (f) record nothing but still advance the object number, so the later entries
      // keep their numbers.
      if (kind == "n") offsets_[next] = offset;
      ++next;
      --left;
    }
    // A table without a single in-use entry counts as a failure to open.
    return !offsets_.empty();
  }

  TPDFStructure store_;
  std::string text_;
  std::map<int32_t, size_t> offsets_;
  std::map<int32_t, TPDFObject*> parsed_;
};

bool Contains(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

double NumberOr(TPDFObject* obj, double fallback) {
  // The fallback is returned for anything that is not a number, including an unresolved reference,
  // so callers resolve first.
  return obj != nullptr && obj->KindTag() == 'n' ? static_cast<TPDFNumeric*>(obj)->Value() : fallback;
}

std::string NameOr(TPDFObject* obj) {
  return obj != nullptr && obj->KindTag() == 'N' ? static_cast<TPDFName*>(obj)->Value() : std::string();
}

TPDFDictionary* DictionaryOf(TPDFObject* obj) {
  if (obj == nullptr) return nullptr;
  if (obj->KindTag() == 'D') return static_cast<TPDFDictionary*>(obj);
  // For a stream, its dictionary is returned; arrays and scalars give nullptr.
  if (obj->KindTag() == 'S') return static_cast<TPDFStream*>(obj)->Dictionary();
  return nullptr;
}

// Calls visit for obj and every array, dictionary and stream below it (not
// through references).
void Walk(TPDFObject* obj, int depth, const std::function<void(TPDFObject*)>& visit) {
  // The depth cap bounds the recursion at 13 levels of nesting.
  if (obj == nullptr || depth > 12) return;
  const char kind = obj->KindTag();
  // Only containers are visited. Scalars and references are never passed to visit, and references
  // are not followed.
  if (kind != 'A' && kind != 'D' && kind != 'S') return;
  visit(obj);
  if (kind == 'A') {
    auto* a = static_cast<TPDFArray*>(obj);
    for (int32_t i = 0; i < a->Count(); ++i) Walk(a->ItemAt(i), depth + 1, visit);
  } else if (TPDFDictionary* d = DictionaryOf(obj)) {
    for (int32_t i = 0; i < d->Count(); ++i) Walk(d->EntryAt(i).Value, depth + 1, visit);
  }
}

// Input points over a domain: nine along one input; for more inputs the
// corners (up to four inputs), the centre and a few points inside.
std::vector<TPDFDoubleArray> PointsIn(const TPDFDoubleArray& domain, int32_t inputs) {
  std::vector<TPDFDoubleArray> points;
  auto lo = [&](int32_t i) { return domain[static_cast<size_t>(2 * i)]; };
  auto hi = [&](int32_t i) { return domain[static_cast<size_t>(2 * i + 1)]; };
  if (inputs == 1) {
    // One input gives nine evenly spaced points including both ends. For example, domain [0, 1]
    // gives 0, 0.125, ..., 1.
    for (int k = 0; k <= 8; ++k) points.push_back({lo(0) + (hi(0) - lo(0)) * k / 8.0});
    return points;
  }
  // For two to four inputs, all 2^inputs corners are taken. Above four inputs, only the four inner
  // points below are used.
  if (inputs <= 4) {
    for (int32_t mask = 0; mask < (1 << inputs); ++mask) {
      TPDFDoubleArray p;
      for (int32_t i = 0; i < inputs; ++i) p.push_back((mask >> i) & 1 ? hi(i) : lo(i));
      points.push_back(p);
    }
  }
  // Input i is placed at fraction fmod(f × (i + 1), 1) of its interval. For example, f = 0.37 with
  // three inputs gives 0.37, 0.74 and 0.11. For f = 0.5 the second input lands on its lower bound,
  // since fmod(1.0, 1) is 0.
  for (double f : {0.5, 0.1, 0.37, 0.81}) {
    TPDFDoubleArray p;
    for (int32_t i = 0; i < inputs; ++i) p.push_back(lo(i) + (hi(i) - lo(i)) * std::fmod(f * (i + 1), 1.0));
    points.push_back(p);
  }
  return points;
}

// Within [lo, hi], allowing for the rounding of numbers written with few
// decimals.
bool Inside(double v, double lo, double hi) {
  // The slack grows with the bound's size: a range of [0, 1000] allows 0.001. NaN and infinities
  // always fail.
  const double slack = 1e-6 * std::max({1.0, std::fabs(lo), std::fabs(hi)});
  return std::isfinite(v) && v >= lo - slack && v <= hi + slack;
}

bool InUnit(const TPDFRGBValues& rgb) { return Inside(rgb.R, 0, 1) && Inside(rgb.G, 0, 1) && Inside(rgb.B, 0, 1); }

// A packed colour is a 24-bit RGB value, so anything negative or above 0xFFFFFF is rejected.
bool IsPacked(int32_t color) { return color >= 0 && color <= 0xFFFFFF; }

// Evaluates f over its domain: every output finite and inside its Range.
// Returns the number of evaluations.
int CheckFunctionOutputs(TPDFFunction& f, const std::string& where) {
  // Functions that declare no inputs are skipped and count as zero evaluations.
  if (f.InputCount < 1) return 0;
  int evaluated = 0;
  for (const TPDFDoubleArray& in : PointsIn(f.Domain, f.InputCount)) {
    TPDFDoubleArray out;
    try {
      f.Evaluate(in, out);
    } catch (const Exception& e) {
      // After the first exception, no further points of this function are evaluated.
      ADD_FAILURE() << where << ": evaluation raised " << e.what();
      return evaluated;
    }
    ++evaluated;
    // An OutputCount of 0 leaves the output size unchecked; only the non-empty check below still
    // applies.
    if (f.OutputCount > 0) {
      EXPECT_EQ(out.size(), static_cast<size_t>(f.OutputCount)) << where;
    }
    EXPECT_FALSE(out.empty()) << where;
    for (size_t k = 0; k < out.size(); ++k) {
      // Outputs with a Range pair are held to it; outputs beyond the Range entries only have to be
      // finite.
      if (2 * k + 1 < f.Range.size())
        EXPECT_TRUE(Inside(out[k], f.Range[2 * k], f.Range[2 * k + 1]))
            << where << ": output " << k << " = " << out[k] << " outside [" << f.Range[2 * k] << ", "
            << f.Range[2 * k + 1] << "] at input " << in[0];
      else
        EXPECT_TRUE(std::isfinite(out[k])) << where << ": output " << k;
    }
  }
  return evaluated;
}

// The corpus files of kFiles that qpdf can write out, opened one by one.
void ForEachFile(const fs::path& corpus, const std::function<void(const std::string& name, QdfFile& file)>& visit,
                 int& opened) {
  // All files share one scratch directory, since QdfFile::Open reuses a single output name.
  testsupport::ScratchDir scratch;
  for (const char* name : kFiles) {
    if (!fs::exists(corpus / name)) continue;
    QdfFile file;
    // Missing files and files qpdf cannot write out are skipped and not counted in opened. The
    // minimum counts in the tests are meant to catch a corpus that has shrunk.
    if (!file.Open(corpus / name, scratch)) continue;
    ++opened;
    visit(name, file);
  }
}

}  // namespace

TEST(ColorCorpus, FunctionsLoadAndStayInTheirRange) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  int opened = 0, functions = 0, evaluations = 0;
  std::set<int32_t> types;
  ForEachFile(
      corpus, [&](const std::string& name, QdfFile& file) {
        for (const auto& entry : file.Offsets()) {
          const auto number = entry.first;
          // This cheap text search avoids parsing objects that cannot hold a function. The walk
          // below then also reaches functions nested in arrays, such as the parts of a stitching
          // function, and counts each one.
          if (!Contains(file.Text(number), "/FunctionType")) continue;
          Walk(file.Object(number), 0, [&](TPDFObject* obj) {
            TPDFDictionary* dict = DictionaryOf(obj);
            if (dict == nullptr || dict->FindValue("FunctionType", false) == nullptr) return;
            const int32_t type =
                static_cast<int32_t>(NumberOr(file.Resolve(dict->FindValue("FunctionType", false)), -1));
            const std::string where = name + " object " + std::to_string(number);
            std::unique_ptr<TPDFFunction> f;
            try {
              f = CreatePDFFunction(obj, file.Finder());
            } catch (const Exception& e) {
              ADD_FAILURE() << where << ": the factory raised " << e.what();
              return;
            }
            // An ASSERT inside the lambda only leaves the lambda for this object; the walk and the
            // loop over files carry on.
            ASSERT_TRUE(f != nullptr) << where << " of type " << type;
            types.insert(type);
            ++functions;
            EXPECT_GE(f->InputCount, 1) << where;
            EXPECT_GE(f->Steps, 1) << where;
            evaluations += CheckFunctionOutputs(*f, where);
          });
        }
      },
      opened);
  std::cout << functions << " functions of " << opened << " files, " << evaluations << " evaluations\n";
  EXPECT_GE(opened, 45);
  EXPECT_GE(functions, 800);
  // Exactly these four types must be found across the corpus, so no type can go untested and no
  // unknown type can load.
  EXPECT_EQ(types, (std::set<int32_t>{0, 2, 3, 4}));
}

namespace {

struct ShadingCounts {
  // Totals across all files: shading dictionaries, axial shadings sampled into stops, tiling
  // patterns and shading patterns, plus every ShadingType seen.
  int shadings = 0, axial = 0, tiling = 0, shadingPatterns = 0;
  std::set<int32_t> types;
};

void CheckPattern(TPDFObject* obj, QdfFile& file, const std::string& where, ShadingCounts& counts) {
  // The caller passes only objects that have a dictionary; stream is set when the pattern is a
  // stream, as tiling patterns are.
  TPDFDictionary* dict = DictionaryOf(obj);
  auto* stream = obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj) : nullptr;
  TPDFSimpleColorManager manager;
  TOPLPattern pattern(&manager);
  pattern.OnFindObject = file.Finder();
  ASSERT_NO_THROW(pattern.Load(dict, stream, nullptr)) << where;
  const int32_t type = static_cast<int32_t>(NumberOr(file.Resolve(dict->FindValue("PatternType", false)), 0));
  EXPECT_EQ(pattern.PatternType, type) << where;
  // Tiling patterns must load as Kind 3, with an ordered BBox, a TilingType from 1 to 3, a
  // PaintType of 1 or 2, and non-zero steps.
  if (type == 1) {
    ++counts.tiling;
    EXPECT_EQ(pattern.Kind, 3) << where;
    EXPECT_LE(pattern.GetBBox(0), pattern.GetBBox(2)) << where;
    EXPECT_LE(pattern.GetBBox(1), pattern.GetBBox(3)) << where;
    EXPECT_GE(pattern.GetTilingType(), 1) << where;
    EXPECT_LE(pattern.GetTilingType(), 3) << where;
    EXPECT_TRUE(pattern.GetPaintType() == 1 || pattern.GetPaintType() == 2) << where;
    EXPECT_NE(pattern.GetStep(0), 0) << where;
    EXPECT_NE(pattern.GetStep(1), 0) << where;
    // Content is only required when the stream actually carries data.
    if (stream != nullptr && !stream->Data().empty()) {
      EXPECT_FALSE(pattern.Content.empty()) << where;
    }
    return;
  }
  ++counts.shadingPatterns;
  // Stops, a picture evaluated at drawing time, or nothing.
  EXPECT_LE(pattern.Kind, 2) << where;
  for (int32_t i = 0; i < pattern.GetStopCount(); ++i)
    EXPECT_TRUE(InUnit(pattern.Stops()[static_cast<size_t>(i)])) << where << " stop " << i;
}

// The colour spaces both shading readers take: the device spaces by name;
// DeviceN, Separation, CalRGB and profiles as arrays.
bool RecognisedShadingSpace(TPDFObject* space, QdfFile& file) {
  if (space != nullptr && space->KindTag() == 'N') {
    const std::string name = NameOr(space);
    return name == "DeviceRGB" || name == "DeviceCMYK" || name == "DeviceGray";
  }
  if (space == nullptr || space->KindTag() != 'A') return false;
  auto* a = static_cast<TPDFArray*>(space);
  const std::string family = NameOr(file.Resolve(a->ItemAt(0)));
  if (family == "ICCBased") {
    TPDFObject* profile = file.Resolve(a->ItemAt(1));
    // An ICCBased space is recognised only when its profile resolves to a stream.
    return profile != nullptr && profile->KindTag() == 'S';
  }
  return family == "DeviceN" || family == "Separation" || family == "CalRGB";
}

void CheckShading(TPDFObject* obj, QdfFile& file, const std::string& where, ShadingCounts& counts) {
  TPDFDictionary* dict = DictionaryOf(obj);
  auto* stream = obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj) : nullptr;
  // A missing or non-numeric ShadingType reads as 0.
  const int32_t type = static_cast<int32_t>(NumberOr(file.Resolve(dict->FindValue("ShadingType", false)), 0));
  TPDFObject* space = file.Resolve(dict->FindValue("ColorSpace", false));
  TPDFObject* function = file.Resolve(dict->FindValue("Function", false));
  counts.types.insert(type);
  ++counts.shadings;
  TPDFSimpleColorManager manager;

  // The external renderer's model: every type, its colours in 0..1.
  TOPLPattern definition(&manager);
  // The definition uses the renderer model, which keeps every shading type and evaluates colours
  // on request. The second load below uses the default sampled model.
  definition.EnableRendererDLLModel();
  definition.OnFindObject = file.Finder();
  ASSERT_NO_THROW(definition.Load(dict, stream, nullptr)) << where;
  EXPECT_EQ(definition.ShadingType, type) << where;
  // The component count is checked only for the spaces listed in RecognisedShadingSpace; other
  // spaces may leave it at 0.
  const bool recognised = RecognisedShadingSpace(space, file);
  if (recognised) {
    EXPECT_GT(definition.ColorComponents, 0) << where;
  }
  if (function != nullptr) {
    EXPECT_TRUE(definition.ShadingFunction != nullptr) << where;
  }
  std::vector<TPDFDoubleArray> inputs;
  // The points depend on the type. Type 1 takes two inputs over its four-entry Domain. Types 2 and
  // 3 take one t over their two-entry Domain. Mesh types take their colour inputs from Decode.
  if (type == 1) {
    inputs = PointsIn({definition.GetDomain(0), definition.GetDomain(1), definition.GetDomain(2),
                       definition.GetDomain(3)},
                      2);
  } else if (type == 2 || type == 3) {
    inputs = PointsIn({definition.GetDomain(0), definition.GetDomain(1)}, 1);
  } else if (type >= 4 && type <= 7) {
    EXPECT_FALSE(definition.Content.empty()) << where;
    EXPECT_GT(definition.BitsPerCoordinate, 0) << where;
    EXPECT_GT(definition.BitsPerComponent, 0) << where;
    // Mesh colours: t, or the components, over their Decode ranges.
    const int32_t n = definition.ShadingFunction != nullptr ? 1 : definition.ColorComponents;
    EXPECT_GE(definition.GetDecodeCount(), 4 + 2 * n) << where;
    if (n > 0 && definition.GetDecodeCount() >= 4 + 2 * n) {
      const double* decode = definition.GetDecodeArray();
      inputs = PointsIn(TPDFDoubleArray(decode + 4, decode + 4 + 2 * n), n);
    }
  }
  // One file's stitching function encodes a subdomain to [-1, 1], and an
  // exponential function is not clipped to its domain: the RGB it gives
  // there is below 0, as written.
  const bool unclipped = where == "pdfjs/issue6006.pdf object 8";
  if (recognised) {
    for (const TPDFDoubleArray& in : inputs) {
      // The colour starts at -1, so an evaluation that leaves it untouched fails InUnit.
      TPDFRGBValues rgb{-1, -1, -1};
      ASSERT_NO_THROW(definition.EvaluateShadingColor(in, rgb)) << where;
      if (unclipped) {
        EXPECT_TRUE(std::isfinite(rgb.R) && std::isfinite(rgb.G) && std::isfinite(rgb.B)) << where;
        continue;
      }
      EXPECT_TRUE(InUnit(rgb)) << where << ": " << rgb.R << " " << rgb.G << " " << rgb.B << " at " << in[0];
    }
  }

  // The sampled model: axial shadings in RGB or CMYK become stops, the
  // colours the definition gives at their places.
  TOPLPattern sampled(&manager);
  sampled.OnFindObject = file.Finder();
  ASSERT_NO_THROW(sampled.Load(dict, stream, nullptr)) << where;
  const std::string name = NameOr(space);
  // Only axial shadings in DeviceRGB or DeviceCMYK that have a function must become stops, between
  // 2 and PDFMaxShadingStops of them.
  if (type == 2 && (name == "DeviceRGB" || name == "DeviceCMYK") && function != nullptr) {
    ++counts.axial;
    EXPECT_EQ(sampled.Kind, 1) << where;
    EXPECT_GE(sampled.GetStopCount(), 2) << where;
    EXPECT_LE(sampled.GetStopCount(), PDFMaxShadingStops) << where;
  }
  // Other shadings are evaluated into a picture when their function fits
  // their inputs and colour space, and paint nothing otherwise.
  if (type != 2) {
    // A non-axial shading must be Kind 2 exactly when CanRasterize reports true, and Kind 0
    // otherwise.
    EXPECT_EQ(sampled.Kind, sampled.CanRasterize() ? 2 : 0) << where;
  }
  const int32_t stops = sampled.GetStopCount();
  for (int32_t i = 0; i < stops; ++i) {
    const TPDFRGBValues& stop = sampled.Stops()[static_cast<size_t>(i)];
    EXPECT_TRUE(InUnit(stop)) << where << " stop " << i;
    TPDFRGBValues direct;
    // Stop i is compared with the definition at the matching place in the domain. For example,
    // three stops over [0, 1] are checked at t = 0, 0.5 and 1.
    const double t = sampled.GetDomain(0) + (sampled.GetDomain(1) - sampled.GetDomain(0)) * i / (stops - 1);
    definition.EvaluateShadingColor({t}, direct);
    EXPECT_NEAR(stop.R, direct.R, 1e-9) << where << " stop " << i;
    EXPECT_NEAR(stop.G, direct.G, 1e-9) << where << " stop " << i;
    EXPECT_NEAR(stop.B, direct.B, 1e-9) << where << " stop " << i;
  }
}

// The component count of a simple alternate or base space, 0 when unknown.
int32_t DeviceComponents(const std::string& name) {
  // Spaces not listed here give 0, which callers read as unknown.
  if (name == "DeviceGray" || name == "CalGray") return 1;
  if (name == "DeviceRGB" || name == "CalRGB" || name == "Lab") return 3;
  if (name == "DeviceCMYK") return 4;
  return 0;
}

}  // namespace

TEST(ColorCorpus, ShadingsAndPatternsLoadInBothModels) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  int opened = 0;
  ShadingCounts counts;
  ForEachFile(
      corpus,
      [&](const std::string& name, QdfFile& file) {
        for (const auto& [number, offset] : file.Offsets()) {
          const std::string_view text = file.Text(number);
          if (!Contains(text, "/ShadingType") && !Contains(text, "/PatternType")) continue;
          const std::string where = name + " object " + std::to_string(number);
          Walk(file.Object(number), 0, [&](TPDFObject* obj) {
            TPDFDictionary* dict = DictionaryOf(obj);
            if (dict == nullptr) return;
            if (dict->FindValue("PatternType", false) != nullptr)
              CheckPattern(obj, file, where, counts);
            else if (dict->FindValue("ShadingType", false) != nullptr)
              CheckShading(obj, file, where, counts);
          });
        }
      },
      opened);
  std::cout << counts.shadings << " shadings (" << counts.axial << " axial in RGB or CMYK), " << counts.tiling
            << " tiling and " << counts.shadingPatterns << " shading patterns of " << opened << " files\n";
  EXPECT_GE(counts.shadings, 450);
  EXPECT_GE(counts.axial, 25);
  EXPECT_GE(counts.tiling, 12);
  EXPECT_GE(counts.shadingPatterns, 350);
  for (int32_t type : {1, 2, 3, 4, 7}) EXPECT_EQ(counts.types.count(type), 1u) << "no shading of type " << type;
}

namespace {

// The largest channel difference between the gradient brush of an axial
// shading painted along a row of kRow pixels (its axis from the row's left
// edge to its right edge) and the shading's stops: each pixel is held to
// the colours the stops give, interpolated, within half a pixel of its
// place.
constexpr int kRow = 2048;

int BrushDeviation(TOPLPattern& pattern) {
  TBitmap bitmap(kRow, 1, TPixelFormat::pf24bit);
  TBitmapCanvas canvas(bitmap);
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  settings.AntiAlias = false;
  TPDFPigmora p;
  p.StartGDIPlus(&canvas, settings);
  // Without GDI+ the result is 256, which is far above any tolerance used, so the shading fails
  // rather than passing unpainted.
  if (p.Mode != TPDFPigmora::kModeGDIPlus) return 256;
  // Shading space onto the row: the axis start to x = 0, its end to
  // x = kRow, turned and scaled alike in both directions.
  const double x0 = pattern.GetCoord(0), y0 = pattern.GetCoord(1);
  const double ax = pattern.GetCoord(2) - x0, ay = pattern.GetCoord(3) - y0;
  const double k = kRow / (ax * ax + ay * ay);
  // Maps the axis start to x = 0 and its end to x = kRow, and puts every point of the axis at y =
  // 0.5, the middle of the one-pixel row. For example, an axis from (0, 0) to (100, 0) gives k =
  // 2048 / 10000 = 0.2048, so x' = 20.48 × x, and x = 100 lands on 2048.
  p.SetMatrix(TPDFMatrix{k * ax, -k * ay, k * ay, k * ax, -k * (x0 * ax + y0 * ay), k * (x0 * ay - y0 * ax) + 0.5});
  p.SetFillPattern(&pattern);
  p.FillClipBounds();
  const std::vector<TPDFRGBValues>& stops = pattern.Stops();
  const double last = static_cast<double>(stops.size() - 1);
  // level gives the stops' colour at t in 0 to 255, interpolated linearly between neighbouring
  // stops. For example, with 5 stops, t = 0.3 gives at = 1.2: stop 1 moved 20% of the way to stop
  // 2. t is clamped, so points off the row take the end stops.
  auto level = [&](double t, int channel) {
    const double at = std::clamp(t, 0.0, 1.0) * last;
    const size_t i = std::min(static_cast<size_t>(at), stops.size() - 1), j = std::min(i + 1, stops.size() - 1);
    auto c = [channel](const TPDFRGBValues& v) { return channel == 0 ? v.R : channel == 1 ? v.G : v.B; };
    return 255 * (c(stops[i]) + (c(stops[j]) - c(stops[i])) * (at - static_cast<double>(i)));
  };
  double worst = 0;
  for (int x = 0; x < kRow; ++x) {
    const TRGBQuad q = bitmap.Pixel(x, 0);
    const int got[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    for (int channel = 0; channel < 3; ++channel) {
      double lo = 255, hi = 0;
      // Pixel x covers [x, x + 1]. Nine samples from x − 0.5 to x + 1.5, a quarter apart, span
      // that pixel plus half a pixel on each side, and their minimum and maximum bound the allowed
      // value.
      for (int step = 0; step <= 8; ++step) {
        const double v = level((x - 0.5 + step * 0.25) / kRow, channel);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      // Only how far the painted value lies outside the [lo, hi] band counts. A value inside the
      // band contributes nothing, because worst starts at 0.
      worst = std::max({worst, lo - got[channel], got[channel] - hi});
    }
  }
  return static_cast<int>(std::ceil(worst));
}

}  // namespace

// Sampled shadings bring thousands of stops; their brushes are made of the
// few that matter, and still paint every stop's colour to within two
// levels: a level of leeway for samples their makers rounded or cut, and
// one of rounding.
TEST(ColorCorpus, AxialBrushesPaintTheirStops) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  int opened = 0, painted = 0;
  size_t stops = 0, kept = 0;
  ForEachFile(
      corpus,
      [&](const std::string& name, QdfFile& file) {
        for (const auto& [number, offset] : file.Offsets()) {
          // This text filter only catches the usual spacing; the dictionary check below confirms
          // the entry.
          if (!Contains(file.Text(number), "/ShadingType 2")) continue;
          TPDFObject* obj = file.Object(number);
          TPDFDictionary* dict = DictionaryOf(obj);
          if (dict == nullptr || dict->FindValue("ShadingType", false) == nullptr) continue;
          TPDFSimpleColorManager manager;
          TOPLPattern pattern(&manager);
          pattern.OnFindObject = file.Finder();
          ASSERT_NO_THROW(pattern.Load(dict, nullptr, nullptr));
          // Only shadings sampled into stops are painted. An axis whose start and end coincide is
          // skipped, since BrushDeviation divides by its squared length.
          if (pattern.Kind != 1 || (pattern.GetCoord(0) == pattern.GetCoord(2) && pattern.GetCoord(1) == pattern.GetCoord(3)))
            continue;
          const std::string where = name + " object " + std::to_string(number);
          ++painted;
          EXPECT_LE(BrushDeviation(pattern), 2) << where;
          ASSERT_FALSE(pattern.Axial->BrushStops.empty()) << where;
          EXPECT_EQ(pattern.Axial->BrushStops.front(), 0u) << where;
          // A brush always keeps the first and last stop, so both ends of the gradient are painted
          // exactly.
          EXPECT_EQ(pattern.Axial->BrushStops.back(), pattern.Stops().size() - 1) << where;
          stops += pattern.Stops().size();
          kept += pattern.Axial->BrushStops.size();
        }
      },
      opened);
  std::cout << painted << " axial shadings of " << opened << " files, " << kept << " of " << stops
            << " stops in their brushes\n";
  EXPECT_GE(painted, 50);
  // Across the corpus, brushes must keep fewer than a quarter of all stops.
  EXPECT_LT(kept * 4, stops);
}

TEST(ColorCorpus, ColourSpacesLoadAndGiveColours) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  int opened = 0;
  std::map<std::string, int> seen;
  ForEachFile(
      corpus, [&](const std::string& name, QdfFile& file) {
        for (const auto& [number, offset] : file.Offsets()) {
          const std::string_view text = file.Text(number);
          // This text filter avoids parsing objects that cannot hold these colour spaces. The walk
          // then checks each array whose first item names one of them.
          if (!Contains(text, "/Separation") && !Contains(text, "/DeviceN") && !Contains(text, "/Indexed") &&
              !Contains(text, "/Lab"))
            continue;
          const std::string where = name + " object " + std::to_string(number);
          Walk(file.Object(number), 0, [&](TPDFObject* obj) {
            if (obj->KindTag() != 'A') return;
            auto* a = static_cast<TPDFArray*>(obj);
            const std::string family = NameOr(file.Resolve(a->ItemAt(0)));
            if (family != "Separation" && family != "DeviceN" && family != "Indexed" && family != "Lab") return;
            ++seen[family];
            TPDFSimpleColorManager manager;
            if (family == "Separation") {
              TPDFSeparationColorSpace space(&manager);
              space.OnFindObject = file.Finder();
              ASSERT_NO_THROW(space.Load(a, "CS")) << where;
              ASSERT_TRUE(space.TintTransform != nullptr) << where;
              EXPECT_EQ(space.TintTransform->InputCount, 1) << where;
              CheckFunctionOutputs(*space.TintTransform, where + " tint transform");
              const int32_t outputs = DeviceComponents(space.Alternate);
              for (double tint : {0.0, 0.25, 0.5, 1.0}) {
                ASSERT_NO_THROW(space.EvaluateTint(tint, false)) << where;
                EXPECT_TRUE(IsPacked(space.ResultColor)) << where;
                // When the alternate space's component count is known and equals the tint
                // transform's output count, the PostScript text must be something other than 0.5
                // setgray.
                if (outputs != 0 && outputs == space.TintTransform->OutputCount) {
                  EXPECT_NE(space.PostScriptText, "0.5 setgray") << where << " in " << space.Alternate;
                }
              }
            } else if (family == "DeviceN") {
              TPDFDeviceNColorSpace space(&manager);
              space.OnFindObject = file.Finder();
              ASSERT_NO_THROW(space.Load(a, "CS")) << where;
              ASSERT_GT(space.ComponentCount, 0) << where;
              ASSERT_TRUE(space.TintTransform != nullptr) << where;
              EXPECT_EQ(space.TintTransform->InputCount, space.ComponentCount) << where;
              CheckFunctionOutputs(*space.TintTransform, where + " tint transform");
              const int32_t outputs = DeviceComponents(space.Alternate);
              const bool converts = outputs >= 3 && outputs == space.TintTransform->OutputCount;
              // When the counts disagree, the points below would not fit the transform. The
              // mismatch was already reported above, so the rest of this space is skipped.
              if (space.TintTransform->InputCount != space.ComponentCount) return;
              for (const TPDFDoubleArray& in : PointsIn(space.TintTransform->Domain, space.ComponentCount)) {
                ASSERT_NO_THROW(space.EvaluateComponents(in, false)) << where;
                EXPECT_TRUE(IsPacked(space.ResultColor)) << where;
                if (converts) {
                  EXPECT_NE(space.PostScriptText, "0.5 setgray") << where << " in " << space.Alternate;
                }
              }
            } else if (family == "Indexed") {
              TPDFIndexedColorSpace space;
              space.OnFindObject = file.Finder();
              ASSERT_NO_THROW(space.Load(a)) << where;
              EXPECT_FALSE(space.BaseSpace.empty()) << where;
              EXPECT_GE(space.HiVal, 0) << where;
              EXPECT_LE(space.HiVal, 255) << where;
              // Any base but DeviceN, whose entries are taken as white.
              const int32_t base = space.BaseSpace == "ICCBased" || space.BaseSpace == "Separation"
                                       ? space.BaseComponents
                                       : DeviceComponents(space.BaseSpace);
              if (space.BaseSpace != "DeviceN") {
                EXPECT_GT(base, 0) << where << " over " << space.BaseSpace;
              }
              EXPECT_GE(space.Lookup.size(), static_cast<size_t>(space.HiVal + 1) * static_cast<size_t>(base))
                  << where;
              // Every byte value is looked up, including indices above HiVal, and each must still
              // give a packed colour.
              for (int32_t index = 0; index <= 255; ++index)
                EXPECT_TRUE(IsPacked(space.LookupColor(static_cast<uint8_t>(index), &manager))) << where;
            } else {
              TPDFLabColorSpace space;
              space.OnFindObject = file.Finder();
              ASSERT_NO_THROW(space.Load(a)) << where;
              EXPECT_EQ(space.WhitePoint.Y, 1) << where;
              EXPECT_GT(space.WhitePoint.X, 0) << where;
              EXPECT_GT(space.WhitePoint.Z, 0) << where;
              EXPECT_LE(space.AMin, space.AMax) << where;
              EXPECT_LE(space.BMin, space.BMax) << where;
              // The scaling maps 0 onto the lower end of a range and 255 of 255 onto the upper
              // end, so 128 lands near the middle.
              EXPECT_DOUBLE_EQ(space.ScaleA(0, 255), space.AMin) << where;
              EXPECT_DOUBLE_EQ(space.ScaleB(255, 255), space.BMax) << where;
              for (double l : {0.0, 50.0, 100.0})
                EXPECT_TRUE(IsPacked(space.LabToColor({l, space.ScaleA(128, 255), space.ScaleB(128, 255)}, &manager)))
                    << where;
            }
          });
        }
      },
      opened);
  std::cout << seen["Separation"] << " Separation, " << seen["DeviceN"] << " DeviceN, " << seen["Indexed"]
            << " Indexed and " << seen["Lab"] << " Lab spaces of " << opened << " files\n";
  EXPECT_GE(seen["Separation"], 10);
  EXPECT_GE(seen["DeviceN"], 12);
  EXPECT_GE(seen["Indexed"], 15);
  EXPECT_GE(seen["Lab"], 1);
}

namespace {

// An RGB image as pdftoppm writes it (binary PPM, 8 bits).
struct Ppm {
  int width = 0, height = 0;
  std::string pixels;
  bool Read(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255) return false;
    // This consumes the single whitespace character that ends the header, so the pixel data starts
    // at the next byte.
    in.get();
    pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The data must hold at least width × height RGB triples; trailing bytes are tolerated.
    return width > 0 && height > 0 && pixels.size() >= static_cast<size_t>(width) * height * 3;
  }
  // Channel c (0..2) at the pixel holding page point (x, y), page units at
  // 72 dpi with the origin at the bottom left; -1 off the image.
  double At(double x, double y, int c) const {
    // At 72 dpi one pixel is one page unit. Rows count from the top, so y is flipped: with height
    // 792, y = 700.5 gives row floor(91.5) = 91.
    const long column = std::lround(std::floor(x)), row = std::lround(std::floor(height - y));
    if (column < 0 || row < 0 || column >= width || row >= height) return -1;
    return static_cast<unsigned char>(pixels[(static_cast<size_t>(row) * width + column) * 3 + c]) / 255.0;
  }
};

// Axial shadings whose painted area is easy to find: the shading's page
// matrix (from the content stream's cm before sh), or the Matrix of the
// pattern that fills a shape with it. Points are taken along the axis,
// offset across it by `across` shading units into the painted area.
struct AxialCase {
  const char* file;
  // qpdf renumbers objects in its output, so this number is translated with FromOriginal before
  // use.
  int32_t object;                // the shading or pattern, by its number in that file
  bool pattern;                  // the page matrix is the pattern's Matrix
  std::array<double, 6> matrix;  // otherwise this one
  // The distance to step perpendicular to the axis, in shading units, so the sample point falls
  // inside the painted area rather than on its edge.
  double across;
};

// Six cases with five points each, giving the 30 comparisons checked at the end.
const AxialCase kAxialCases[] = {
    // Four shadings over unit squares: 226.772 0 0 226.772 x y cm /Shn sh.
    {"pdfjs/shading_extend.pdf", 11, false, {226.772, 0, 0, 226.772, 56.693, 487.559}, 0.5},
    {"pdfjs/shading_extend.pdf", 15, false, {226.772, 0, 0, 226.772, 311.811, 487.559}, 0.5},
    {"pdfjs/shading_extend.pdf", 19, false, {226.772, 0, 0, 226.772, 56.693, 175.748}, 0.5},
    {"pdfjs/shading_extend.pdf", 23, false, {226.772, 0, 0, 226.772, 311.811, 175.748}, 0.5},
    // Pattern fills: a rectangle, and the whole page.
    {"pdfjs/gradientfill.pdf", 5, true, {}, 0},
    {"pdfjs/issue8092.pdf", 9, true, {}, 0},
};

}  // namespace

TEST(ColorCorpus, AxialShadingColoursMatchPdftoppm) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftoppm");
  testsupport::ScratchDir scratch;
  int compared = 0;
  for (const AxialCase& c : kAxialCases) {
    const std::string where = std::string(c.file) + " object " + std::to_string(c.object);
    SCOPED_TRACE(where);
    QdfFile file;
    ASSERT_TRUE(file.Open(corpus / c.file, scratch));
    // The object number from the source file is mapped to its number in qpdf's output.
    TPDFObject* obj = file.Object(file.FromOriginal(c.object));
    TPDFDictionary* dict = DictionaryOf(obj);
    ASSERT_TRUE(dict != nullptr);
    // Page 1 is rendered at 72 dpi, so page units map one-to-one onto pixels for Ppm::At.
    const auto rendered = testsupport::RunOracle(
        {"pdftoppm", "-r", "72", "-f", "1", "-l", "1", (corpus / c.file).string()}, {}, 60);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    Ppm page;
    ASSERT_TRUE(page.Read(rendered.out));

    TPDFSimpleColorManager manager;
    TOPLPattern definition(&manager), sampled(&manager);
    definition.EnableRendererDLLModel();
    for (TOPLPattern* p : {&definition, &sampled}) {
      p->OnFindObject = file.Finder();
      // The same dictionary loads in both models: definition is evaluated exactly, and sampled
      // gives the stops a brush spreads.
      p->Load(dict, nullptr, nullptr);
    }
    ASSERT_EQ(definition.ShadingType, 2);
    ASSERT_EQ(sampled.Kind, 1);
    std::array<double, 6> m = c.matrix;
    if (c.pattern)
      for (int32_t i = 0; i < 6; ++i) m[static_cast<size_t>(i)] = definition.GetMatrixElement(i);
    const double x0 = definition.GetCoord(0), y0 = definition.GetCoord(1);
    const double dx = definition.GetCoord(2) - x0, dy = definition.GetCoord(3) - y0;
    const double length = std::hypot(dx, dy);
    ASSERT_GT(length, 0);
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      // The point moves along the axis by t, then across it by `across` along the unit normal
      // (−dy, dx) / length.
      const double sx = x0 + t * dx - dy / length * c.across, sy = y0 + t * dy + dx / length * c.across;
      // Shading space to page. For example, with the first matrix, the point (0.3, 0.5) maps to
      // (226.772 × 0.3 + 56.693, 226.772 × 0.5 + 487.559) ≈ (124.72, 600.95).
      const double px = m[0] * sx + m[2] * sy + m[4], py = m[1] * sx + m[3] * sy + m[5];
      const double d0 = definition.GetDomain(0), d1 = definition.GetDomain(1);
      TPDFRGBValues exact;
      definition.EvaluateShadingColor({d0 + t * (d1 - d0)}, exact);
      // The stops, as the gradient brush spreads them.
      const double at = t * (sampled.GetStopCount() - 1);
      // i is capped at the second-to-last stop, so i + 1 always exists. For example, 256 stops at
      // t = 0.9 give at = 229.5, i = 229 and f = 0.5.
      const size_t i = std::min(static_cast<size_t>(at), static_cast<size_t>(sampled.GetStopCount() - 2));
      const double f = at - static_cast<double>(i);
      const TPDFRGBValues& a = sampled.Stops()[i];
      const TPDFRGBValues& b = sampled.Stops()[i + 1];
      const double ours[2][3] = {{exact.R, exact.G, exact.B},
                                 {a.R + (b.R - a.R) * f, a.G + (b.G - a.G) * f, a.B + (b.B - a.B) * f}};
      for (int ch = 0; ch < 3; ++ch) {
        const double theirs = page.At(px, py, ch);
        // The 0.02 tolerance is about five levels out of 255. It applies both to the exact colour
        // and to the colour interpolated from the stops.
        EXPECT_NEAR(ours[0][ch], theirs, 0.02) << "t " << t << " channel " << ch << " at " << px << "," << py;
        EXPECT_NEAR(ours[1][ch], theirs, 0.02) << "stops, t " << t << " channel " << ch;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 30);
}

// Crash reproductions and fuzzed files: whatever their functions, shadings,
// patterns and colour spaces hold, loading and evaluating them raises at
// most the engine's own exceptions (evaluation may, by design: a power that
// overflows, a sampled function without BitsPerSample) and every packed
// colour is a colour.
TEST(ColorCorpus, DamagedObjectsLoadWithoutHarm) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  const char* const files[] = {
      "pdfium/testing__resources__bug_451265.pdf",
      "pdfium/testing__resources__bug_452455.pdf",
      "pdfium/testing__resources__bug_547706.pdf",
      "pdfium/testing__resources__bug_551460.pdf",
      "pdfium/testing__resources__bug_555784.pdf",
      "pdfium/testing__resources__bug_901654.pdf",
      "pdfium/testing__resources__bug_901654_2.pdf",
      "pdfium/testing__resources__pixel__bug_440028542.pdf",
      "pdfjs/operator_list_cycle.pdf",
      "pdfjs/issue2177.pdf",
      "qpdf/qpdf__qtest__qpdf__fuzz-16214.pdf",
  };
  testsupport::ScratchDir scratch;
  int opened = 0, objects = 0;
  for (const char* name : files) {
    if (!fs::exists(corpus / name)) continue;
    QdfFile file;
    if (!file.Open(corpus / name, scratch)) continue;
    ++opened;
    for (const auto& [number, offset] : file.Offsets()) {
      const std::string where = std::string(name) + " object " + std::to_string(number);
      Walk(file.Object(number), 0, [&](TPDFObject* obj) {
        TPDFSimpleColorManager manager;
        TPDFDictionary* dict = DictionaryOf(obj);
        auto* stream = obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj) : nullptr;
        // Only the engine's own Exception is caught, per object. Any other exception type escapes
        // and fails the test.
        try {
          if (dict != nullptr && dict->FindValue("FunctionType", false) != nullptr) {
            ++objects;
            if (std::unique_ptr<TPDFFunction> f = CreatePDFFunction(obj, file.Finder()); f && f->InputCount > 0) {
              // PointsIn is given at most eight inputs. Each point is then padded with zeros up to
              // the function's real input count, so Evaluate always gets as many inputs as the
              // function declares.
              for (const TPDFDoubleArray& in : PointsIn(f->Domain, std::min(f->InputCount, 8))) {
                TPDFDoubleArray out, padded = in;
                padded.resize(static_cast<size_t>(f->InputCount), 0.0);
                f->Evaluate(padded, out);
              }
            }
          } else if (dict != nullptr && (dict->FindValue("ShadingType", false) != nullptr ||
                                         dict->FindValue("PatternType", false) != nullptr)) {
            ++objects;
            // Each object loads in both models. Only the renderer model is asked for colours, with
            // four equal inputs so that any shading type finds enough values.
            for (bool external : {false, true}) {
              TOPLPattern pattern(&manager);
              if (external) pattern.EnableRendererDLLModel();
              pattern.OnFindObject = file.Finder();
              pattern.Load(dict, stream, nullptr);
              for (int32_t i = 0; i < pattern.GetStopCount(); ++i)
                EXPECT_TRUE(std::isfinite(pattern.GetStopColor(i, 0))) << where;
              if (!external) continue;
              TPDFRGBValues rgb;
              for (double t : {0.0, 0.5, 1.0}) pattern.EvaluateShadingColor({t, t, t, t}, rgb);
            }
          } else if (obj->KindTag() == 'A') {
            auto* a = static_cast<TPDFArray*>(obj);
            const std::string family = NameOr(file.Resolve(a->ItemAt(0)));
            if (family == "Separation") {
              ++objects;
              TPDFSeparationColorSpace space(&manager);
              space.OnFindObject = file.Finder();
              space.Load(a, "CS");
              space.EvaluateTint(0.5, false);
              EXPECT_TRUE(IsPacked(space.ResultColor)) << where;
            } else if (family == "DeviceN") {
              ++objects;
              TPDFDeviceNColorSpace space(&manager);
              space.OnFindObject = file.Finder();
              space.Load(a, "CS");
              // The component count is clamped to 0 to 32 before a colour of that size is built,
              // so a damaged count cannot request an unbounded colour.
              const auto count = static_cast<size_t>(std::clamp(space.ComponentCount, 0, 32));
              space.EvaluateComponents(TPDFDeviceNColor(count, 0.5), false);
              EXPECT_TRUE(IsPacked(space.ResultColor)) << where;
            } else if (family == "Indexed") {
              ++objects;
              TPDFIndexedColorSpace space;
              space.OnFindObject = file.Finder();
              space.Load(a);
              for (int32_t index = 0; index <= 255; ++index)
                EXPECT_TRUE(IsPacked(space.LookupColor(static_cast<uint8_t>(index), &manager))) << where;
            } else if (family == "Lab") {
              ++objects;
              TPDFLabColorSpace space;
              space.OnFindObject = file.Finder();
              space.Load(a);
              EXPECT_TRUE(IsPacked(space.LabToColor({50, 0, 0}, &manager))) << where;
            }
          }
        } catch (const Exception&) {
          // The engine's own error, as the renderer meets it.
        }
      });
    }
  }
  std::cout << objects << " objects of " << opened << " damaged files\n";
  // Files are skipped when missing or when qpdf cannot write them out. These minimums catch a test
  // that silently stops checking anything.
  EXPECT_GE(opened, 10);
  EXPECT_GE(objects, 15);
}
