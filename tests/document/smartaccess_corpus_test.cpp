// The fast reader on real files that qpdf reads without complaint: every
// object qpdf lists must come out of the reader with the same kind and the
// same dictionary keys, and the raw data of streams must equal qpdf's.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryXRef.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Turns qpdf's JSON into one line per object: number, kind, sorted keys.
// Turns qpdf's JSON into one line per object: number, generation, kind,
// sorted keys. Object streams are compared without their filters, which the
// reader removes when it decodes them.
const char* const kSummary = R"(
import json, sys
doc = json.load(sys.stdin)
for key, value in doc["qpdf"][1].items():
    if not key.startswith("obj:"):
        continue
    number, generation = key[4:].split()[:2]
    if "stream" in value:
        d = value["stream"]["dict"]
        keys = sorted(d.keys())
        if d.get("/Type") == "/ObjStm":
            keys = [k for k in keys if k not in ("/Filter", "/DecodeParms")]
        kind = "stream"
    else:
        v = value.get("value")
        if isinstance(v, dict):
            kind, keys = "dict", sorted(v.keys())
        elif isinstance(v, list):
            kind, keys = "array", []
        elif v is None:
            kind, keys = "null", []
        else:
            kind, keys = "other", []
    print(number, generation, kind, ",".join(keys))
)";

// The same line for our object. Keys whose value is null, or refers to
// nothing, are left out, as qpdf leaves them out.
std::string Summary(TSmartPDFReader& reader, TPDFObject* obj) {
  std::string kind = "other";
  TPDFDictionary* dictionary = dynamic_cast<TPDFDictionary*>(obj);
  bool objectStream = false;
  if (auto* stream = dynamic_cast<TPDFStream*>(obj)) {
    kind = "stream";
    dictionary = stream->Dictionary();
    objectStream = dictionary && dictionary->TypeName() == "ObjStm";
  } else if (dictionary) {
    kind = "dict";
  } else if (dynamic_cast<TPDFArray*>(obj)) {
    kind = "array";
  } else if (!obj || dynamic_cast<TPDFNull*>(obj)) {
    kind = "null";
  }
  std::vector<std::string> keys;
  if (dictionary)
    for (const auto& entry : dictionary->Entries()) {
      TPDFObject* value = entry.Value;
      if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) value = reader.GetObject(ref->RefObjectNumber());
      if (!value || dynamic_cast<TPDFNull*>(value)) continue;
      if (objectStream && (entry.Key->Value() == "Filter" || entry.Key->Value() == "DecodeParms")) continue;
      keys.push_back("/" + entry.Key->Value());
    }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::string joined;
  for (const auto& k : keys) joined += (joined.empty() ? "" : ",") + k;
  return kind + " " + joined;
}

TEST(SmartPDFReaderCorpus, ObjectsAgreeWithQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"py-pdf", "qpdf", "format-corpus", "pdfium", "pdfjs"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  int compared = 0, objects = 0, streams = 0;
  for (size_t i = 0; i < files.size() && compared < 80; i += 7) {
    const auto& file = files[i];
    const auto check = testsupport::RunOracle({"qpdf", "--check", file.string()}, {}, 30);
    if (check.exitCode != 0 || !check.err.empty()) continue;
    const auto json = testsupport::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", file.string()}, {}, 60);
    if (json.exitCode != 0) continue;
    const auto summary = testsupport::RunOracle({kPython, "-c", kSummary}, json.out, 60);
    ASSERT_EQ(summary.exitCode, 0) << summary.err;

    const std::string bytes = testsupport::ReadFileBytes(file);
    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    // The fast reader does not repair: it refuses exactly the files whose
    // cross-reference chain does not read to its end (qpdf reads some of
    // them without a word).
    if (reader.OpenError != 0) {
      TMemoryStream again(bytes);
      TPDFXRefReader xref(&again);
      EXPECT_FALSE(xref.ReadSectionAt(xref.FindStartXRef())) << file.filename();
      continue;
    }
    if (reader.Encrypted) continue;
    SCOPED_TRACE(file.filename().string());
    ++compared;
    std::istringstream lines(summary.out);
    int streamsHere = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int32_t number = 0, generation = 0;
      fields >> number >> generation;
      std::string expected;
      std::getline(fields >> std::ws, expected);
      if (expected.find(' ') == std::string::npos) expected += " ";
      // The reader knows one object per number, that of its newest entry.
      if (number <= 0 || number > reader.HighestObjectNumber()) continue;
      const TSmartPDFXRefEntry& entry = reader.Entries[static_cast<size_t>(number)];
      if (generation != (entry.Kind == 'c' ? 0 : entry.Generation)) continue;
      TPDFObject* obj = reader.GetObject(number);
      EXPECT_EQ(Summary(reader, obj), expected) << "object " << number;
      ++objects;
      // The raw data of a few streams per file.
      auto* s = dynamic_cast<TPDFStream*>(obj);
      if (s && s->Dictionary()->TypeName() != "ObjStm" && streamsHere < 3) {
        ++streamsHere;
        ++streams;
        const auto raw = testsupport::RunOracle({"qpdf",
                                                 "--show-object=" + std::to_string(number) + "," +
                                                     std::to_string(generation),
                                                 "--raw-stream-data", file.string()},
                                                {}, 30);
        EXPECT_EQ(s->Data(), raw.out) << "stream " << number;
      }
    }
  }
  std::cout << "compared " << compared << " files, " << objects << " objects, " << streams << " streams\n";
  EXPECT_GE(compared, 40);
}

}  // namespace
