// Page rendering beside pdftoppm and mutool draw.
//
//   render_bench [--dpi N] [--runs N] [--ours PROGRAM] [--empty BLANK.pdf] DOCUMENT[:FIRST-LAST] ...
//
// Each document (or its page range) is rendered four ways, each in a child
// process of its own so that its peak memory can be read from wait4:
//   direct    this program again (--render), loading the document with its
//             page tree and a font collection and rendering every page of the
//             range with one renderer into a 24-bit bitmap (optional content
//             layers shown or hidden as the document's view says); the
//             bitmaps are not encoded
//   engine    this program again (--render-engine), opening the file through
//             the engine interface and exporting every page of the range as
//             a BMP into a memory stream of its own, as the program's page
//             view does
//   pdftoppm  pdftoppm -r DPI writing PPM files into a scratch folder
//   mutool    mutool draw -r DPI writing PPM to /dev/null: an RGB picture,
//             as ours is (its PNM output is a grey picture, one byte a
//             pixel, even of a coloured page)
// All three run on one thread. For each it prints pages per second of
// processor time (user and system, which a busy shared machine disturbs far
// less than the wall clock; the fastest of --runs runs, process start and
// document loading included), the peak resident memory, and the ratios of
// ours to each peer: a speed ratio above 1 means ours is faster, a memory
// ratio below 1 that ours needs less. With --empty, a first row, "(empty
// page)", measures each way on that document of one blank page: what
// starting the process, loading its libraries and a document costs. The
// last column, "net", is then ours through the engine interface against
// mutool with that cost taken from both: the drawing alone, which on a
// document of one or two small pages is the lesser part of the time.
// --ours runs another build of this program as ours (to compare a build
// before a change with one after it). With --render-one, ours prints the
// time of each page instead (to find the
// slow ones); RENDER_BENCH_SAVE=DIR keeps the pages it draws as BMP files
// (those of the engine interface as it wrote them, byte for byte, to
// compare two builds).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryText.h"
#include "Graphics.h"

namespace {

struct Job {
  std::string file;
  int first = 1, last = 0;  // last 0: to the end
};

using benchchild::Measure;
using benchchild::Now;
using benchchild::RunChild;

// Folds one more run into best: the least processor time, the most memory;
// a failed run fails the whole.
void Keep(Measure& best, const Measure& m) {
  if (!m.ok) {
    best.ok = false;
    best.seconds = -1;
    return;
  }
  if (best.seconds < 0) return;
  if (!best.ok || m.seconds < best.seconds) best.seconds = m.seconds, best.wall = m.wall;
  best.peakKiB = std::max(best.peakKiB, m.peakKiB);
  best.ok = true;
}

int CountPages(const std::string& file) {
  TPDFDocument doc;
  TMemoryStream stream;
  stream.LoadFromFile(UTF8ToWide(file));
  if (doc.LoadFromStream(stream, u"") != 0) return 0;
  TPDFPageTree tree(doc.GetPagesRoot());
  return tree.PageCount();
}

// The document's pages, counted in a child of its own: what reading it
// leaves in this process's memory would be part of the peak of every child
// forked after it, which starts with this process's pages.
int PageCountOf(const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  if (pid == 0) {
    close(fds[0]);
    int count = 0;
    try {
      count = CountPages(file);
    } catch (...) {
    }
    const ssize_t written = write(fds[1], &count, sizeof count);
    _exit(written == static_cast<ssize_t>(sizeof count) ? 0 : 1);
  }
  close(fds[1]);
  int count = 0;
  if (read(fds[0], &count, sizeof count) != static_cast<ssize_t>(sizeof count)) count = 0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return count;
}

void PrintPageTime(const std::string& file, int page, double start) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s page %d: %.3f s, peak %ld MiB\n", file.c_str(), page, Now() - start, usage.ru_maxrss / 1024);
  std::fflush(stdout);
}

// Renders pages first..last of file in this process, as the page export
// does: one renderer whose per-page caches are emptied between pages. The
// document is read as the engine interface opens a file: through a file
// stream that is closed once the document holds its copy.
int RenderHere(const std::string& file, int first, int last, double dpi, bool perPage) {
  TPDFDocument doc;
  int32_t loaded = -1;
  try {
    TFileStream stream(UTF8ToWide(file), fmOpenRead | fmShareDenyWrite);
    loaded = doc.LoadFromStream(stream, u"");
  } catch (const std::exception&) {
  }
  if (loaded != 0) {
    std::fprintf(stderr, "%s: cannot be loaded\n", file.c_str());
    return 1;
  }
  TPDFPageTree tree(doc.GetPagesRoot());
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  // Optional content shows as the program shows it: hidden layers stay
  // hidden (and cost nothing).
  TOPLOCGStateList layers;
  doc.GetViewOCGStates(layers);
  TPDFRenderer renderer(&fonts);
  renderer.Dpi = dpi;
  renderer.Structure = doc.Store.get();
  renderer.OCGStates = &layers;
  if (last <= 0 || last > tree.PageCount()) last = tree.PageCount();
  for (int page = first; page <= last; ++page) {
    const double start = Now();
    renderer.ClearResourceCaches();
    renderer.PageDictionary = tree.PageByNumber(page);
    try {
      renderer.RenderPage();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s page %d: %s\n", file.c_str(), page, e.what());
    }
    if (const char* save = std::getenv("RENDER_BENCH_SAVE"); save && renderer.Bitmap) {
      TFileStream out(UTF8ToWide(std::string(save) + "/page-" + std::to_string(page) + ".bmp"), fmCreate);
      renderer.Bitmap->SaveToStream(out);
    }
    if (perPage) PrintPageTime(file, page, start);
  }
  return 0;
}

// Exports pages first..last of file through the engine interface, each as a
// BMP into a memory stream of its own, as the program's page view does.
int RenderThroughEngine(const std::string& file, int first, int last, double dpi, bool perPage) {
  TOrvelPDF engine;
  if (engine.OpenDocumentFile(UTF8ToWide(file), u"") != 1) {
    std::fprintf(stderr, "%s: cannot be opened\n", file.c_str());
    return 1;
  }
  if (last <= 0 || last > engine.GetPageTotal()) last = engine.GetPageTotal();
  for (int page = first; page <= last; ++page) {
    const double start = Now();
    TMemoryStream stream;
    try {
      engine.ExportPageToStream(dpi, page, kExportBMP, stream);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s page %d: %s\n", file.c_str(), page, e.what());
    }
    if (const char* save = std::getenv("RENDER_BENCH_SAVE"))
      stream.SaveToFile(UTF8ToWide(std::string(save) + "/page-" + std::to_string(page) + ".bmp"));
    if (perPage) PrintPageTime(file, page, start);
  }
  return 0;
}

Job ParseJob(const std::string& arg) {
  Job job;
  job.file = arg;
  const size_t colon = arg.rfind(':');
  if (colon != std::string::npos && colon + 1 < arg.size() &&
      arg.find_first_not_of("0123456789-", colon + 1) == std::string::npos) {
    job.file = arg.substr(0, colon);
    const std::string range = arg.substr(colon + 1);
    const size_t dash = range.find('-');
    job.first = std::atoi(range.substr(0, dash).c_str());
    job.last = dash == std::string::npos ? job.first : std::atoi(range.substr(dash + 1).c_str());
  }
  if (job.first < 1) job.first = 1;
  return job;
}

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  double dpi = 150;
  int runs = 1;
  std::vector<Job> jobs;
  std::string self = argv[0];
  std::string emptyFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dpi" && i + 1 < argc) {
      dpi = std::atof(argv[++i]);
    } else if (a == "--ours" && i + 1 < argc) {
      self = argv[++i];
    } else if (a == "--empty" && i + 1 < argc) {
      emptyFile = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if ((a == "--render" || a == "--render-one") && i + 4 < argc) {
      // --render FILE FIRST LAST DPI: the child's work.
      const std::string file = argv[i + 1];
      return RenderHere(file, std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), std::atof(argv[i + 4]),
                        a == "--render-one");
    } else if ((a == "--render-engine" || a == "--render-engine-one") && i + 4 < argc) {
      const std::string file = argv[i + 1];
      return RenderThroughEngine(file, std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), std::atof(argv[i + 4]),
                                 a == "--render-engine-one");
    } else if (a == "--help" || a == "-h") {
      std::puts("render_bench [--dpi N] [--runs N] [--ours PROGRAM] [--empty BLANK.pdf] DOCUMENT[:FIRST-LAST] ...");
      return 0;
    } else {
      jobs.push_back(ParseJob(a));
    }
  }
  if (jobs.empty()) {
    std::fputs("render_bench: no document given\n", stderr);
    return 2;
  }
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("render_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);

  std::printf("%d dpi, one thread each, fastest of %d run(s); pages per processor second and peak resident MiB\n",
              static_cast<int>(dpi), runs);
  std::printf("%-32s %5s | %7s %5s | %7s %5s | %8s %5s | %7s %5s | %5s %5s | %5s %5s | %5s\n", "document", "pages",
              "direct", "MiB", "engine", "MiB", "pdftoppm", "MiB", "mutool", "MiB", "dr/mu", "mem", "en/mu", "mem",
              "net");
  const std::string res = std::to_string(static_cast<int>(dpi));
  // The four ways of one page range, fastest of runs each; they take turns
  // run by run, so that a busy spell of the machine falls on all of them
  // alike.
  struct Ways {
    Measure direct, engine, ppm, mu;
  };
  auto measure = [&](const std::string& file, const std::string& first, const std::string& last) {
    const std::vector<std::string> directArgs{self, "--render", file, first, last, res};
    const std::vector<std::string> engineArgs{self, "--render-engine", file, first, last, res};
    const std::vector<std::string> ppmArgs{"pdftoppm", "-q", "-r", res, "-f", first, "-l", last, file,
                                           (scratch / "p").string()};
    const std::vector<std::string> muArgs{"mutool", "draw", "-q", "-r", res, "-F", "ppm", "-o", "/dev/null",
                                          file, first + "-" + last};
    Ways w;
    for (int run = 0; run < runs; ++run) {
      Keep(w.direct, RunChild(directArgs, false));
      Keep(w.engine, RunChild(engineArgs, false));
      Keep(w.ppm, RunChild(ppmArgs, true));
      for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::remove(entry.path());
      Keep(w.mu, RunChild(muArgs, true));
    }
    return w;
  };
  auto ratio = [](double a, double b) { return b > 0 ? Fixed(a / b, 2) : std::string("-"); };
  auto print = [&](const std::string& name, int pages, const Ways& w, const Ways* empty) {
    auto rate = [pages](const Measure& m) { return m.ok && m.seconds > 0 ? pages / m.seconds : 0.0; };
    auto text = [&](const Measure& m) { return m.ok ? Fixed(rate(m), 2) : std::string("failed"); };
    auto memory = [&](const Measure& m) {
      return ratio(static_cast<double>(m.peakKiB), static_cast<double>(w.mu.peakKiB));
    };
    // The drawing alone: the time beyond the empty page's, of mutool over
    // ours (none where either is not beyond it).
    std::string net = "-";
    if (empty != nullptr && w.engine.ok && w.mu.ok && empty->engine.ok && empty->mu.ok) {
      const double ours = w.engine.seconds - empty->engine.seconds, theirs = w.mu.seconds - empty->mu.seconds;
      if (ours > 0 && theirs > 0) net = ratio(theirs, ours);
    }
    std::printf("%-32s %5d | %7s %5ld | %7s %5ld | %8s %5ld | %7s %5ld | %5s %5s | %5s %5s | %5s\n", name.c_str(),
                pages, text(w.direct).c_str(), w.direct.peakKiB / 1024, text(w.engine).c_str(),
                w.engine.peakKiB / 1024, text(w.ppm).c_str(), w.ppm.peakKiB / 1024, text(w.mu).c_str(),
                w.mu.peakKiB / 1024, ratio(rate(w.direct), rate(w.mu)).c_str(), memory(w.direct).c_str(),
                ratio(rate(w.engine), rate(w.mu)).c_str(), memory(w.engine).c_str(), net.c_str());
    std::fflush(stdout);
  };
  bool allOk = true;
  Ways empty;
  if (!emptyFile.empty()) {
    empty = measure(emptyFile, "1", "1");
    print("(empty page)", 1, empty, nullptr);
  }
  for (Job job : jobs) {
    const int count = PageCountOf(job.file);
    if (count == 0) {
      std::printf("%s: cannot be loaded\n", job.file.c_str());
      allOk = false;
      continue;
    }
    if (job.last <= 0 || job.last > count) job.last = count;
    if (job.first > job.last) job.first = job.last;
    const std::string first = std::to_string(job.first), last = std::to_string(job.last);
    const Ways w = measure(job.file, first, last);
    std::string name = std::filesystem::path(job.file).filename().string();
    if (job.first != 1 || job.last != count) name += ":" + first + "-" + last;
    if (name.size() > 32) name = name.substr(0, 29) + "...";
    print(name, job.last - job.first + 1, w, emptyFile.empty() ? nullptr : &empty);
    allOk = allOk && w.direct.ok && w.engine.ok;
  }
  std::filesystem::remove_all(scratch);
  return allOk ? 0 : 1;
}
