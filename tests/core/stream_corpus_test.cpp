// Stream data of real files decoded through our filter chain must equal
// qpdf's decoding of the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <filesystem>
#include <sstream>
#include <vector>

#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"
#include "stream_test_helpers.h"

namespace {

// Prints one line per stream: object number, filter names, decode
// parameters per filter, the raw data and qpdf's fully decoded data (or "-"
// when qpdf left a filter in place), all references resolved.
const char* kExtract = R"(
import base64, json, subprocess, sys
def load(level):
    out = subprocess.run(['qpdf', '--json=2', '--json-key=qpdf', '--json-stream-data=inline',
                          '--decode-level=' + level, sys.argv[1]], capture_output=True, timeout=120).stdout
    return json.loads(out)['qpdf'][1]
raw, dec = load('none'), load('specialized')
def obj(key):
    o = raw.get('obj:' + key)
    if not o: return None
    return o.get('value', o.get('stream', {}).get('dict'))
def res(v, depth=0):
    while isinstance(v, str) and v.endswith(' R') and depth < 10:
        v, depth = obj(v), depth + 1
    return v
def listify(v):
    v = res(v)
    return [res(x) for x in v] if isinstance(v, list) else ([] if v is None else [v])
for key, o in raw.items():
    if 'stream' not in o: continue
    d = o['stream']['dict']
    names = [n for n in listify(d.get('/Filter')) if isinstance(n, str) and n.startswith('/')]
    if not names: continue
    parms = listify(d.get('/DecodeParms', d.get('/DP')))
    cells = []
    for i in range(len(names)):
        p = parms[i] if i < len(parms) and isinstance(parms[i], dict) else None
        if p is None: cells.append('-'); continue
        kv = [f'{k[1:]}={res(v)}' for k, v in p.items() if isinstance(res(v), (int, float))]
        kv += [f'{k[1:]}={res(v)}' for k, v in p.items() if isinstance(res(v), str) and res(v).startswith('/')]
        cells.append(';'.join(kv) or '-')
    done = dec.get(key, {}).get('stream', {})
    decoded = '-' if '/Filter' in done.get('dict', {}) or 'data' not in done else base64.b64decode(done['data']).hex()
    print(key.split()[0][4:], ','.join(n[1:] for n in names), '|'.join(cells),
          base64.b64decode(o['stream']['data']).hex() or '-', decoded or '-')
)";

// Collects the corpus files to decode. Each folder contributes its .pdf files under 4 << 20 =
// 4194304 bytes that pass the folder's own filename test. They are sorted within the folder and
// appended in the order py-pdf, qpdf, pdfjs, and a missing folder adds nothing.
std::vector<std::filesystem::path> Files(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> files;
  auto add = [&](const std::string& folder, auto keep) {
    std::vector<std::filesystem::path> found;
    // directory_iterator throws on a path that is not a directory, so an absent folder is skipped
    // before iterating.
    if (!std::filesystem::is_directory(corpus / folder)) return;
    for (const auto& e : std::filesystem::directory_iterator(corpus / folder))
      if (e.path().extension() == ".pdf" && e.file_size() < (4 << 20) && keep(e.path().filename().string()))
        found.push_back(e.path());
    // directory_iterator gives no fixed order; sorting makes the file sequence, and so any failure
    // order, the same on every run.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  };
  add("py-pdf", [](const std::string&) { return true; });
  // From the qpdf folder only files whose name contains one of these substrings are taken, so
  // "lzw-foo.pdf" is kept and "minimal.pdf" is not.
  add("qpdf", [](const std::string& n) {
    for (const char* k : {"lzw", "png-filters", "tiff-predictor", "xref-stream", "ostream", "a85", "ascii"})
      if (n.find(k) != std::string::npos) return true;
    return false;
  });
  // pdf.js's files are many and mostly Flate only: those are thinned (see
  // ThinnedCorpus); the files that name another filter are all kept.
  const size_t first = files.size();
  // Names are compared as strings: "pdfjs__test__pdfs__b7.pdf" sorts below the bound and is kept,
  // while any name from "pdfjs__test__pdfs__c" upward is dropped, as is any name containing
  // "pdf.js".
  add("pdfjs", [](const std::string& n) { return n.find("pdf.js") == std::string::npos && n < "pdfjs__test__pdfs__c"; });
  // A plain substring search over the whole file's bytes, so a filter name appearing anywhere in
  // the file, not only in a /Filter entry, counts.
  const auto otherFilter = [](const std::filesystem::path& file) {
    const std::string bytes = testsupport::ReadFileBytes(file);
    for (const char* name : {"LZW", "ASCII85", "ASCIIHex", "RunLength", "/A85", "/AHx", "/RL"})
      if (bytes.find(name) != std::string::npos) return true;
    return false;
  };
  // Only the pdfjs part, from index first onward, is partitioned: files naming another filter move
  // to the front in their sorted order, and flateOnly marks the first of the remaining files.
  const auto flateOnly = std::stable_partition(files.begin() + static_cast<std::ptrdiff_t>(first), files.end(), otherFilter);
  // The Flate-only tail is copied out and passed to ThinnedCorpus; the result then replaces that
  // tail.
  const std::vector<std::filesystem::path> kept =
      testsupport::ThinnedCorpus(std::vector<std::filesystem::path>(flateOnly, files.end()));
  files.erase(flateOnly, files.end());
  files.insert(files.end(), kept.begin(), kept.end());
  return files;
}

}  // namespace

// Each file's streams come from the Python script as five whitespace-separated fields per line.
// Every stream whose filters are all in the supported list is rebuilt with its Filter and
// DecodeParms arrays in a store of its own, then decoded. The result must equal qpdf's bytes.
TEST(StreamCorpus, DecodedStreamsEqualQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(streamtest::kPython);
  // Full and abbreviated names; a stream naming any filter outside this list is parsed but not
  // compared.
  const std::vector<std::string> supported{"FlateDecode", "Fl", "LZWDecode", "ASCII85Decode", "A85",
                                           "ASCIIHexDecode", "RunLengthDecode", "RL"};
  size_t compared = 0, files = 0;
  std::set<std::string> filtersSeen;
  for (const auto& file : Files(corpus)) {
    auto r = testsupport::RunOracle({streamtest::kPython, "-c", kExtract, file.string()}, {}, 180);
    if (r.exitCode != 0) continue;  // qpdf could not read the file
    ++files;
    std::istringstream lines(r.out);
    std::string object, filterList, parmList, rawHex, decodedHex;
    // Reading with >> works because no field holds whitespace: the script writes hex, comma- or
    // bar-joined lists, or "-" for an empty field.
    while (lines >> object >> filterList >> parmList >> rawHex >> decodedHex) {
      // A "-" decoding with raw data present means qpdf left a filter in place, so there is no
      // reference output. When both fields are "-", an empty stream is still compared against
      // empty output.
      if (decodedHex == "-" && rawHex != "-") continue;
      TPDFStructure store;
      TPDFArray* filters = store.NewArray();
      TPDFArray* parms = store.NewArray();
      std::istringstream names(filterList), cells(parmList);
      std::string name, cell;
      bool ours = true;
      // Every name goes into filtersSeen, even for streams skipped later, so the summary lists all
      // filters met.
      while (std::getline(names, name, ',')) {
        ours = ours && std::find(supported.begin(), supported.end(), name) != supported.end();
        filters->Add(store.NewName(name));
        filtersSeen.insert(name);
      }
      // Parameter cells are index-aligned with the filters, and "-" becomes a null so that the
      // i-th parameters still belong to the i-th filter.
      while (std::getline(cells, cell, '|')) {
        if (cell == "-") {
          parms->Add(store.NewNull());
          continue;
        }
        TPDFDictionary* d = store.NewDictionary();
        std::istringstream kvs(cell);
        std::string kv;
        while (std::getline(kvs, kv, ';')) {
          const size_t eq = kv.find('=');
          const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
          // The script writes names with a leading '/' and numbers bare, so
          // "Predictor=12;Columns=5" becomes two numeric entries.
          if (value[0] == '/')
            d->SetValue(key, store.NewName(value.substr(1)));
          else
            d->SetValue(key, store.NewNumeric(std::stod(value)));
        }
        parms->Add(d);
      }
      if (!ours) continue;
      TPDFDictionary* dict = store.NewDictionary();
      dict->SetValue("Filter", filters);
      dict->SetValue("DecodeParms", parms);
      // "-" stands for empty raw data.
      TPDFStream* stream = store.NewStreamWithDictionary(rawHex == "-" ? "" : streamtest::FromHex(rawHex), dict);
      std::string decoded;
      // Decode returns true only when every filter was applied, which a supported chain should
      // achieve.
      EXPECT_TRUE(stream->Decode(decoded));
      const std::string expected = decodedHex == "-" ? "" : streamtest::FromHex(decodedHex);
      EXPECT_TRUE(decoded == expected) << file.filename() << " object " << object << " filters " << filterList
                                       << " params " << parmList << ": " << decoded.size() << " bytes, qpdf "
                                       << expected.size();
      ++compared;
    }
  }
  std::string seen;
  for (const auto& f : filtersSeen) seen += f + " ";
  // Printed for information only; the one summary assertion is the count below.
  std::cout << "compared " << compared << " streams of " << files << " files; filters seen: " << seen << "\n";
  // Guards against the corpus, qpdf or the script silently yielding almost nothing to compare.
  EXPECT_GT(compared, 100u);
}
