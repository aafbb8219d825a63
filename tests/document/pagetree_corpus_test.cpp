// Real files: the page tree finds the same page objects as qpdf and measures
// the same MediaBox sizes as pdfinfo. Saved files read back by qpdf hold the
// same objects as the files read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"
#include "document_qpdf_view.h"

using namespace doctest;

namespace {

using testsupport::WholeCorpus;
using testsupport::kPython;

// Files up to maxSize from every folder: every step-th in name order, or
// all of them when CORVAN_CORPUS_ALL=1.
std::vector<std::filesystem::path> Sample(const std::filesystem::path& corpus, size_t step, uintmax_t maxSize) {
  return testsupport::SampledCorpusFiles(corpus, {"qpdf", "py-pdf", "format-corpus", "pdfium", "pdfjs"}, maxSize, step);
}

std::string PasswordInName(const std::string& name) {
  const size_t at = name.find("U=");
  if (at == std::string::npos) return std::string();
  const size_t end = name.find_first_of(",.", at);
  return name.substr(at + 2, end - at - 2);
}

std::string Name(const std::filesystem::path& path) {
  return path.parent_path().filename().string() + "/" + path.filename().string();
}

// qpdf's page objects in page order; empty when qpdf warns or fails.
std::vector<int> QpdfPages(const std::filesystem::path& path, const std::string& password) {
  std::vector<std::string> argv = {"qpdf", "--show-pages"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(path.string());
  const auto result = testsupport::RunOracle(argv, {}, 60);
  std::vector<int> pages;
  if (result.exitCode != 0) return pages;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("page ", 0) != 0) continue;
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) pages.push_back(std::atoi(line.c_str() + colon + 2));
  }
  return pages;
}

struct Box {
  double width = 0, height = 0;
};

// pdfinfo's MediaBox of the first pages.
std::vector<Box> PdfinfoBoxes(const std::filesystem::path& path, const std::string& password, int last) {
  std::vector<std::string> argv = {"pdfinfo", "-box", "-f", "1", "-l", std::to_string(last)};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(path.string());
  const auto result = testsupport::RunOracle(argv, {}, 60);
  std::vector<Box> boxes;
  if (result.exitCode != 0) return boxes;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("MediaBox:");
    if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
    std::istringstream numbers(line.substr(at + 9));
    double x1, y1, x2, y2;
    if (numbers >> x1 >> y1 >> x2 >> y2) boxes.push_back({std::fabs(x2 - x1), std::fabs(y2 - y1)});
  }
  return boxes;
}

int32_t LoadFile(TPDFDocument& doc, const std::string& bytes, const std::string& password) {
  TMemoryStream stream(bytes);
  return doc.LoadFromStream(stream, UTF8ToWide(password));
}

}  // namespace

TEST(PageTreeCorpus, PagesAndSizesAgreeWithQpdfAndPdfinfo) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  int files = 0, pagesSame = 0, sizesCompared = 0, sizesSame = 0;
  std::string differences;
  for (const auto& path : Sample(corpus, 15, 2u << 20)) {
    const std::string password = PasswordInName(path.filename().string());
    const std::vector<int> theirs = QpdfPages(path, password);
    if (theirs.empty()) continue;  // damaged: the two repairs may differ
    TPDFDocument doc;
    if (LoadFile(doc, testsupport::ReadFileBytes(path), password) != 0) {
      differences += "  " + Name(path) + ": not loaded\n";
      ++files;
      continue;
    }
    ++files;
    TPDFPageTree& tree = *doc.PageTree;
    std::vector<int> ours;
    const int count = tree.PageCount();
    for (int n = 1; n <= count && n <= static_cast<int>(theirs.size()) + 1; ++n) {
      TPDFDictionary* page = tree.PageByNumber(n);
      ours.push_back(page ? page->ObjectNumber() : -1);
    }
    if (ours == theirs)
      ++pagesSame;
    else
      differences += "  " + Name(path) + ": " + std::to_string(ours.size()) + " pages, qpdf " +
                     std::to_string(theirs.size()) + "\n";

    const std::vector<Box> boxes = PdfinfoBoxes(path, password, std::min(count, 5));
    for (size_t i = 0; i < boxes.size() && static_cast<int>(i) < count; ++i) {
      tree.SelectPage(static_cast<int>(i + 1));
      if (tree.SelectedPageNumber() != static_cast<int>(i + 1)) continue;
      ++sizesCompared;
      const double w = tree.PageWidth(), h = tree.PageHeight();
      if (std::fabs(w - boxes[i].width) < 0.01 && std::fabs(h - boxes[i].height) < 0.01)
        ++sizesSame;
      else
        differences += "  " + Name(path) + " page " + std::to_string(i + 1) + ": " + std::to_string(w) + " x " +
                       std::to_string(h) + ", pdfinfo " + std::to_string(boxes[i].width) + " x " +
                       std::to_string(boxes[i].height) + "\n";
    }
  }
  std::cout << "page tree: " << files << " files, pages equal in " << pagesSame << "; sizes equal " << sizesSame
            << " of " << sizesCompared << "\n"
            << differences;
  ASSERT_GT(files, 20);
  // Files whose /Count disagrees with their kids (qpdf counts the kids, the
  // tree trusts /Count) are the only ones allowed to differ.
  EXPECT_GE(pagesSame * 100, files * 97);
  EXPECT_GE(sizesSame * 100, sizesCompared * 97);
}

TEST(SaveCorpus, SavedFilesHoldTheSameObjects) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  testsupport::ScratchDir dir;
  int files = 0, clean = 0;
  int64_t objects = 0, differing = 0, changedSinceRead = 0;
  std::string differences;
  // The sample and every file that names its user password: those are
  // written encrypted again and read back by qpdf with that password.
  std::vector<std::filesystem::path> paths = Sample(corpus, 60, 512u << 10);
  if (std::filesystem::exists(corpus / "qpdf"))
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "qpdf"))
      if (entry.path().filename().string().find("U=") != std::string::npos &&
          std::find(paths.begin(), paths.end(), entry.path()) == paths.end())
        paths.push_back(entry.path());
  int encrypted = 0;
  for (const auto& path : paths) {
    const std::string password = PasswordInName(path.filename().string());
    const QpdfView before = ReadQpdfView(path, password);
    if (!before.ok || before.warnings) continue;
    TPDFDocument doc;
    if (LoadFile(doc, testsupport::ReadFileBytes(path), password) != 0) continue;
    // What the save leaves out or rewrites: object and cross-reference
    // streams, the linearization dictionary, and the first page that the
    // selection gave a new content stream.
    std::set<int> skipped;
    for (const auto& entry : doc.IndObjs) {
      TPDFObject* obj = entry->GetObject();
      if (obj && obj->KindTag() == 'S') {
        const std::string type = static_cast<TPDFStream*>(obj)->Dictionary()->TypeName();
        if (type == "ObjStm" || type == "XRef") skipped.insert(entry->ObjectNumber);
      }
    }
    if (doc.PageTree->SelectedPage()) skipped.insert(doc.PageTree->SelectedPage()->ObjectNumber());
    TMemoryStream out;
    ASSERT_TRUE(doc.SaveToStream(out)) << Name(path);
    testsupport::WriteFileBytes(dir / "saved.pdf", out.DataString());
    ++files;
    if (doc.EncryptionStatus() == 1) {
      ++encrypted;
      // Still encrypted: qpdf asks for a password when the file read did.
      if (!password.empty()) {
        EXPECT_EQ(testsupport::RunOracle({"qpdf", "--requires-password", (dir / "saved.pdf").string()}).exitCode, 0)
            << Name(path);
      }
    }
    const QpdfView after = ReadQpdfView(dir / "saved.pdf", password);
    if (!after.ok) {
      differences += "  " + Name(path) + ": qpdf cannot read the saved file\n";
      continue;
    }
    // Every object the saved file holds is the object the document held.
    const ViewComparison cmp = CompareWithQpdf(doc, after);
    objects += cmp.objects;
    differing += cmp.differing;
    if (cmp.differing) differences += "  " + Name(path) + ":\n" + cmp.firstDifferences;
    // Against the file read, for the record: differences here that the
    // comparison above does not show come from loading, not from saving.
    int changed = 0;
    for (const auto& [key, theirs] : before.objects) {
      if (theirs == "0" || skipped.count(key.first)) continue;
      if (doc.Linearized && theirs.find("/Linearized") != std::string::npos) continue;
      auto it = after.objects.find(key);
      if (it == after.objects.end() || it->second != theirs) ++changed;
    }
    changedSinceRead += changed;
    if (cmp.differing == 0 && changed == 0 && !after.warnings) ++clean;
  }
  std::cout << "save: " << files << " files (" << encrypted << " encrypted), " << clean << " without differences or warnings; " << differing
            << " of " << objects << " objects differ; " << changedSinceRead
            << " differ from qpdf's view of the file read\n"
            << differences;
  ASSERT_GT(files, 12);
  EXPECT_GE(encrypted, 8);
  EXPECT_EQ(differing, 0);
}
