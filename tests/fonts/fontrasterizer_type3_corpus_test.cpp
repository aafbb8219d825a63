// Type 3 fonts of the corpus, read object by object through qpdf: the font
// matrix and every glyph procedure the rasterizer loads must equal what
// qpdf gives for the same objects, and every glyph draws.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"
#include "ImageCorpus.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Per Type 3 font dictionary of the file: its object number, the six
// FontMatrix values, then per glyph name (hex) the object number of its
// procedure.
const char* kType3Script = R"PY(
import json, sys
objs = json.load(sys.stdin)["qpdf"][1]
def res(v):
    for _ in range(8):
        if not (isinstance(v, str) and v.endswith(" R")):
            break
        o = objs.get("obj:" + v)
        if not isinstance(o, dict):
            return None
        v = o["value"] if "value" in o else o.get("stream", {}).get("dict")
    return v
for k, v in objs.items():
    d = v.get("value") if isinstance(v, dict) else None
    if not (isinstance(d, dict) and d.get("/Subtype") == "/Type3"):
        continue
    m = res(d.get("/FontMatrix"))
    procs = res(d.get("/CharProcs"))
    if not (isinstance(m, list) and len(m) == 6 and all(isinstance(x, (int, float)) for x in m) and isinstance(procs, dict)):
        continue
    out = [k.split(":")[1].split()[0]] + ["%.9g" % x for x in m]
    for name, ref in procs.items():
        if isinstance(ref, str) and ref.endswith(" R"):
            out += [name[1:].encode("latin-1", "replace").hex() or "-", ref.split()[0]]
    print(" ".join(out))
)PY";

// Takes the object body from qpdf's --show-object output. That is the text after the last
// "Dictionary:\n" (12 characters), or the whole output when there is none.
std::string ObjectText(const std::string& shown) {
  const size_t start = shown.rfind("Dictionary:\n");
  return start == std::string::npos ? shown : shown.substr(start + 12);
}

// Turns hex pairs back into bytes, e.g. "4131" gives "A1". An odd trailing digit is ignored.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Discards all drawing and counts path segments, so a glyph counts as drawn when it produced at
// least one move, line or curve.
class NullCanvas : public TPDFGenericCanvas {
public:
  int segments = 0;
  void NewPath() override {}
  void MoveTo(double, double) override { ++segments; }
  void LineTo(double, double) override { ++segments; }
  void CurveTo(double, double, double, double, double, double) override { ++segments; }
  void QuadCurveTo(double, double, double, double) override { ++segments; }
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}
};

// qpdf exits with 3 when it succeeds with warnings, and that output is still used here.
bool QpdfOk(const testsupport::OracleResult& r) { return r.exitCode == 0 || r.exitCode == 3; }

TEST(Type3CorpusTest, LoadedProceduresEqualQpdfStreams) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  const auto files = testsupport::CorpusFilesContaining(corpus, "/Type3");
  int fonts = 0, glyphs = 0, drawn = 0;
  // At most six fonts, and only the first Type 3 font line of each file.
  for (size_t i = 0; i < files.size() && fonts < 6; ++i) {
    const auto& pdf = files[i];
    const auto json = testsupport::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, 120);
    if (!QpdfOk(json)) continue;
    const auto list = testsupport::RunOracle({kPython, "-c", kType3Script}, json.out, 60);
    std::istringstream lines(list.out);
    std::string line;
    if (!std::getline(lines, line)) continue;
    std::istringstream in(line);
    std::string fontObject;
    double matrix[6];
    in >> fontObject >> matrix[0] >> matrix[1] >> matrix[2] >> matrix[3] >> matrix[4] >> matrix[5];
    std::vector<std::pair<std::string, std::string>> procs;
    for (std::string name, object; in >> name >> object;) procs.emplace_back(name == "-" ? "" : Unhex(name), object);
    // Fonts with no procedures or more than 120 are skipped, since each glyph runs qpdf again
    // below.
    if (procs.empty() || procs.size() > 120) continue;
    SCOPED_TRACE(pdf.filename().string() + " font " + fontObject);

    // Objects come from qpdf one by one; streams with their stored data.
    TPDFStructure store;
    std::map<int32_t, TPDFObject*> cache;
    // References resolve lazily by asking qpdf for the object. Every result is cached, including a
    // failure stored as nullptr, so each number runs qpdf once.
    store.OnLookup = [&](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      if (auto it = cache.find(number); it != cache.end()) {
        obj = it->second;
        return;
      }
      const std::string arg = "--show-object=" + std::to_string(number);
      const auto shown = testsupport::RunOracle({"qpdf", arg, pdf.string()});
      obj = nullptr;
      if (QpdfOk(shown)) {
        obj = store.ParseText(ObjectText(shown.out));
        // For a stream, the parsed dictionary is rebuilt with its raw stored bytes. The rasterizer
        // therefore has to apply the filters itself, and the comparison with filtered data below
        // checks that.
        if (shown.out.rfind("Object is stream.", 0) == 0) {
          const auto raw = testsupport::RunOracle({"qpdf", arg, "--raw-stream-data", pdf.string()});
          if (auto* d = dynamic_cast<TPDFDictionary*>(obj); d && QpdfOk(raw))
            obj = store.AddObject(TPDFStream::CreateWithData(&store, d, raw.out));
        }
      }
      cache[number] = obj;
    };
    const auto shown = testsupport::RunOracle({"qpdf", "--show-object=" + fontObject, pdf.string()});
    ASSERT_TRUE(QpdfOk(shown));
    auto* font = dynamic_cast<TPDFDictionary*>(store.ParseText(ObjectText(shown.out)));
    ASSERT_TRUE(font);

    TPDFType3Rasterizer r;
    r.LoadFont(font);
    const TPDFMatrix& m = r.FontMatrix;
    const double got[6] = {m.A, m.B, m.C, m.D, m.E, m.F};
    // The script printed values with %.9g, so an absolute 1e-9 plus a relative 1e-6 is allowed.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], matrix[k], 1e-9 + 1e-6 * std::abs(matrix[k])) << "matrix " << k;
    EXPECT_EQ(r.GlyphNameList->GetCount(), static_cast<int32_t>(procs.size()));
    for (const auto& [name, object] : procs) {
      const auto data =
          testsupport::RunOracle({"qpdf", "--show-object=" + object, "--filtered-stream-data", pdf.string()});
      std::string proc;
      r.GetCharProc(name, proc);
      if (QpdfOk(data)) {
        // The loaded procedure must equal qpdf's decoded stream. When qpdf cannot decode it, only
        // drawing is checked.
        EXPECT_TRUE(proc == data.out) << "glyph " << name;
      }
      NullCanvas canvas;
      double x = 0, y = 0;
      EXPECT_TRUE(r.DrawGlyph(x, y, 0, name, TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas)) << name;
      // Counts glyphs that drew at least one segment. A glyph that paints only with other
      // operators still returns true.
      drawn += canvas.segments > 0;
      ++glyphs;
    }
    ++fonts;
  }
  // Many glyph procedures paint with operators this rasterizer leaves to
  // the interpreter (re, images through XObjects); some draw paths.
  EXPECT_GE(fonts, 3);
  EXPECT_GT(drawn, 0) << glyphs << " glyphs";
}

}  // namespace
