// qpdf's view of every object of a file, one summary line per object, and
// the same summary of our own loaded objects, for the corpus comparisons.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryDigest.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"

namespace doctest {

// Object (number, generation) -> summary. ok is false when qpdf could not
// read the file at all; warnings is set when it read it with warnings.
struct QpdfView {
  bool ok = false;
  bool warnings = false;
  std::map<std::pair<int, int>, std::string> objects;
};


// The summary of one of our objects in the form ReadQpdfView gives.

// Compares: the number of qpdf's objects and how many of ours differ, with
// the first few differences described.
struct ViewComparison {
  int objects = 0;
  int differing = 0;
  std::string firstDifferences;
};



namespace detail {

// Reads qpdf's JSON on standard input and prints one line per object:
// "number generation summary". Summaries: S (stream) with sorted keys and
// the MD5 of the raw data, D with sorted keys, A with the item count, s with
// the string as "b:" hex bytes or "u:" hex of its UTF-8 text, n with the
// number, N name, I reference, B boolean, 0 null.
inline const char* const kSummarizer = R"PY(
import sys, json, base64, hashlib, re
data = json.load(sys.stdin)
objs = data["qpdf"][1]
def summary(v):
    if isinstance(v, dict):
        return "D " + ",".join(sorted(v.keys()))
    if isinstance(v, list):
        return "A %d" % len(v)
    if isinstance(v, bool):
        return "B"
    if v is None:
        return "0"
    if isinstance(v, (int, float)):
        return "n %.4f" % v
    if re.match(r"^\d+ \d+ R$", v):
        return "I"
    if v.startswith("/") or v.startswith("n:"):
        return "N"
    if v.startswith("b:"):
        return "s b:" + v[2:].lower()
    if v.startswith("u:"):
        return "s u:" + v[2:].encode("utf-8").hex()
    return "?"
for key, val in objs.items():
    m = re.match(r"^obj:(\d+) (\d+) R$", key)
    if not m:
        continue
    if "stream" in val:
        st = val["stream"]
        raw = base64.b64decode(st.get("data", "") or "")
        line = "S " + ",".join(sorted(st["dict"].keys())) + " " + hashlib.md5(raw).hexdigest()
    else:
        line = summary(val.get("value"))
    print(m.group(1), m.group(2), line)
)PY";

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// qpdf leaves a stream's Length out of its view, and every entry whose value
// is null: a direct null or a reference to an object it does not have.
inline std::string Keys(TPDFDictionary* dict, bool stream, const QpdfView& view) {
  std::vector<std::string> keys;
  for (const TPDFDictionaryEntry& e : dict->Entries()) {
    if (stream && e.Key->Value() == "Length") continue;
    if (!e.Value || e.Value->KindTag() == '0') continue;
    if (e.Value->KindTag() == 'I') {
      auto* ref = static_cast<TPDFIndRef*>(e.Value);
      auto it = view.objects.find({ref->RefObjectNumber(), ref->RefGeneration()});
      if (it == view.objects.end() || it->second == "0") continue;
    }
    keys.push_back("/" + e.Key->Value());
  }
  std::sort(keys.begin(), keys.end());
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i) text += (i ? "," : "") + keys[i];
  return text;
}

}  // namespace detail

inline QpdfView ReadQpdfView(const std::filesystem::path& pdf, const std::string& password) {
  QpdfView view;
  std::vector<std::string> argv = {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                                   "--decode-level=none"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(pdf.string());
  const testsupport::OracleResult json = testsupport::RunOracle(argv, {}, 120);
  if (json.timedOut || (json.exitCode != 0 && json.exitCode != 3) || json.out.empty()) return view;
  view.warnings = json.exitCode == 3;
  const testsupport::OracleResult lines = testsupport::RunOracle({testsupport::kPython, "-c", detail::kSummarizer}, json.out, 120);
  if (lines.exitCode != 0) return view;
  std::istringstream in(lines.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int number = 0, generation = 0;
    fields >> number >> generation;
    std::string rest;
    std::getline(fields, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    view.objects[{number, generation}] = rest;
  }
  view.ok = true;
  return view;
}

inline std::string Summarize(TPDFDocument& doc, int number, const QpdfView& view) {
  TPDFObject* obj = doc.LookupIndirectObject(number);
  if (!obj) return "<missing>";
  switch (obj->KindTag()) {
    case 'S': {
      auto* stream = static_cast<TPDFStream*>(obj);
      TMD5Digest digest;
      MD5OfString(stream->Data(), digest);
      return "S " + detail::Keys(stream->Dictionary(), true, view) + " " + MD5DigestToHex(digest);
    }
    case 'D':
      return "D " + detail::Keys(static_cast<TPDFDictionary*>(obj), false, view);
    case 'A':
      return "A " + std::to_string(static_cast<TPDFArray*>(obj)->Count());
    case 'B':
      return "B";
    case '0':
      return "0";
    case 'n': {
      char text[64];
      std::snprintf(text, sizeof text, "n %.4f", static_cast<TPDFNumeric*>(obj)->Value());
      return text;
    }
    case 'I':
      return "I";
    case 'N':
      return "N";
    case 's': {
      auto* s = static_cast<TPDFString*>(obj);
      // Both forms; the comparison takes whichever qpdf chose.
      return "s b:" + detail::Hex(s->Value()) + "|s u:" + detail::Hex(WideToUTF8(s->TextValue()));
    }
  }
  return "?";
}

inline ViewComparison CompareWithQpdf(TPDFDocument& doc, const QpdfView& view) {
  ViewComparison result;
  // Loading selects page 1, which gives the page a content stream for new
  // content: the page and an indirect contents array differ from the file
  // by design.
  int selectedPage = -1, contentsArray = -1;
  if (doc.PageTree && doc.PageTree->SelectedPage()) {
    TPDFDictionary* page = doc.PageTree->SelectedPage();
    if (page->IsIndirect()) selectedPage = page->ObjectNumber();
    TPDFObject* contents = page->FindValue("Contents", false);
    if (contents && contents->KindTag() == 'I') contentsArray = static_cast<TPDFIndRef*>(contents)->RefObjectNumber();
  }
  for (const auto& [key, theirs] : view.objects) {
    if (key.first == selectedPage || key.first == contentsArray) continue;
    // Objects qpdf holds as null are absent or free there; the document may
    // still find an older entry of the number, as it is meant to.
    if (theirs == "0") continue;
    // The document looks objects up by number alone: an entry of another
    // generation is not the object qpdf shows.
    TPDFIndObj* entry = doc.FindIndObj(key.first);
    if (entry && entry->Generation != key.second) continue;
    // The linearization dictionary is emptied on loading.
    if (doc.Linearized && theirs.find("/Linearized") != std::string::npos) continue;
    ++result.objects;
    const std::string ours = Summarize(doc, key.first, view);
    bool same = ours == theirs;
    if (!same && ours.rfind("s b:", 0) == 0) {
      const size_t bar = ours.find('|');
      same = ours.substr(0, bar) == theirs || ours.substr(bar + 1) == theirs;
    }
    if (!same && ours.rfind("n ", 0) == 0 && theirs.rfind("n ", 0) == 0)
      same = std::fabs(std::stod(ours.substr(2)) - std::stod(theirs.substr(2))) < 1e-3;
    if (!same) {
      if (++result.differing <= 3)
        result.firstDifferences += "  " + std::to_string(key.first) + " " + std::to_string(key.second) +
                                   ": ours " + ours.substr(0, 120) + " / qpdf " + theirs.substr(0, 120) + "\n";
    }
  }
  return result;
}

}  // namespace doctest
