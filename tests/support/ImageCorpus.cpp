/*
 * Lists the corpus's PDF files whose bytes hold a given text, and the image streams of one file
 * that carry a given filter. ListImageStreams has qpdf dump the file as JSON through PeerRun,
 * feeds that JSON to the Python script on standard input with the filter as its only argument, and
 * parses the script's output, one line per stream, into CorpusImageStream records.
 */
#include "ImageCorpus.h"

#include <algorithm>
#include <sstream>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Prints one line per stream whose only filter is argv[1]:
// object width height bpc colourspace k columns encodedbytealign blackis1.
const char* kListScript = R"PY(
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
def num(v, default):
    v = res(v)
    return int(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else default
want = sys.argv[1]
for k, v in objs.items():
    if not (k.startswith("obj:") and isinstance(v, dict) and "stream" in v):
        continue
    dic = v["stream"]["dict"]
    f = res(dic.get("/Filter"))
    if isinstance(f, list):
        if len(f) != 1:
            continue
        f = res(f[0])
    if f != want:
        continue
    p = res(dic.get("/DecodeParms"))
    if isinstance(p, list):
        p = res(p[0]) if p else None
    if not isinstance(p, dict):
        p = {}
    cs = res(dic.get("/ColorSpace"))
    if isinstance(cs, list):
        cs = res(cs[0]) if cs else None
    print(k.split(":")[1].split()[0], num(dic.get("/Width"), 0), num(dic.get("/Height"), 0),
          num(dic.get("/BitsPerComponent"), 0), cs[1:] if isinstance(cs, str) and cs[1:] else "-",
          num(p.get("/K"), 0), num(p.get("/Columns"), 1728),
          int(res(p.get("/EncodedByteAlign")) is True), int(res(p.get("/BlackIs1")) is True))
)PY";

}  // namespace

std::vector<fs::path> CorpusFilesContaining(const fs::path& corpus, const std::string& text) {
  std::vector<fs::path> files;
  std::error_code ec;
  // Iteration errors end the walk quietly through ec instead of throwing, so an unreadable corpus
  // yields the files found up to that point.
  for (auto it = fs::recursive_directory_iterator(corpus, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".pdf") continue;
    if (ReadFileBytes(it->path()).find(text) != std::string::npos) files.push_back(it->path());
  }
  // Sorted because directory order varies, so tests and benchmarks meet the files in the same
  // order on every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<CorpusImageStream> ListImageStreams(const fs::path& pdf, const std::string& filter) {
  const auto json = PeerRun({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, 120);
  // qpdf's exit status 3 means warnings, so a file that qpdf could still read is kept; any other
  // failure gives no streams.
  if (json.exitCode != 0 && json.exitCode != 3) return {};
  const auto list = RunOracle({kPython, "-c", kListScript, filter}, json.out, 60);
  std::vector<CorpusImageStream> out;
  std::istringstream in(list.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CorpusImageStream s;
    int align = 0, blackIs1 = 0;
    // A line without all nine fields is skipped; the script prints "-" for an absent colour space
    // so that every line keeps nine whitespace-separated fields.
    if (!(fields >> s.object >> s.width >> s.height >> s.bitsPerComponent >> s.colorSpace >> s.k >> s.columns >> align >>
          blackIs1))
      continue;
    s.encodedByteAlign = align != 0;
    s.blackIs1 = blackIs1 != 0;
    out.push_back(s);
  }
  return out;
}

}  // namespace testsupport
