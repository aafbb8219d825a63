// The printing device against a real print service: a cupsd of our own,
// listening on 127.0.0.1 only, with its configuration, spool and logs in a
// temporary folder and one queue whose backend writes each job's document
// into a file. Skipped, saying so, when cupsd is not installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryPrinting.h"
#include "Graphics.h"
#include "Printers.h"
#include "Printing.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunOracle;
using testsupport::ScratchDir;

constexpr const char* kQueue = "CorvanServiceQueue";

std::string FindCupsd() {
  for (const char* candidate : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"})
    if (access(candidate, X_OK) == 0) return candidate;
  return {};
}

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The local print service; stopped (only the process it started) when the
// object goes.
class LocalPrintService {
public:
  explicit LocalPrintService(const std::string& cupsd) : cupsd_(cupsd) {}
  ~LocalPrintService() { Stop(); }

  // False, with the reason, when the service did not come up.
  bool Start(std::string& why) {
    std::error_code ec;
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec, ec);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "bin/backend", "bin/filter", "bin/daemon", "out"})
      fs::create_directories(dir_ / sub, ec);
    fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir_ / "bin/daemon/cups-exec", ec);
    // The backend: each job's document, unchanged, into out/job-ID.pdf.
    const fs::path backend = dir_ / "bin/backend/corvanfile";
    WriteText(backend,
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct corvanfile \"Unknown\" \"Corvan test file\"'; exit 0; }\n"
              "dir=${DEVICE_URI#corvanfile:}\n"
              "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.part\" || exit 1\n"
              "mv \"$dir/job-$1.part\" \"$dir/job-$1.pdf\"\n");
    // Owner-only: the scheduler runs it as its owner.
    fs::permissions(backend, fs::perms::owner_all, ec);
    WriteText(dir_ / "printers.conf", std::string("<Printer ") + kQueue +
                                          ">\nInfo Corvan test queue\nDeviceURI corvanfile:" + (dir_ / "out").string() +
                                          "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n");
    WriteText(dir_ / "cups-files.conf",
              "ServerRoot " + dir_.Path().string() + "\nServerBin " + (dir_ / "bin").string() + "\nRequestRoot " +
                  (dir_ / "spool").string() + "\nTempDir " + (dir_ / "tmp").string() + "\nCacheDir " +
                  (dir_ / "cache").string() + "\nStateDir " + (dir_ / "state").string() + "\nAccessLog " +
                  (dir_ / "log/access_log").string() + "\nErrorLog " + (dir_ / "log/error_log").string() +
                  "\nPageLog " + (dir_ / "log/page_log").string() + "\nPrintcap " + (dir_ / "printcap").string() +
                  "\nFileDevice No\n");
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreePort();
      if (port_ == 0) continue;
      WriteText(dir_ / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                         "\nBrowsing No\nBrowseLocalProtocols none\nDefaultAuthType None\n"
                                         "WebInterface No\nHostNameLookups Off\nLogLevel debug\n"
                                         "<Location />\nOrder allow,deny\nAllow 127.0.0.1\n</Location>\n"
                                         "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
      if (Launch()) return true;
      Stop();
    }
    why = "cupsd did not come up on 127.0.0.1: " + Log();
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  fs::path Output(int32_t jobId) const { return dir_ / "out" / ("job-" + std::to_string(jobId) + ".pdf"); }
  fs::path Folder() const { return dir_.Path(); }
  std::string Log() const {
    const std::string log = testsupport::ReadFileBytes(dir_ / "log/error_log");
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }

  // Waits for a job's document to reach the backend's file.
  bool WaitForOutput(int32_t jobId) const {
    for (int i = 0; i < 300; ++i) {
      if (fs::exists(Output(jobId))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

private:
  bool Launch() {
    const std::string conf = (dir_ / "cupsd.conf").string(), files = (dir_ / "cups-files.conf").string();
    const std::string logFile = (dir_ / "log/cupsd.out").string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setpgid(0, 0);
      if (FILE* f = std::freopen(logFile.c_str(), "a", stdout)) dup2(fileno(f), 2);
      execl(cupsd_.c_str(), cupsd_.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 150; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      if (Accepts(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string cupsd_;
  ScratchDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

DEVMODEA Paper(int16_t size, int16_t dpi) {
  DEVMODEA dm;
  dm.dmFields = DM_PAPERSIZE | DM_YRESOLUTION;
  dm.dmPaperSize = size;
  dm.dmYResolution = dpi;
  return dm;
}

class PrinterServiceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string cupsd = FindCupsd();
    if (cupsd.empty()) {
      skipReason_ = new std::string("cupsd is not installed (Debian package cups-daemon)");
      return;
    }
    service_ = new LocalPrintService(cupsd);
    std::string why;
    if (!service_->Start(why)) {
      failReason_ = new std::string(why);
      return;
    }
    // Every request of the client library goes to our service.
    setenv("CUPS_SERVER", service_->Server().c_str(), 1);
  }

  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    delete skipReason_;
    skipReason_ = nullptr;
    delete failReason_;
    failReason_ = nullptr;
  }

  void SetUp() override {
    if (skipReason_) GTEST_SKIP() << *skipReason_;
    ASSERT_EQ(failReason_, nullptr) << *failReason_;
  }

  // The platform printer on our queue with the given paper.
  static void Select(TPrinter& printer, const DEVMODEA& dm) {
    printer.SetPrinterName(kQueue);
    std::string device, driver, port;
    DEVMODEA* current = nullptr;
    printer.GetPrinter(device, driver, port, current);
    ASSERT_NE(current, nullptr);
    *current = dm;
  }

  static LocalPrintService* service_;
  static std::string* skipReason_;
  static std::string* failReason_;
};

LocalPrintService* PrinterServiceTest::service_ = nullptr;
std::string* PrinterServiceTest::skipReason_ = nullptr;
std::string* PrinterServiceTest::failReason_ = nullptr;

// A bottom-up 24-bit buffer: a red square on white.
std::string RedSquare(int32_t side) {
  std::string pixels(static_cast<size_t>(side) * side * 3, char(255));
  for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = pixels[i + 1] = 0;
  return pixels;
}

TEST_F(PrinterServiceTest, PrinterNamesListTheQueue) {
  TOrvelPDFStringList names;
  GetPrinterNames(names);
  EXPECT_GE(names.IndexOf(kQueue), 0) << "names: " << names.GetCount() << "\n" << service_->Log();
  TPrinter printer;
  printer.SetPrinterName(kQueue);
  EXPECT_EQ(printer.Printers().size(), static_cast<size_t>(names.GetCount()));
}

TEST_F(PrinterServiceTest, JobsArriveAsCheckedPDFs) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  struct Case {
    bool ownDC;
    int16_t paper;
    int pages;
    const char* size;  // pdfinfo's page size
  };
  const Case cases[] = {
      {true, DMPAPER_A5, 2, "419.528 x 595.276 pts"},
      {false, DMPAPER_LETTER, 3, "612 x 792 pts"},
  };
  int32_t previous = 0;
  for (const Case& c : cases) {
    TPrinter printer;
    Select(printer, Paper(c.paper, 100));
    TOPLPrinter p(&printer, c.ownDC, u"");
    p.SetTitle("Service job");
    p.BeginDoc();
    ASSERT_TRUE(p.IsPrinting()) << service_->Log();
    const std::string square = RedSquare(40);
    for (int page = 0; page < c.pages; ++page) {
      if (page > 0) p.NewPage();
      PrintPixelBand(p.GetDC(), square.data(), 50, 50 + 10 * page, 40, 40, 0, 0, 40, 40, 2);
    }
    p.EndDoc();
    // The platform printer keeps its job id to itself; the service numbers
    // jobs in turn.
    int32_t jobId = p.JobId;
    if (c.ownDC) {
      EXPECT_EQ(p.PrinterName, kQueue);
    } else {
      jobId = previous + 1;
      EXPECT_EQ(JobControl(200, jobId + 1, kQueue), 0);
    }
    ASSERT_GT(jobId, 0);
    EXPECT_EQ(JobControl(200, jobId, kQueue), 1);
    previous = jobId;
    ASSERT_TRUE(service_->WaitForOutput(jobId)) << service_->Log();
    const std::string pdf = service_->Output(jobId).string();
    const auto check = RunOracle({"qpdf", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const auto info = RunOracle({"pdfinfo", pdf});
    EXPECT_NE(info.out.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(c.size), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Service job"), std::string::npos) << info.out;
    // The service knows the job and has finished it.
    EXPECT_EQ(JobControl(201, jobId, kQueue), jobId);
    for (int i = 0; i < 100 && JobControl(313, jobId, kQueue) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(JobControl(313, jobId, kQueue), 1);
    EXPECT_EQ(JobControl(308, jobId, kQueue), 1);
    EXPECT_EQ(JobControl(301, jobId, kQueue), 0);
    EXPECT_GE(JobControl(206, jobId, kQueue), 0);
  }
}

TEST_F(PrinterServiceTest, PassedThroughJPEGArrivesUnchanged) {
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("cjpeg");
  std::string ppm = "P6\n24 12\n255\n";
  for (int i = 0; i < 24 * 12; ++i) ppm += std::string{char(30), char(i % 256), char(220)};
  const auto made = RunOracle({"cjpeg", "-quality", "85"}, ppm);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string jpeg = made.out;

  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));
  TOPLPrinter p(&printer, true, u"");
  p.BeginDoc();
  ASSERT_TRUE(p.IsPrinting()) << service_->Log();
  SetPassThroughJPEGEncoder([&](const TBitmap&) { return jpeg; });
  TBitmap picture(24, 12, TPixelFormat::pf24bit);
  const bool sent = PrintBitmapPassThrough(p.GetDC(), picture, 40, 40, 240, 120, 0);
  SetPassThroughJPEGEncoder(nullptr);
  EXPECT_TRUE(sent);
  p.EndDoc();
  ASSERT_GT(p.JobId, 0);
  ASSERT_TRUE(service_->WaitForOutput(p.JobId)) << service_->Log();
  const std::string pdf = service_->Output(p.JobId).string();
  const auto list = RunOracle({"pdfimages", "-list", pdf});
  EXPECT_NE(list.out.find(" jpeg "), std::string::npos) << list.out;
  ScratchDir dir;
  const auto extract = RunOracle({"pdfimages", "-j", pdf, (dir / "img").string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "img-000.jpg"), jpeg);
}

TEST_F(PrinterServiceTest, JobControlReadsBackFromTheService) {
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));

  // A job started paused is held until it is resumed.
  int32_t resumed = 0;
  {
    TOPLPrinter p(&printer, true, u"");
    p.SetStartPaused(true);
    p.BeginDoc();
    ASSERT_TRUE(p.IsPrinting()) << service_->Log();
    p.EndDoc();
    resumed = p.JobId;
  }
  ASSERT_GT(resumed, 0);
  EXPECT_EQ(JobControl(200, resumed, kQueue), 1);
  EXPECT_EQ(JobControl(201, resumed, kQueue), resumed);
  EXPECT_EQ(JobControl(301, resumed, kQueue), 1) << service_->Log();
  EXPECT_EQ(JobControl(300, resumed, kQueue) & JOB_STATUS_PAUSED, JOB_STATUS_PAUSED);
  EXPECT_EQ(JobControl(203, resumed, kQueue), 1);
  EXPECT_GT(JobControl(202, resumed, kQueue), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(service_->Output(resumed)));
  EXPECT_EQ(JobControl(402, resumed, kQueue), 1);
  EXPECT_EQ(JobControl(301, resumed, kQueue), 0);
  ASSERT_TRUE(service_->WaitForOutput(resumed)) << service_->Log();

  // Paused by code while its pages are being made, then deleted: it never
  // prints.
  int32_t deleted = 0;
  {
    TOPLPrinter p(&printer, true, u"");
    p.BeginDoc();
    ASSERT_TRUE(p.IsPrinting());
    EXPECT_EQ(JobControl(401, p.JobId, kQueue), 1);
    p.EndDoc();
    deleted = p.JobId;
  }
  ASSERT_GT(deleted, resumed);
  EXPECT_EQ(JobControl(301, deleted, kQueue), 1);
  EXPECT_EQ(JobControl(403, deleted, kQueue), 1);
  EXPECT_EQ(JobControl(309, deleted, kQueue), 1);
  EXPECT_EQ(JobControl(301, deleted, kQueue), 0);
  // A deleted job cannot be resumed or deleted again.
  EXPECT_EQ(JobControl(402, deleted, kQueue), 0);
  EXPECT_EQ(JobControl(403, deleted, kQueue), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(service_->Output(deleted)));

  // An unknown job, an unknown printer, an unknown code: failure.
  const int32_t unknown = deleted + 1000;
  for (int32_t code : {200, 201, 300, 401, 402, 403}) {
    EXPECT_EQ(JobControl(code, unknown, kQueue), 0) << code;
    EXPECT_EQ(JobControl(code, resumed, "No Such Queue"), 0) << code;
  }
  EXPECT_EQ(JobControl(999, resumed, kQueue), 0);
}

}  // namespace
