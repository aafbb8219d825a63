// Pages of real files drawn by the engine (through its interface, as the
// program draws them) against pdftoppm and mutool draw at the same
// resolution. One line per page on standard output, tab-separated:
//   file  page  verdict  ours-vs-pdftoppm  ours-vs-mutool  peers  kind
// verdict: match, mismatch, peers-disagree, peer-failed, not-opened.
// With --dump DIR every mismatching page (with --all every compared page) is
// written there as a BMP of ours, pdftoppm and mutool side by side.
//
//   render_corpus_check [--dpi N] [--dump DIR] [--all] FILE[@PAGE]...
//
// Page 1 of every file is checked, and one later page chosen by the file's
// name; FILE@PAGE checks that page alone. bench/render_corpus_check.sh runs it over the whole corpus.
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/render/page_compare.h"

namespace {

std::vector<int> PagesOf(const std::filesystem::path& file, int total) {
  std::vector<int> pages{1};
  if (total > 1) {
    uint32_t h = 2166136261u;
    for (unsigned char ch : file.filename().string()) h = (h ^ ch) * 16777619u;
    pages.push_back(2 + static_cast<int>(h % static_cast<uint32_t>(total - 1)));
  }
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  int dpi = 72;
  std::string dump;
  bool all = false;
  std::vector<std::filesystem::path> files;
  std::vector<int> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dpi" && i + 1 < argc)
      dpi = std::atoi(argv[++i]);
    else if (a == "--dump" && i + 1 < argc)
      dump = argv[++i];
    else if (a == "--all")
      all = true;
    else if (const size_t at = a.rfind('@'); at != std::string::npos && !std::filesystem::exists(a)) {
      files.emplace_back(a.substr(0, at));
      chosen.push_back(std::atoi(a.c_str() + at + 1));
    } else {
      files.emplace_back(a);
      chosen.push_back(0);
    }
  }
  for (size_t f = 0; f < files.size(); ++f) {
    const auto& file = files[f];
    pagecompare::Ours ours(file);
    if (!ours.Opened()) {
      std::printf("%s\t1\tnot-opened\t-\t-\t-\t-\n", file.string().c_str());
      std::fflush(stdout);
      continue;
    }
    for (int page : chosen[f] > 0 ? std::vector<int>{chosen[f]} : PagesOf(file, ours.Pages())) {
      const TBitmap poppler = pagecompare::Poppler(file, page, dpi);
      const TBitmap mutool = pagecompare::Mutool(file, page, dpi);
      const char* verdict;
      double vsPoppler = 1, vsMutool = 1, peers = 1;
      std::string kind = "-";
      if (poppler.Width() == 0 || mutool.Width() == 0) {
        verdict = "peer-failed";
      } else {
        peers = pagecompare::Difference(poppler, mutool);
        const TBitmap mine = ours.Page(page, dpi);
        vsPoppler = pagecompare::Difference(mine, poppler);
        vsMutool = pagecompare::Difference(mine, mutool);
        if (peers >= pagecompare::kMatchShare) {
          verdict = "peers-disagree";
        } else if (std::min(vsPoppler, vsMutool) < pagecompare::kMatchShare) {
          verdict = "match";
        } else {
          verdict = "mismatch";
          kind = pagecompare::Kind(mine, poppler);
        }
        if (!dump.empty() && (all || std::string(verdict) == "mismatch")) {
          const TBitmap side = pagecompare::SideBySide({&mine, &poppler, &mutool});
          testsupport::WriteFileBytes(
              std::filesystem::path(dump) / (file.filename().string() + "-p" + std::to_string(page) + ".bmp"),
              pigmoratest::BmpFile(side));
        }
      }
      std::printf("%s\t%d\t%s\t%.4f\t%.4f\t%.4f\t%s\n", file.string().c_str(), page, verdict, vsPoppler, vsMutool,
                  peers, kind.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
