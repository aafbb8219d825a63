// On every real file that qpdf reads without cross-reference trouble, the
// table a consumer builds from our reports (the first entry received wins)
// must equal the table qpdf shows. The files are the whole corpus, thinned
// by CORVAN_CORPUS_STRIDE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryXRef.h"
#include "TestSupport.h"

namespace {

// The table as qpdf keeps it from the same reports, newest first: objects
// are told apart by number and generation (compressed ones have generation
// 0), the first entry of each wins, and a free entry of an object not yet
// kept hides the older entries of its number.
std::set<std::string> OurTable(const std::string& bytes, bool& chainRead) {
  TMemoryStream stream(bytes);
  TPDFXRefReader reader(&stream);
  std::map<std::pair<int32_t, int32_t>, std::string> kept;
  std::set<int32_t> deleted;
  reader.OnEntryRead = [&](int32_t number, int32_t generation, int64_t offset, char kind) {
    if (kind == 'f') {
      if (!kept.count({number, generation})) deleted.insert(number);
      return;
    }
    if (number == 0 || deleted.count(number) || (kind != 'n' && kind != 'c')) return;
    std::ostringstream line;
    if (kind == 'n')
      line << number << "/" << generation << ": uncompressed; offset = " << offset;
    else
      line << number << "/0: compressed; stream = " << offset << ", index = " << generation;
    kept.try_emplace({number, kind == 'n' ? generation : 0}, line.str());
  };
  chainRead = reader.ReadSectionAt(reader.FindStartXRef());
  std::set<std::string> lines;
  for (const auto& entry : kept) lines.insert(entry.second);
  return lines;
}

// The entry lines of qpdf's --show-xref output.
std::set<std::string> ShownTable(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(": uncompressed; offset = ") != std::string::npos ||
        line.find(": compressed; stream = ") != std::string::npos)
      lines.insert(line);
  return lines;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Warnings that mean qpdf itself did not read the cross-reference data as
// written: it repaired, guessed or gave up.
bool XRefTrouble(const std::string& warnings) {
  const std::string text = Lower(warnings);
  for (const char* sign : {"damaged", "reconstruct", "xref", "object has offset", "expected n n obj", "header"})
    if (text.find(sign) != std::string::npos) return true;
  return false;
}

// Files qpdf reads by tolerances of its own, where the reader, by design,
// does not: the name's end and why.
bool ReadByQpdfTolerance(const std::string& name) {
  static const char* const kKnown[][2] = {
      // The offset points into a run of blanks longer than the window in
      // which the reader looks for the section's keyword.
      {"bug1865341.pdf", "offset in blanks"},
      {"bug1871353.pdf", "offset in blanks"},
      {"bug1851498.pdf", "offset in blanks"},
      {"rotated_freetexts.pdf", "offset in blanks"},
      // The file ends in "%EOF": without an end marker there is no start.
      {"bug_440028542.pdf", "no %%EOF"},
      // Comments and blank lines between entries break the fixed stride.
      {"qpdf__qtest__qpdf__bad-xref.pdf", "text inside the table"},
  };
  for (const auto& known : kKnown) {
    const size_t n = std::strlen(known[0]);
    if (name.size() >= n && name.compare(name.size() - n, n, known[0]) == 0) return true;
  }
  return false;
}

TEST(XRefCorpus, FirstWinsTableEqualsQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
  files = testsupport::ThinnedCorpus(std::move(files));

  size_t compared = 0;
  std::vector<std::string> failures;
  for (const auto& file : files) {
    if (ReadByQpdfTolerance(file.filename().string())) continue;
    // qpdf shows the table as it reads it, repairing it (and warning) only
    // where the objects it needs to open the file are not where the table
    // says. (Checking every object as well costs twenty times as much and
    // only turns away more files.)
    const auto shown = testsupport::RunOracle({"qpdf", "--show-xref", file.string()}, {}, 30);
    if (shown.timedOut || (shown.exitCode != 0 && shown.exitCode != 3)) continue;
    if (XRefTrouble(shown.err)) continue;
    bool chainRead = false;
    const auto ours = OurTable(testsupport::ReadFileBytes(file), chainRead);
    const auto theirs = ShownTable(shown.out);
    ++compared;
    if (ours != theirs) {
      std::vector<std::string> onlyOurs, onlyTheirs;
      std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
      std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
      std::string report = file.filename().string() + (chainRead ? "" : " (chain failed)");
      for (size_t i = 0; i < std::min<size_t>(onlyOurs.size(), 3); ++i) report += "\n  ours:  " + onlyOurs[i];
      for (size_t i = 0; i < std::min<size_t>(onlyTheirs.size(), 3); ++i) report += "\n  qpdf:  " + onlyTheirs[i];
      failures.push_back(report);
    }
  }
  EXPECT_GT(compared, files.size() / 2) << "too few corpus files compared";
  for (const auto& failure : failures) ADD_FAILURE() << failure;
  std::cout << "compared " << compared << " files, " << failures.size() << " differ\n";
}

}  // namespace
