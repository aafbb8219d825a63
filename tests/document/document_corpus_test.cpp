// Every object of real files, loaded and decrypted by the document, must
// equal what qpdf reads from the same file; damaged files are repaired.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"
#include "document_qpdf_view.h"

using namespace doctest;

namespace {

using testsupport::kPython;

// The files of the comparison: the qpdf folder's files on cross-reference
// forms, object streams, streams, damage, linearization and encryption,
// and every fifth file of the other folders, all up to 1 MB, in name order.
std::vector<std::filesystem::path> ComparedFiles(const std::filesystem::path& corpus) {
  static const char* const kTopics[] = {"bad",    "xref",  "obj",    "stream", "lin",     "enc",
                                        "incremental", "damaged", "fuzz", "append", "newline", "good"};
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"qpdf", "py-pdf", "format-corpus", "pdfium", "pdfjs"}) {
    std::vector<std::filesystem::path> all;
    if (!std::filesystem::exists(corpus / folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".pdf" && entry.file_size() <= (1u << 20)) all.push_back(entry.path());
    std::sort(all.begin(), all.end());
    const bool qpdf = std::string(folder) == "qpdf";
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string name = all[i].filename().string();
      const bool topical = std::any_of(std::begin(kTopics), std::end(kTopics),
                                       [&](const char* t) { return name.find(t) != std::string::npos; });
      if (qpdf ? topical : i % 5 == 0) files.push_back(all[i]);
    }
  }
  return files;
}

// The user password written into a file's name as "U=..."; empty when none.
std::string PasswordInName(const std::string& name) {
  const size_t at = name.find("U=");
  if (at == std::string::npos) return std::string();
  const size_t end = name.find_first_of(",.", at);
  return name.substr(at + 2, end - at - 2);
}

int32_t LoadFile(TPDFDocument& doc, const std::filesystem::path& path, const std::string& password) {
  TMemoryStream stream(testsupport::ReadFileBytes(path));
  return doc.LoadFromStream(stream, UTF8ToWide(password));
}

struct Outcome {
  std::string name;
  bool damaged = false;  // qpdf read it with warnings
  int32_t result = 2;
  ViewComparison cmp;
};

std::vector<Outcome> CompareAll(const std::filesystem::path& corpus) {
  std::vector<Outcome> outcomes;
  for (const auto& path : ComparedFiles(corpus)) {
    Outcome o;
    o.name = path.parent_path().filename().string() + "/" + path.filename().string();
    const std::string password = PasswordInName(path.filename().string());
    const QpdfView view = ReadQpdfView(path, password);
    if (!view.ok) continue;  // qpdf cannot read it either
    o.damaged = view.warnings;
    TPDFDocument doc;
    o.result = LoadFile(doc, path, password);
    if (o.result == 0) o.cmp = CompareWithQpdf(doc, view);
    outcomes.push_back(o);
  }
  return outcomes;
}


// Files qpdf reads as intact that the document, by design, does not read
// the same way: the name's end and why.
const char* const kKnownDifferences[][2] = {
    // Cross-reference streams whose own offset is wrong: the reader uses
    // them, but as objects they are not found within six bytes.
    {"qpdf__good17.pdf", "xref stream offset"},
    {"qpdf__good18.pdf", "xref stream offset"},
    {"qpdf__hybrid-xref.pdf", "xref stream offset"},
    // An object stream whose header names another object at the entry's
    // index, and one whose objects overlap: the header decides.
    {"qpdf__override-compressed-object.pdf", "object stream index"},
    {"qpdf__no-space-compressed-object.pdf", "object stream bounds"},
    // The cross-reference reader takes the table with prose after its
    // entries as intact but with only two entries: no catalog.
    {"qpdf__bad-xref.pdf", "table read in part"},
    // A catalog in an object stream that contains itself; no pages root.
    {"qpdf__object-stream-self-ref.pdf", "catalog in its own stream"},
    {"circular_viewer_ref.pdf", "no pages root"},
    {"bug_1043510.pdf", "no pages root"},
    {"bug1865341.pdf", "no pages root"},
    {"bug1871353.pdf", "no pages root"},
    // Crypt filters other than StdCF (encrypted attachments, a metadata
    // filter) and a broken key length are not the standard handler's.
    {"encrypted-attachments.pdf", "crypt filter"},
    {"metadata-crypt-filter.pdf", "crypt filter"},
    {"bad-encryption-length.pdf", "key length"},
    // The cross-reference reader refuses the update's stream section; the
    // rebuilt table holds both versions of object 4 and the index gives
    // the first.
    {"bug_1484283.pdf", "rebuilt update"},
};

bool KnownDifference(const std::string& name) {
  for (const auto& known : kKnownDifferences)
    if (name.size() >= std::strlen(known[0]) && name.compare(name.size() - std::strlen(known[0]), std::string::npos, known[0]) == 0)
      return true;
  return false;
}

}  // namespace

TEST(DocumentCorpus, ObjectsEqualQpdfsViewAndDamagedFilesAreRepaired) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  const std::vector<Outcome> outcomes = CompareAll(corpus);
  int clean = 0, damaged = 0, damagedLoaded = 0;
  int64_t damagedObjects = 0, damagedSame = 0;
  for (const Outcome& o : outcomes) {
    if (o.damaged) {
      // qpdf repaired these too; the heuristics for stream ends and lost
      // entries differ between the two, so the repair is judged as a whole.
      ++damaged;
      if (o.result == 0) ++damagedLoaded;
      damagedObjects += o.cmp.objects;
      damagedSame += o.cmp.objects - o.cmp.differing;
      continue;
    }
    ++clean;
    if (KnownDifference(o.name)) continue;
    SCOPED_TRACE(o.name);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.cmp.differing, 0) << o.cmp.firstDifferences;
  }
  std::cout << outcomes.size() << " files: " << clean << " intact, " << damaged << " damaged, " << damagedLoaded
            << " of them loaded, " << damagedSame << " of " << damagedObjects << " of their objects as qpdf reads them\n";
  EXPECT_GE(clean, 200);
  EXPECT_GE(damaged, 40);
  EXPECT_GE(damagedLoaded * 10, damaged * 8);
  EXPECT_GE(damagedSame * 100, damagedObjects * 95);
}

namespace {

// The owner password written into a file's name as "O=..."; empty when none.
std::string OwnerPasswordInName(const std::string& name) {
  const size_t at = name.find("O=");
  if (at == std::string::npos) return std::string();
  const size_t end = name.find_first_of(",.", at);
  return name.substr(at + 2, end - at - 2);
}

}  // namespace

TEST(DocumentCorpus, EncryptedFilesOpenWithTheirPasswordsAndDecryptAsQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM(kPython);
  // (file, password, whether it is the owner password)
  std::vector<std::tuple<std::filesystem::path, std::string, bool>> tries;
  for (const auto& entry : std::filesystem::directory_iterator(corpus / "qpdf")) {
    const std::string name = entry.path().filename().string();
    if (name.find("enc-R") == std::string::npos && name.find("enc-XI-R") == std::string::npos) continue;
    tries.emplace_back(entry.path(), PasswordInName(name), false);
    if (!OwnerPasswordInName(name).empty()) tries.emplace_back(entry.path(), OwnerPasswordInName(name), true);
  }
  {
    // The user passwords of the pdf.js files.
    std::istringstream list(testsupport::ReadFileBytes(corpus / "passwords.tsv"));
    std::string line;
    std::getline(list, line);
    while (std::getline(list, line)) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) tries.emplace_back(corpus / line.substr(0, tab), line.substr(tab + 1), false);
    }
  }
  std::sort(tries.begin(), tries.end());
  ASSERT_GE(tries.size(), 15u);
  // Encrypted attachments only (Identity for strings and streams), strings
  // left plain (StrF Identity) and revision 6 passwords in need of
  // normalisation all open as qpdf opens them.
  const std::set<std::string> unreadable;
  int opened = 0;
  for (const auto& [path, password, owner] : tries) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name + " with \"" + password + "\"");
    const QpdfView view = ReadQpdfView(path, password);
    if (!view.ok) continue;
    TPDFDocument doc;
    const int32_t result = LoadFile(doc, path, password);
    if (unreadable.count(name)) {
      EXPECT_EQ(result, 1);
      continue;
    }
    EXPECT_EQ(result, 0);
    if (result != 0) continue;
    ++opened;
    EXPECT_EQ(owner ? doc.OwnerAccepted : doc.UserAccepted, true);
    const ViewComparison cmp = CompareWithQpdf(doc, view);
    // A damaged file may hold two versions of an object, of which qpdf and
    // the rebuilt index choose differently.
    if (!view.warnings) {
      EXPECT_EQ(cmp.differing, 0) << cmp.firstDifferences;
    }
    EXPECT_GT(cmp.objects, 0);
    // A wrong password opens nothing, as qpdf; but a file that asks for its
    // password only when an attachment is opened (/AuthEvent /EFOpen) opens
    // without one, as pdftotext opens it.
    const bool opensWithoutPassword =
        testsupport::ReadFileBytes(path).find("/EFOpen") != std::string::npos &&
        testsupport::RunOracle({"pdftotext", path.string(), "-"}).exitCode == 0;
    TPDFDocument wrong;
    EXPECT_EQ(LoadFile(wrong, path, password + "-wrong"), opensWithoutPassword ? 0 : 1);
  }
  EXPECT_GE(opened, 15);
}

// The corpus files whose default layer configuration has usage entries (AS):
// each layer's state for viewing is the one mutool lists for the file.
TEST(DocumentCorpus, LayersWithUsageEntriesAreShownAsMutoolShowsThem) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("mutool");
  for (const char* name : {"py-pdf/018-base64-image__base64image.pdf", "pdfjs/issue15262.pdf", "pdfjs/issue1453.pdf",
                           "pdfjs/issue18694.pdf"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = corpus / name;
    ASSERT_TRUE(std::filesystem::exists(file));
    // "layer 1 (on): Background", one line a layer.
    const auto listed = testsupport::RunOracle({"mutool", "draw", "-Y", "-o", "/dev/null", file.string(), "1"}, {}, 60);
    std::vector<int> expected;
    std::istringstream lines(listed.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("layer ", 0) == 0) expected.push_back(line.find("(on)") != std::string::npos ? 1 : 0);
    ASSERT_FALSE(expected.empty()) << listed.err;
    TPDFDocument doc;
    TMemoryStream stream(testsupport::ReadFileBytes(file));
    ASSERT_EQ(doc.LoadFromStream(stream, u""), 0);
    TOPLOCGStateList view;
    doc.GetViewOCGStates(view);
    std::vector<int> got;
    for (const TOPLOCGState& state : view.Items) got.push_back(state.Visible);
    EXPECT_EQ(got, expected);
  }
}
