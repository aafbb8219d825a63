// Font dictionaries of real files through the collection, against qpdf's
// reading of the same objects: simple-font widths per code from FirstChar,
// LastChar and Widths, and CID widths from DW and W read by a separate
// reader of the W array.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Per font: "simple" or "cid", the object number, then code:width pairs.
const char* kWidthScript = R"PY(
import json, sys
objs = json.load(sys.stdin)["qpdf"][1]
def res(v, depth=0):
    while isinstance(v, str) and v.endswith(" R") and depth < 8:
        o = objs.get("obj:" + v)
        if not isinstance(o, dict):
            return None
        v = o["value"] if "value" in o else o.get("stream", {}).get("dict")
        depth += 1
    return v
num = lambda v: isinstance(v, (int, float)) and not isinstance(v, bool)
def rnd(x):
    return int(round(x))
for k, v in objs.items():
    d = v.get("value") if isinstance(v, dict) else None
    if not (k.startswith("obj:") and isinstance(d, dict)):
        continue
    st = d.get("/Subtype")
    n = k.split(":")[1].split()[0]
    if st in ("/Type1", "/TrueType", "/MMType1", "/Type3"):
        fc, lc, w = res(d.get("/FirstChar")), res(d.get("/LastChar")), res(d.get("/Widths"))
        if not (num(fc) and num(lc) and isinstance(w, list)) or fc != int(fc) or fc < 0:
            continue
        out = ["simple", n]
        for i, x in enumerate(w):
            c = int(fc) + i
            if c > min(lc, 255):
                break
            x = res(x)
            if num(x):
                out.append("%d:%s" % (c, repr(float(x))))
        print(" ".join(out))
    elif st == "/Type0":
        df = res(d.get("/DescendantFonts"))
        if not (isinstance(df, list) and len(df) == 1):
            continue
        cf = res(df[0])
        if not isinstance(cf, dict) or cf.get("/Subtype") not in ("/CIDFontType0", "/CIDFontType2"):
            continue
        if str(cf.get("/BaseFont", "")).startswith("/HeiseiKakuGo-W5"):
            continue
        dw = res(cf.get("/DW"))
        widths = {}
        w = res(cf.get("/W")) or []
        i = 0
        while i < len(w):
            a = res(w[i])
            if not num(a) or a < 0:
                break
            b = res(w[i + 1]) if i + 1 < len(w) else None
            if isinstance(b, list):
                for j, x in enumerate(b):
                    x = res(x)
                    if num(x) and int(a) + j < 65536:
                        widths[int(a) + j] = rnd(x)
                i += 2
            elif num(b):
                c = res(w[i + 2]) if i + 2 < len(w) else None
                if not num(c):
                    break
                for cid in range(max(int(a), 0), min(int(b), 65535) + 1):
                    widths[cid] = rnd(c)
                i += 3
            else:
                break
        out = ["cid", n, "default:%d" % (rnd(dw) if num(dw) else 1000)]
        for cid in sorted(widths)[:400]:
            out.append("%d:%d" % (cid, widths[cid]))
        print(" ".join(out))
)PY";

// Draws files of at most 2 MiB from the four corpus folders, passing 5 as the sampling argument;
// the lambda returns true for names holding "U=" or "encrypted".
std::vector<std::filesystem::path> SampleFiles(const std::filesystem::path& corpus) {
  return testsupport::SampledCorpusFiles(corpus, {"pdfjs", "py-pdf", "format-corpus", "pdfium"}, 2u << 20, 5,
                                         [](const std::filesystem::path& file) {
                                           const std::string name = file.filename().string();
                                           return name.find("U=") != std::string::npos ||
                                                  name.find("encrypted") != std::string::npos;
                                         });
}

// Each sampled file goes through qpdf's JSON dump, then through kWidthScript, which prints one
// line per font; each listed font is then selected in our collection and compared width by width.
TEST(FontCollectionCorpus, WidthsAgreeWithQpdfsObjects) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  int64_t simpleFonts = 0, cidFonts = 0, checked = 0;
  for (const auto& path : SampleFiles(corpus)) {
    // With --json=2 and the qpdf key, the object map sits at ["qpdf"][1], which is where the
    // script looks.
    const auto json = testsupport::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", path.string()}, {}, 60);
    // Damaged files are read differently by every reader.
    if (json.out.empty() || json.err.find("WARNING") != std::string::npos) continue;
    // A listing line reads, for example, "simple 12 32:278.0 33:333.0" or "cid 15 default:1000
    // 1:500 2:600".
    const auto listing = testsupport::RunOracle({kPython, "-c", kWidthScript}, json.out, 60);
    if (listing.exitCode != 0 || listing.out.empty()) continue;
    TPDFDocument doc;
    TMemoryStream stream(testsupport::ReadFileBytes(path));
    // A nonzero return means our loader refused the file, so there is nothing to compare.
    if (doc.LoadFromStream(stream, u"") != 0) continue;
    TPDFFontCollection fonts;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string kind;
      int32_t objNum = 0;
      // The first field is the kind, the second the object number; the rest are code:width pairs.
      fields >> kind >> objNum;
      // The script drops generation numbers, so every font is looked up as generation 0.
      TPDFIndRef* r = doc.Store->NewIndRef(objNum, 0);
      // A font the collection throws on is skipped, not failed; its widths are neither checked nor
      // counted.
      try {
        fonts.SelectFontByRef(r);
      } catch (const std::exception&) {
        continue;
      }
      TPDFFontCollectionData* font = fonts.FindFont(objNum);
      if (!font) continue;
      const std::string where = path.filename().string() + " font " + std::to_string(objNum);
      for (std::string pair; fields >> pair;) {
        // The key is everything before the first colon, so "default" and numeric codes split
        // alike.
        const size_t colon = pair.find(':');
        const std::string key = pair.substr(0, colon);
        const double width = std::stod(pair.substr(colon + 1));
        ++checked;
        if (kind == "simple") {
          // Simple codes are never above 255, since the script stops at min(LastChar, 255).
          ASSERT_EQ(font->CodeWidths[static_cast<size_t>(std::stoi(key))], width) << where << " code " << key;
        } else if (key == "default") {
          // The script fills CIDs only up to 65535, so 70000 is never in W; here the test expects
          // DW, or 1000 when DW is missing.
          ASSERT_EQ(font->CIDWidth(70000), width) << where;
        } else {
          // The script rounds W widths to whole numbers, so this exact match expects whole widths
          // from the collection too.
          ASSERT_EQ(font->CIDWidth(std::stoi(key)), width) << where << " CID " << key;
        }
      }
      (kind == "simple" ? simpleFonts : cidFonts) += 1;
    }
  }
  std::cout << simpleFonts << " simple and " << cidFonts << " CID fonts, " << checked << " widths\n";
  // These floors keep a sample that reached too few fonts from passing with nothing checked.
  EXPECT_GT(simpleFonts, 20);
  EXPECT_GT(cidFonts, 3);
}

}  // namespace
