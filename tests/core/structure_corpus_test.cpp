// Real objects: every object of real files, as qpdf writes them out, read by
// our parser must have the structure qpdf reports for it; writing and
// reading again keeps that structure, and a second writing is byte for byte
// the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Prints, for each object of a QDF file, its number, its file offset (from
// the cross-reference table) and a plain description of qpdf's JSON view of
// it. Strings and names qpdf shows only as decoded non-ASCII text are
// described as "?" (any value).
const char* const DescribeScript = R"PY(
import json, re, sys
qdf, js = sys.argv[1], sys.argv[2]
data = open(qdf, 'rb').read()
sx = data.rindex(b'startxref')
lines = data[int(data[sx + 9:].split()[0]):].split(b'\n')
offsets, i = {}, 1
while True:
    head = lines[i].split()
    if len(head) != 2 or not head[0].isdigit():
        break
    start, count = int(head[0]), int(head[1])
    i += 1
    for k in range(count):
        e = lines[i].split()
        i += 1
        if e[2] == b'n':
            offsets[start + k] = int(e[0])

def name(text):
    raw = re.sub(r'#([0-9A-Fa-f]{2})', lambda m: chr(int(m.group(1), 16)), text[1:])
    if any(ord(c) > 127 for c in raw):
        return 'n:?'
    return 'n:' + raw.encode('latin-1').hex()

def desc(v):
    if v is None:
        return 'null'
    if v is True:
        return 'true'
    if v is False:
        return 'false'
    if isinstance(v, (int, float)):
        return '%.10g' % float(v)
    if isinstance(v, list):
        return '[' + ','.join(desc(x) for x in v) + ']'
    if isinstance(v, dict):
        return '{' + ','.join(k + '=' + x for k, x in sorted((name(k), desc(x)) for k, x in v.items())) + '}'
    if v.startswith('u:'):
        t = v[2:]
        return 's:' + t.encode('ascii').hex() if all(ord(c) < 128 for c in t) else 's:?'
    if v.startswith('b:'):
        return 's:' + v[2:].lower()
    if v.startswith('/'):
        return name(v)
    m = re.match(r'^(\d+) (\d+) R$', v)
    if m:
        return 'R:%s,%s' % (m.group(1), m.group(2))
    return '?'

objects = json.load(open(js))['qpdf'][1]
for key, v in objects.items():
    m = re.match(r'obj:(\d+) (\d+) R', key)
    if not m or int(m.group(1)) not in offsets:
        continue
    value = v['stream']['dict'] if 'stream' in v else v.get('value')
    print(m.group(1), offsets[int(m.group(1))], desc(value))
)PY";

// Lowercase digits, matching Python's bytes.hex() in the script, so both sides print identical
// hex.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Renders a parsed object in the same notation the script's desc prints for qpdf's JSON, so the
// two can be compared as strings.
std::string Describe(const TPDFObject* obj) {
  // "nil" never appears in the script's output, so an object that failed to parse always
  // mismatches.
  if (!obj) return "nil";
  switch (obj->KindTag()) {
    case '0': return "null";
    case 'B': return static_cast<const TPDFBoolean*>(obj)->Value() ? "true" : "false";
    case 'n': {
      char buffer[40];
      // The same "%.10g" as the script, so 1 and 1.0 both give "1" and 0.5 gives "0.5".
      std::snprintf(buffer, sizeof buffer, "%.10g", static_cast<const TPDFNumeric*>(obj)->Value());
      return buffer;
    }
    case 's': {
      std::string bytes = static_cast<const TPDFString*>(obj)->Value();
      // A UTF-16BE string with the FE FF mark is reduced to its low bytes when every unit is 00
      // followed by a value up to 127: FE FF 00 48 00 69 becomes "s:4869". Otherwise it is "s:?",
      // as in the script's "u:" branch. The even size keeps bytes[i + 1] in range.
      if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        std::string ascii;
        for (size_t i = 2; i < bytes.size(); i += 2) {
          if (bytes[i] != 0 || static_cast<unsigned char>(bytes[i + 1]) > 127) return "s:?";
          ascii += bytes[i + 1];
        }
        bytes = ascii;
      }
      return "s:" + Hex(bytes);
    }
    // Hex of the name's stored bytes; the script first undoes #xx escapes, so both sides compare
    // the unescaped bytes.
    case 'N': return "n:" + Hex(static_cast<const TPDFName*>(obj)->Value());
    case 'I': {
      const auto* r = static_cast<const TPDFIndRef*>(obj);
      return "R:" + std::to_string(r->RefObjectNumber()) + "," + std::to_string(r->RefGeneration());
    }
    case 'A': {
      const auto* a = static_cast<const TPDFArray*>(obj);
      std::string out = "[";
      // Items joined by commas with no spaces, as the script joins them.
      for (int32_t i = 0; i < a->Count(); ++i) out += (i ? "," : "") + Describe(a->ItemAt(i));
      return out + "]";
    }
    case 'D': {
      const auto* d = static_cast<const TPDFDictionary*>(obj);
      // Keys are sorted by their description ("n:" plus hex), the same order the script's sorted()
      // of (name(k), desc) pairs gives.
      std::map<std::string, std::string> sorted;
      for (int32_t i = 0; i < d->Count(); ++i)
        if (d->EntryAt(i).Value && d->EntryAt(i).Value->KindTag() != '0')  // qpdf drops null entries
          sorted[Describe(d->EntryAt(i).Key)] = Describe(d->EntryAt(i).Value);
      std::string out = "{";
      for (const auto& [key, value] : sorted) out += (out.size() > 1 ? "," : "") + key + "=" + value;
      return out + "}";
    }
    // Any other kind tag prints "?", which matches only a "?" from the script.
    default: return "?";
  }
}

// Equal, where "s:?" or "n:?" on either side stands for any string or name.
bool Matches(const std::string& expected, const std::string& actual) {
  // Both strings are walked in step. Where either side has a wildcard and both show the same kind
  // letter, the "s:" or "n:" prefix is skipped on both sides, then the "?" on the wildcard side
  // and the hex run on the other. For example, "s:?" against "s:4869" consumes all of both.
  size_t i = 0, j = 0;
  auto skipHex = [](const std::string& s, size_t& k) {
    while (k < s.size() && std::isxdigit(static_cast<unsigned char>(s[k]))) ++k;
  };
  while (i < expected.size() && j < actual.size()) {
    const bool wildExpected = expected.compare(i, 3, "s:?") == 0 || expected.compare(i, 3, "n:?") == 0;
    const bool wildActual = actual.compare(j, 3, "s:?") == 0 || actual.compare(j, 3, "n:?") == 0;
    // The equal first characters keep a string wildcard from matching a name, and the reverse.
    if ((wildExpected || wildActual) && expected[i] == actual[j]) {
      i += 2;
      j += 2;
      if (wildExpected) ++i; else skipHex(expected, i);
      if (wildActual) ++j; else skipHex(actual, j);
      continue;
    }
    if (expected[i] != actual[j]) return false;
    ++i;
    ++j;
  }
  // Both strings must be used up, so one description being a prefix of the other is a mismatch.
  return i == expected.size() && j == actual.size();
}

}  // namespace

// Each file is rewritten by qpdf in QDF form and described object by object by the script. Every
// object is parsed from the QDF text at its cross-reference offset and compared with that
// description, then written, parsed again and written a second time.
TEST(StructureCorpus, ObjectsOfRealFilesReadAsQpdfReadsThemAndWriteStably) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus / "py-pdf"))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  for (const char* name : {"qpdf/inline-images.pdf", "qpdf/minimal.pdf", "qpdf/name-pound-images.pdf",
                           "qpdf/unicode-string.pdf", "qpdf/many-nulls.pdf"})
    if (std::filesystem::exists(corpus / name)) files.push_back(corpus / name);
  std::sort(files.begin(), files.end());
  // Fails outright when the corpus yields too few files for the thresholds at the end to mean
  // anything.
  ASSERT_GT(files.size(), 10u);

  testsupport::ScratchDir scratch;
  int filesCompared = 0, objectsCompared = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto qdf = scratch / "out.pdf";
    const auto json = scratch / "out.json";
    // Object streams are disabled so that every object has its own entry in the plain
    // cross-reference table the script reads offsets from; decode level none leaves stream data as
    // stored.
    const auto made = testsupport::RunOracle(
        {"qpdf", "--qdf", "--object-streams=disable", "--decode-level=none", file.string(), qdf.string()});
    if (made.exitCode != 0 && made.exitCode != 3) continue;  // encrypted or unreadable: not this test's business
    // Exit code 3 is qpdf's success with warnings, accepted here as in the step before.
    const auto shown = testsupport::RunOracle({"qpdf", "--json=2", "--json-stream-data=none", qdf.string()});
    if (shown.exitCode != 0 && shown.exitCode != 3) continue;
    testsupport::WriteFileBytes(json, shown.out);
    const auto described = testsupport::RunOracle({kPython, "-c", DescribeScript, qdf.string(), json.string()});
    ASSERT_EQ(described.exitCode, 0) << described.err;

    const std::string text = testsupport::ReadFileBytes(qdf);
    TPDFStructure store;
    std::istringstream lines(described.out);
    std::string line;
    int objects = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      int number = 0;
      size_t offset = 0;
      std::string expected;
      // The description holds no spaces (commas join everything), so >> reads it as one field.
      fields >> number >> offset >> expected;
      SCOPED_TRACE("object " + std::to_string(number));
      // Searching for "obj" from the recorded offset steps past the "N G" header; parsing starts
      // after that keyword.
      const size_t body = text.find("obj", offset);
      ASSERT_NE(body, std::string::npos);
      int64_t consumed = 0;
      TPDFObject* obj = store.ParseObject(text, consumed, static_cast<int64_t>(body + 3) + 1);
      const std::string actual = Describe(obj);
      EXPECT_TRUE(Matches(expected, actual)) << "qpdf: " << expected << "\nours: " << actual;

      // A written object must read back to the same description, and writing that reparsed object
      // must reproduce the first text byte for byte.
      std::string once, twice;
      obj->WriteToString(once);
      TPDFObject* again = store.ParseText(once + " ");
      EXPECT_EQ(Describe(again), actual) << once;
      again->WriteToString(twice);
      EXPECT_EQ(twice, once);
      ++objects;
    }
    objectsCompared += objects;
    // A file counts only when at least one of its objects was compared.
    if (objects > 0) ++filesCompared;
  }
  EXPECT_GT(filesCompared, 10);
  EXPECT_GT(objectsCompared, 500);
}
