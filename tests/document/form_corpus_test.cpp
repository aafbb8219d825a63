// The field trees of real forms, read through the fast reader, against the
// fields qpdf lists: every field qpdf names is in our tree with the same
// partial name, parent and kind, and a field whose only kid is its widget
// has that widget.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryForm.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// One line per widget qpdf lists: field, parent (0 for none), annotation,
// kind as our numbering has it (text 1, push button 2, check box 3, radio 4,
// choice 5, signature 6, else 0), then the partial name as UTF-8.
const char* const kFields = R"(
import json, sys
doc = json.load(sys.stdin)
def num(ref):
    return ref.split()[0] if ref else "0"
for f in doc["acroform"]["fields"]:
    t = f["fieldtype"]
    if t == "/Tx": kind = 1
    elif t == "/Ch": kind = 5
    elif t == "/Sig": kind = 6
    elif t == "/Btn": kind = 4 if f["isradiobutton"] else 3 if f["ischeckbox"] else 2
    else: kind = 0
    print(num(f["object"]), num(f["parent"]), num(f["annotation"]["object"]), kind, f["partialname"])
)";

int32_t Number(TPDFObject* obj) {
  auto* ref = dynamic_cast<TPDFIndRef*>(obj);
  return ref ? ref->RefObjectNumber() : 0;
}

TEST(PDFFormCorpus, FieldsAgreeWithQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"py-pdf", "qpdf", "pdfium", "pdfjs", "format-corpus"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  int forms = 0, fields = 0;
  for (const auto& file : files) {
    if (forms >= 25) break;
    const std::string bytes = testsupport::ReadFileBytes(file);
    if (bytes.find("/AcroForm") == std::string::npos && bytes.find("/ObjStm") == std::string::npos) continue;
    // Our reader finds the forms; qpdf is asked about those only.
    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    if (reader.OpenError != 0 || reader.Encrypted) continue;
    TPDFDictionary* root = reader.TrailerDictionary("Root");
    if (!root) continue;
    TPDFObject* acroForm = root->FindValue("AcroForm", false);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(acroForm)) acroForm = reader.GetObject(ref->RefObjectNumber());
    auto* formDictionary = dynamic_cast<TPDFDictionary*>(acroForm);
    if (!formDictionary) continue;

    const auto check = testsupport::RunOracle({"qpdf", "--check", file.string()}, {}, 30);
    if (check.exitCode != 0 || !check.err.empty()) continue;
    const auto json = testsupport::RunOracle({"qpdf", "--json=2", "--json-key=acroform", file.string()}, {}, 60);
    if (json.exitCode != 0) continue;
    const auto listed = testsupport::RunOracle({kPython, "-c", kFields}, json.out, 60);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    if (listed.out.empty()) continue;
    SCOPED_TRACE(file.filename().string());
    ++forms;
    TPDFForm form;
    form.OnFindObject = [&](TPDFIndRef* ref) { return reader.GetObject(ref->RefObjectNumber()); };
    form.Load(formDictionary);
    std::map<int32_t, TPDFField*> byNumber;
    for (auto& field : form.Fields) byNumber.emplace(Number(field->FieldReference), field.get());

    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      int32_t number = 0, parent = 0, annotation = 0, kind = 0;
      in >> number >> parent >> annotation >> kind;
      std::string name;
      std::getline(in, name);
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      ++fields;
      auto it = byNumber.find(number);
      if (it == byNumber.end()) {
        // The kids of check boxes and radio buttons are widgets, not read
        // as fields (qpdf takes a kid that carries field entries as one).
        auto up = byNumber.find(parent);
        ASSERT_NE(up, byNumber.end()) << "field " << number;
        EXPECT_TRUE(up->second->Kind() == 3 || up->second->Kind() == 4) << "field " << number;
        continue;
      }
      TPDFField* field = it->second;
      EXPECT_EQ(Utf16ToUtf8(field->PartialName), name) << "field " << number;
      EXPECT_EQ(field->Parent ? Number(field->Parent->FieldReference) : 0, parent) << "field " << number;
      const int ours = field->Kind();
      // A text or unknown field with kids of its own reports 7.
      EXPECT_TRUE(ours == kind || (ours == 7 && (kind == 1 || kind == 0))) << "field " << number << ": " << ours
                                                                         << " vs " << kind;
      if (annotation == number) {
        EXPECT_TRUE(field->WidgetIsField) << "field " << number;
      } else if (!field->WidgetIsField) {
        EXPECT_EQ(Number(field->WidgetReference), annotation) << "field " << number;
      }
    }
  }
  std::cout << "compared " << forms << " forms, " << fields << " fields\n";
  EXPECT_GE(forms, 5);
}

}  // namespace
