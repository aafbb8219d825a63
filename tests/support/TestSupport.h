// Shared helpers of the test suite: the real-world corpus, oracle programs
// and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The corpus of real-world PDFs: $PDF_CORPUS when set, else ../shared/corpus
// beside the source tree. Empty when the folder does not exist.
std::optional<std::filesystem::path> CorpusDir();

// Skips the current test, saying so, when the corpus is absent; fails it
// instead where CORVAN_REQUIRE_ORACLES is set (as the test command sets it).
#define REQUIRE_CORPUS(var)                                                     \
  auto var##_opt = ::testsupport::CorpusDir();                                  \
  if (!var##_opt) {                                                             \
    ::testsupport::CorpusMissing();                                             \
    GTEST_SKIP() << "PDF corpus not found (set PDF_CORPUS)";                    \
  }                                                                             \
  const std::filesystem::path& var = *var##_opt

// Reports a missing corpus: a failure of the current test where
// CORVAN_REQUIRE_ORACLES is set, nothing otherwise.
void CorpusMissing();

// True when CORVAN_CORPUS_ALL=1 asks corpus tests for the whole corpus
// instead of their sample.
bool WholeCorpus();

// The PDF files of one corpus folder of at most maxBytes, in name order;
// none when the folder is absent.
std::vector<std::filesystem::path> CorpusFolderFiles(const std::filesystem::path& corpus, const std::string& folder,
                                                     uintmax_t maxBytes);

// Every step-th file of each folder's CorpusFolderFiles (every file under
// WholeCorpus), folder after folder; files that skip names are left out
// before counting.
std::vector<std::filesystem::path> SampledCorpusFiles(
    const std::filesystem::path& corpus, const std::vector<std::string>& folders, uintmax_t maxBytes, size_t step,
    const std::function<bool(const std::filesystem::path&)>& skip = {});

// Every CORVAN_CORPUS_STRIDE-th file of a list, in name order, from the
// first on: a stride of 3 keeps a third of the files. All of them when the
// stride is unset or 1, or under WholeCorpus.
std::vector<std::filesystem::path> ThinnedCorpus(std::vector<std::filesystem::path> files);

// Whether a corpus file name marks the file as encrypted or damaged.
bool EncryptedOrDamagedName(const std::filesystem::path& file);

// Skips the current test when an oracle program is not installed; fails it
// instead where CORVAN_REQUIRE_ORACLES is set (as the test command sets it), so
// that a machine lacking an oracle does not pass by skipping.
#define REQUIRE_PROGRAM(name)                                                   \
  if (!::testsupport::HaveProgram(name)) GTEST_SKIP() << "oracle " << (name) << " is not installed"

// A program named with a slash is looked for at that path, else on PATH.
bool HaveProgram(const std::string& name);

// Reports that an oracle other than a program (a Python module, an installed
// face, a provider of a library) is missing: a failure of the current test
// where CORVAN_REQUIRE_ORACLES is set, nothing otherwise.
void OracleMissing(const std::string& what);

// Skips the current test for a missing oracle that is not a program; fails it
// where CORVAN_REQUIRE_ORACLES is set.
#define SKIP_WITHOUT_ORACLE(what)          \
  {                                        \
    ::testsupport::OracleMissing(what);    \
    GTEST_SKIP() << (what) << " is missing"; \
  }

// The system's Python, whose modules come from Debian packages (a python3
// found first on PATH may be another one, and slow to start).
inline constexpr const char* kPython = "/usr/bin/python3";

struct OracleResult {
  int exitCode = -1;     // the exit status, or -1 when killed or not started
  bool timedOut = false;
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs a program with an argument vector (never through a shell), feeding
// input to its standard input, and kills it after timeoutSeconds. Its address
// space is limited to memoryLimitMiB.
OracleResult RunOracle(const std::vector<std::string>& argv, const std::string& input = {},
                       double timeoutSeconds = 60, int memoryLimitMiB = 2048);

// The file a page renderer (pdftoppm, mutool draw ...) writes, drawn once:
// the pages the corpus tests compare are drawn by the same peers at the same
// resolutions over and over, so that each drawing is kept in the build
// folder and handed back to every later test and run that asks for it.
// argv names the output folder as kPeerOutput ("-o {out}/page.ppm");
// output is the file's name in it. A drawing is known by the program's
// version, the arguments and the contents of every argument that names a
// file. Empty when the program fails (a failure is not kept).
// CORVAN_PEER_CACHE names another folder, or 0 to draw every time.
inline constexpr const char* kPeerOutput = "{out}";
std::string PeerOutput(const std::vector<std::string>& argv, const std::string& output, double timeoutSeconds = 60);

// RunOracle for a peer that answers on its standard output (pdftotext,
// pdffonts, mutool draw -F txt -o -, pdfinfo ...), kept the same way; a run
// killed by the time limit is not kept.
OracleResult PeerRun(const std::vector<std::string>& argv, double timeoutSeconds = 60);

// An SVG file drawn by rsvg-convert on white, as a binary PPM of 8-bit samples
// (through ImageMagick); empty when it cannot be drawn. Without antialiasing,
// shapes are drawn with crisp edges.
std::string SvgToPpm(const std::filesystem::path& svg, bool antialias = true);

// A fresh folder for one test's files, removed when the object goes.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);

// The words of a text: its runs of characters other than white space.
std::vector<std::string> Words(const std::string& text);
void WriteFileBytes(const std::filesystem::path& path, const std::string& data);

// Waits until a file changed now gets another change time than the given
// file has: the system's clock for file times moves in coarse steps.
void WaitForTheNextFileTime(const std::filesystem::path& file);

// How long a test waits for what another process or thread does: long
// enough for a machine loaded with other work. A wait ends as soon as what
// it waits for is there; only a fault makes it wait this long.
inline constexpr int kPatienceSeconds = 60;

// Looks at a condition every 10 ms until it holds, at most 100 times
// kPatienceSeconds looks; whether it holds. What another process
// writes is waited for whole (a file renamed into place once written, the
// complete expected text), never by a file's existence alone.
bool WaitUntil(const std::function<bool()>& done);

// While it lives, files of this process may grow no larger than a limit, as
// on a full disk: a write past it fails with EFBIG.
class FileSizeLimit {
public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  uint64_t old_ = 0;
  void (*signal_)(int) = nullptr;
};

}  // namespace testsupport
