// Opening a document beside pdfinfo and mutool.
//
//   open_bench [--runs N] [--ours PROGRAM] DOCUMENT ...
//
// Each document is opened three ways, each in a child process of its own so
// that its processor time and peak memory can be read from wait4:
//   ours      this program again (--open): the engine interface opens the
//             file as the program does and counts its pages
//   pdfinfo   pdfinfo DOCUMENT
//   mutool    mutool show DOCUMENT trailer/Root/Pages/Count
// For each it prints the processor time (user and system, the fastest of
// --runs runs, process start included) and the peak resident memory, the
// file's size, and ours against pdfinfo. It asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryText.h"

namespace {

using benchchild::Measure;

Measure RunChild(const std::vector<std::string>& args) { return benchchild::RunChild(args, true); }

Measure Best(const std::vector<std::string>& args, int runs) {
  Measure best;
  for (int i = 0; i < runs; ++i) {
    const Measure m = RunChild(args);
    if (!m.ok) return m;
    if (!best.ok || m.seconds < best.seconds) best.seconds = m.seconds;
    best.peakKiB = std::max(best.peakKiB, m.peakKiB);
    best.ok = true;
  }
  return best;
}

// The child's work: open through the engine interface and count the pages.
int OpenHere(const std::string& file) {
  TCorvanPDFLibrary1111 engine;
  if (engine.OpenDocumentFile(UTF8ToWide(file), u"") != 1) {
    std::cerr << file << ": cannot be opened (error " << engine.TakeLastError() << ")\n";
    return 1;
  }
  std::cout << engine.GetPageTotal() << "\n";
  return 0;
}

std::string Cell(const Measure& m) {
  if (!m.ok) return "  failed          ";
  char text[64];
  std::snprintf(text, sizeof text, "%7.3f s %6.1f MiB", m.seconds, static_cast<double>(m.peakKiB) / 1024);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string self = argv[0];
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--open" && i + 1 < argc) return OpenHere(argv[i + 1]);
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--ours" && i + 1 < argc) {
      self = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::cout << "open_bench [--runs N] [--ours PROGRAM] DOCUMENT ...\n";
      return 0;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::cerr << "open_bench: no document given\n";
    return 2;
  }
  std::printf("processor time (fastest of %d) and peak resident memory of opening and counting pages\n", runs);
  std::printf("%-28s %8s | %-18s | %-18s | %-18s | %7s %9s\n", "document", "MiB", "ours", "pdfinfo", "mutool",
              "x info", "MiB-file");
  bool allOk = true;
  for (const std::string& file : files) {
    std::error_code error;
    const double size = static_cast<double>(std::filesystem::file_size(file, error)) / (1024 * 1024);
    const Measure ours = Best({self, "--open", file}, runs);
    const Measure info = Best({"pdfinfo", file}, runs);
    const Measure mu = Best({"mutool", "show", file, "trailer/Root/Pages/Count"}, runs);
    std::string name = std::filesystem::path(file).filename().string();
    if (name.size() > 28) name = name.substr(0, 25) + "...";
    char ratio[16] = "-";
    if (ours.ok && info.ok && info.seconds > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours.seconds / info.seconds);
    std::printf("%-28s %8.1f | %s | %s | %s | %7s %9.1f\n", name.c_str(), size, Cell(ours).c_str(), Cell(info).c_str(),
                Cell(mu).c_str(), ratio, static_cast<double>(ours.peakKiB) / 1024 - size);
    std::fflush(stdout);
    allOk = allOk && ours.ok;
  }
  return allOk ? 0 : 1;
}
