/*
 * Helpers the test programs share: finding and thinning the PDF corpus by environment variables,
 * running outside programs under a deadline and an address-space cap, and keeping their answers on
 * disk. RunOracle starts every process; PeerOutput and PeerRun first look for a record named by a
 * hash of the program's version, the output's name, the arguments and the contents of input files,
 * and run the program only on a miss, storing the answer through Keep.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#ifndef CORVAN_SOURCE_DIR
#error "CORVAN_SOURCE_DIR must name the source tree"
#endif

namespace testsupport {

// A non-empty PDF_CORPUS replaces the default beside the source tree: with CORVAN_SOURCE_DIR
// /w/corvan the default is /w/shared/corpus. A chosen path that is not a directory gives nullopt,
// without trying the other.
std::optional<std::filesystem::path> CorpusDir() {
  std::filesystem::path dir;
  if (const char* env = std::getenv("PDF_CORPUS"); env && *env)
    dir = env;
  else
    dir = std::filesystem::path(CORVAN_SOURCE_DIR).parent_path() / "shared" / "corpus";
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

// Fails only when CORVAN_REQUIRE_ORACLES is set, not empty and does not begin with '0'; otherwise
// the caller decides whether to skip.
void CorpusMissing() {
  if (const char* required = std::getenv("CORVAN_REQUIRE_ORACLES"); required && *required && *required != '0')
    ADD_FAILURE() << "the PDF corpus is missing: ../shared/corpus beside the source tree, or PDF_CORPUS";
}

bool WholeCorpus() {
  const char* all = std::getenv("CORVAN_CORPUS_ALL");
  // Only the exact text "1" asks for the whole corpus; "yes" or "2" do not.
  return all != nullptr && std::string(all) == "1";
}

std::vector<std::filesystem::path> CorpusFolderFiles(const std::filesystem::path& corpus, const std::string& folder,
                                                     uintmax_t maxBytes) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (!std::filesystem::is_directory(corpus / folder, ec)) return files;
  // Only the folder's top level is read, keeping .pdf files no larger than maxBytes; the result is
  // sorted for a stable order.
  for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
    if (entry.path().extension() == ".pdf" && entry.file_size() <= maxBytes) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::filesystem::path> SampledCorpusFiles(
    const std::filesystem::path& corpus, const std::vector<std::string>& folders, uintmax_t maxBytes, size_t step,
    const std::function<bool(const std::filesystem::path&)>& skip) {
  // A step of 0 counts as 1. Skipped files go before sampling: with 10 files left and step 3,
  // those at 0, 3, 6 and 9 are kept, per folder.
  const size_t stride = WholeCorpus() ? 1 : std::max<size_t>(step, 1);
  std::vector<std::filesystem::path> files;
  for (const std::string& folder : folders) {
    std::vector<std::filesystem::path> all = CorpusFolderFiles(corpus, folder, maxBytes);
    if (skip) std::erase_if(all, skip);
    for (size_t i = 0; i < all.size(); i += stride) files.push_back(all[i]);
  }
  return files;
}

std::vector<std::filesystem::path> ThinnedCorpus(std::vector<std::filesystem::path> files) {
  size_t stride = 1;
  // Applied only to a plain decimal number above 1 when the whole corpus is not asked for; "3x",
  // "0" and "1" keep every file.
  if (const char* text = std::getenv("CORVAN_CORPUS_STRIDE"); text && *text && !WholeCorpus()) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end == '\0' && value > 1) stride = value;
  }
  std::sort(files.begin(), files.end());
  if (stride == 1) return files;
  std::vector<std::filesystem::path> kept;
  for (size_t i = 0; i < files.size(); i += stride) kept.push_back(files[i]);
  return kept;
}

bool EncryptedOrDamagedName(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // Matches anywhere in the file name, so a name such as encoding.pdf or badge.pdf counts too.
  return name.find("enc") != std::string::npos || name.find("bad") != std::string::npos;
}

bool HaveProgram(const std::string& name) {
  // A name with a slash is checked as a path; a bare name is looked up in each non-empty PATH
  // entry, an empty entry never meaning the current folder.
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) == 0) return true;
  } else if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
      if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  // Every miss is reported through OracleMissing, which fails the test only when oracles are
  // required.
  OracleMissing("oracle " + name);
  return false;
}

void OracleMissing(const std::string& what) {
  if (const char* required = std::getenv("CORVAN_REQUIRE_ORACLES"); required && *required && *required != '0')
    ADD_FAILURE() << what << " is not installed: scripts/debian-packages.txt must name its package";
}

namespace {

// Two 64-bit FNV-1a sums of different starts, written as 32 hex digits.
struct KeyHash {
  // The sums start apart and b also adds a constant each step, so they differ for the same bytes.
  uint64_t a = 14695981039346656037ull, b = 0x9ae16a3b2f90404full;
  void Add(const std::string& bytes) {
    for (unsigned char c : bytes) {
      a = (a ^ c) * 1099511628211ull;
      b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    // A separator, so that "ab","c" and "a","bc" differ.
    a = (a ^ 0xff) * 1099511628211ull;
    b = (b ^ 0xff) * 0x100000001b3ull;
  }
  std::string Hex() const {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
  }
};

std::filesystem::path PeerCacheDir() {
  // The environment overrides the build's default; "0" turns the cache off and an empty value
  // falls back to the default.
  if (const char* env = std::getenv("CORVAN_PEER_CACHE"); env && *env) {
    if (std::string(env) == "0") return {};
    return env;
  }
#ifdef CORVAN_PEER_CACHE
  return CORVAN_PEER_CACHE;
#else
  return {};
#endif
}

// What a program says of its version (poppler's tools and mutool answer -v,
// qpdf --version), asked once a process.
const std::string& ProgramVersion(const std::string& program) {
  // Filled on first use and never refreshed: a program whose version query fails keeps its
  // possibly empty answer and is not asked again.
  static std::map<std::string, std::string> versions;
  auto found = versions.find(program);
  if (found == versions.end()) {
    const bool longOption = std::filesystem::path(program).filename() == "qpdf";
    const OracleResult r = RunOracle({program, longOption ? "--version" : "-v"}, {}, 30);
    // Both outputs go into the key, whichever one the program prints its version on.
    found = versions.emplace(program, r.out + r.err).first;
  }
  return found->second;
}

}  // namespace

namespace {

// Where a peer's answer to these arguments is kept; empty when nothing is.
std::filesystem::path PeerRecord(const std::vector<std::string>& argv, const std::string& output) {
  const std::filesystem::path cache = PeerCacheDir();
  if (cache.empty() || argv.empty()) return {};
  KeyHash key;
  // The version comes first, so a peer of another version never finds these records.
  key.Add(ProgramVersion(argv[0]));
  key.Add(output);
  for (const std::string& a : argv) {
    std::error_code ec;
    // An argument naming an existing file through a slash is keyed by its contents, so an edited
    // input misses; one holding the kPeerOutput placeholder stays text, as its scratch folder
    // differs each run.
    if (a.find(kPeerOutput) == std::string::npos && a.find('/') != std::string::npos &&
        std::filesystem::is_regular_file(a, ec)) {
      KeyHash file;
      file.Add(ReadFileBytes(a));
      key.Add("file " + file.Hex());
    } else {
      key.Add(a);
    }
  }
  return cache / key.Hex();
}

// Written beside its place and renamed into it: tests running at once see
// the whole record or none.
void Keep(const std::filesystem::path& record, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(record.parent_path(), ec);
  const std::filesystem::path part = record.string() + "." + std::to_string(getpid()) + ".part";
  std::ofstream out(part, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The rename follows only a complete write; a failed write or rename removes the part file,
  // leaving no record.
  if (out) std::filesystem::rename(part, record, ec);
  if (!out || ec) std::filesystem::remove(part, ec);
}

}  // namespace

std::string PeerOutput(const std::vector<std::string>& argv, const std::string& output, double timeoutSeconds) {
  if (argv.empty()) return {};
  const std::filesystem::path record = PeerRecord(argv, output);
  std::error_code ec;
  if (!record.empty() && std::filesystem::is_regular_file(record, ec)) return ReadFileBytes(record);
  ScratchDir dir;
  // Every kPeerOutput in every argument becomes the scratch folder, where the program must write
  // the file named output.
  std::vector<std::string> args = argv;
  for (std::string& a : args)
    for (size_t at; (at = a.find(kPeerOutput)) != std::string::npos;)
      a.replace(at, std::string(kPeerOutput).size(), dir.Path().string());
  const OracleResult r = RunOracle(args, {}, timeoutSeconds);
  // A failed run gives empty bytes and keeps nothing, so it runs again next time; empty output is
  // not kept either.
  if (r.exitCode != 0) return {};
  std::string bytes = ReadFileBytes(dir / output);
  if (!bytes.empty() && !record.empty()) Keep(record, bytes);
  return bytes;
}

OracleResult PeerRun(const std::vector<std::string>& argv, double timeoutSeconds) {
  const std::filesystem::path record = PeerRecord(argv, "standard output");
  std::error_code ec;
  if (!record.empty() && std::filesystem::is_regular_file(record, ec)) {
    // The exit status and the sizes of the two outputs on a line, then both.
    const std::string kept = ReadFileBytes(record);
    std::istringstream head(kept);
    OracleResult r;
    size_t out = 0, err = 0;
    // Trusted only when the header parses and the sizes fill the rest exactly: for the line "0 5
    // 2" followed by helloab, the body starts at 6 and 6 + 5 + 2 = 13 bytes give out hello and err
    // ab. Anything else is a miss.
    if (head >> r.exitCode >> out >> err && kept.find('\n') != std::string::npos) {
      const size_t body = kept.find('\n') + 1;
      if (body + out + err == kept.size()) {
        r.out = kept.substr(body, out);
        r.err = kept.substr(body + out, err);
        return r;
      }
    }
  }
  // A miss runs the program; a non-zero exit status is kept too, as the program's answer for these
  // arguments.
  OracleResult r = RunOracle(argv, {}, timeoutSeconds);
  // A run that was killed or did not start says nothing of the file.
  if (!record.empty() && !r.timedOut && r.exitCode >= 0)
    Keep(record, std::to_string(r.exitCode) + " " + std::to_string(r.out.size()) + " " + std::to_string(r.err.size()) +
                     "\n" + r.out + r.err);
  return r;
}

std::string SvgToPpm(const std::filesystem::path& svg, bool antialias) {
  std::filesystem::path drawn = svg;
  // Without antialiasing, a copy named stem-crisp.svg, written beside the original and left there,
  // is drawn instead.
  if (!antialias) {
    // A style sheet right after the root element's start tag.
    std::string text = ReadFileBytes(svg);
    const size_t root = text.find("<svg");
    const size_t end = root == std::string::npos ? root : text.find('>', root);
    // No "<svg", or no '>' after it, gives an empty result; end stays npos when root is.
    if (end == std::string::npos) return {};
    text.insert(end + 1, "<style>*{shape-rendering:crispEdges}</style>");
    drawn = svg.parent_path() / (svg.stem().string() + "-crisp.svg");
    WriteFileBytes(drawn, text);
  }
  const OracleResult png = RunOracle({"rsvg-convert", "--background-color", "white", "--format", "png", drawn.string()});
  if (png.exitCode != 0 || png.out.empty()) return {};
  // ImageMagick's convert flattens the PNG on white into an 8-bit PPM; any failure gives an empty
  // string.
  const OracleResult ppm = RunOracle({"convert", "png:-", "-background", "white", "-flatten", "-depth", "8", "ppm:-"},
                                     png.out);
  return ppm.exitCode == 0 ? ppm.out : std::string();
}

OracleResult RunOracle(const std::vector<std::string>& argv, const std::string& input, double timeoutSeconds,
                       int memoryLimitMiB) {
  OracleResult result;
  if (argv.empty()) return result;
  int inPipe[2], outPipe[2], errPipe[2];
  // Every pipe end is close-on-exec; dup2 onto descriptors 0, 1 and 2 drops that flag, so only
  // those three reach the program.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return result;
  // The shell caps the address space, then becomes the program, keeping its
  // process id: "$0" is the limit in KiB and "$@" the program's arguments.
  // Spawning rather than forking spares copying this (large) test process.
  const std::string limitKiB = std::to_string(static_cast<int64_t>(memoryLimitMiB) * 1024);
  // A limit of 2048 MiB becomes the argument "2097152", the KiB that ulimit -v takes.
  std::vector<char*> args = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>("ulimit -v \"$0\" && exec \"$@\""), const_cast<char*>(limitKiB.c_str())};
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_init(&attributes);
  // Its own process group, so that a timeout kills whatever it started too;
  // SIGPIPE as programs expect it, although this process ignores it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends at once, so its reads see end of file when the program and
  // its children close theirs.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(inPipe[1]), close(outPipe[0]), close(errPipe[0]);
    return result;
  }
  // Ignored so that writing to a program that stopped reading makes write fail instead of ending
  // the test process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) close(inPipe[1]), inPipe[1] = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inPipe[1] >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The whole group is killed, then the process itself; output read so far is returned.
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      break;
    }
    // Waits at most a second at a time; a failed poll, such as an interrupted one, just loops.
    if (poll(fds, n, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inPipe[1]) {
        ssize_t put = write(inPipe[1], input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<size_t>(put);
        // Partial writes advance written; a failed write or the last byte closes standard input.
        if (put <= 0 || written == input.size()) close(inPipe[1]), inPipe[1] = -1;
        continue;
      }
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      bool isOut = fds[i].fd == outPipe[0];
      // A read of 0 or an error ends that stream; the loop waits for both, even while children
      // still hold them.
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      }
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // exitCode is set only for a normal exit within the deadline; a timeout or a death by signal
  // leaves its initial value.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvan-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Read in 64 KiB chunks, the short last one added through gcount; an unopenable file gives an
  // empty string.
  std::string data;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) data.append(buffer, static_cast<size_t>(in.gcount()));
  return data;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void WaitForTheNextFileTime(const std::filesystem::path& file) {
  struct stat was {};
  ASSERT_EQ(stat(file.c_str(), &was), 0);
  const std::filesystem::path probe = file.parent_path() / ".next-file-time";
  // Rewrites a probe until its change time differs from the file's, 1 ms apart, so a later write
  // gets a different time stamp.
  for (int tries = 0; tries < 100000; ++tries) {
    WriteFileBytes(probe, "x");
    struct stat now {};
    ASSERT_EQ(stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec) break;
    usleep(1000);
  }
  std::filesystem::remove(probe);
}

bool WaitUntil(const std::function<bool()>& done) {
  // A number of looks, not a clock: a loaded machine only waits longer.
  for (int look = 0; look < kPatienceSeconds * 100; ++look) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  old_ = limit.rlim_cur;
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
  // process; only the soft limit changes.
  signal_ = ::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_;
  setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, signal_);
}

}  // namespace testsupport
