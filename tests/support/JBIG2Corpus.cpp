/*
 * Finds the corpus's JBIG2 files and takes their image streams out with qpdf. ListJBIG2Images runs
 * qpdf's JSON dump through PeerRun, pipes it into the Python script, and reads back pairs of
 * object and globals numbers; RawStream then fetches a stream's stored bytes by object number, and
 * JBIG2Twins maps pages to their reference files.
 */
#include "JBIG2Corpus.h"

#include <algorithm>
#include <sstream>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Prints "object globals" for each stream whose only filter is JBIG2Decode
// (globals 0 when there are none).
const char* kListScript = R"PY(
import json, sys
d = json.load(sys.stdin)
for k, v in d["qpdf"][1].items():
    if not (k.startswith("obj:") and isinstance(v, dict) and "stream" in v):
        continue
    dic = v["stream"]["dict"]
    f = dic.get("/Filter")
    if f != "/JBIG2Decode" and f != ["/JBIG2Decode"]:
        continue
    p = dic.get("/DecodeParms")
    if isinstance(p, list):
        p = p[0] if p else None
    g = p.get("/JBIG2Globals") if isinstance(p, dict) else None
    num = k.split(":")[1].split()[0]
    gnum = g.split()[0] if isinstance(g, str) else "0"
    print(num, gnum)
)PY";

}  // namespace

std::vector<fs::path> JBIG2Files(const fs::path& corpus) {
  std::vector<fs::path> files;
  // Only the top level of these two folders is searched, unlike CorpusFilesContaining; a folder
  // that is absent is passed over.
  for (const char* dir : {"pdfjs", "pdfium"}) {
    if (!fs::is_directory(corpus / dir)) continue;
    for (const auto& e : fs::directory_iterator(corpus / dir)) {
      if (e.path().extension() != ".pdf") continue;
      if (ReadFileBytes(e.path()).find("JBIG2Decode") != std::string::npos) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<JBIG2Image> ListJBIG2Images(const fs::path& pdf) {
  const auto json = PeerRun({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, 120);
  if (json.exitCode != 0 && json.exitCode != 3) return {};
  // The script takes no argument: it matches /Filter given as the bare name or as a one-element
  // array, without following indirect references.
  const auto list = RunOracle({kPython, "-c", kListScript}, json.out, 60);
  std::vector<JBIG2Image> out;
  std::istringstream in(list.out);
  // One record is reused: each pair read overwrites both fields before the copy is pushed, and
  // reading stops at the first incomplete pair.
  JBIG2Image im;
  while (in >> im.object >> im.globals) out.push_back(im);
  return out;
}

std::string RawStream(const fs::path& pdf, const std::string& object) {
  // Run through RunOracle directly, so stream data is never cached; exit status 3, qpdf's
  // warnings, still counts as success.
  const auto r = RunOracle({"qpdf", "--show-object=" + object, "--raw-stream-data", pdf.string()}, {}, 60);
  return r.exitCode == 0 || r.exitCode == 3 ? r.out : std::string();
}

const std::map<std::string, std::string>& JBIG2Twins() {
  static const std::map<std::string, std::string> twins = {
      {"bitmap-symbol-symhuffrefineone.pdf", "bitmap-symbol-symbolrefineone.pdf"},
      {"bitmap-symbol-symhuffrefine-textrefine.pdf", "bitmap-symbol-symbolrefine-textrefine.pdf"},
      {"bitmap-symbol-texthuffrefinecustom.pdf", "bitmap-symbol-symbolrefine-textrefine.pdf"},
      {"bitmap-symbol-texthuffrefinecustomdims.pdf", "bitmap-symbol-symbolrefine-textrefine.pdf"},
      {"bitmap-symbol-texthuffrefinecustomposdims.pdf", "bitmap-symbol-symbolrefine-textrefine.pdf"},
      {"bitmap-symbol-texthuffrefinecustomsize.pdf", "bitmap-symbol-symbolrefine-textrefine.pdf"},
      {"bitmap-refine-tpgron.pdf", "bitmap-refine-page.pdf"},
  };
  return twins;
}

}  // namespace testsupport
