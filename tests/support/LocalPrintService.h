// A print service of the tests' own: a cupsd listening on 127.0.0.1 only,
// with its configuration, spool and logs in a temporary folder and one queue
// whose backend writes each job's document into a file.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace testsupport {

// The scheduler program, or empty when cups-daemon is not installed.
inline std::string FindCupsd() {
  for (const char* candidate : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"})
    if (access(candidate, X_OK) == 0) return candidate;
  return {};
}

namespace printservice {

namespace fs = std::filesystem;

// A port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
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

inline bool Accepts(int port) {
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

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace printservice

// The local print service; stopped (only the process it started) when the
// object goes.
class LocalPrintService {
public:
  LocalPrintService(const std::string& cupsd, const std::string& queue) : cupsd_(cupsd), queue_(queue) {}
  ~LocalPrintService() { Stop(); }

  // False, with the reason, when the service did not come up.
  bool Start(std::string& why) {
    std::error_code ec;
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec, ec);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "bin/backend", "bin/filter", "bin/daemon", "out"})
      std::filesystem::create_directories(dir_ / sub, ec);
    std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec", dir_ / "bin/daemon/cups-exec", ec);
    // The backend: each job's document, unchanged, into out/job-ID.pdf.
    const std::filesystem::path backend = dir_ / "bin/backend/corvanfile";
    printservice::WriteText(backend,
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct corvanfile \"Unknown\" \"Corvan test file\"'; exit 0; }\n"
              "dir=${DEVICE_URI#corvanfile:}\n"
              "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.part\" || exit 1\n"
              "mv \"$dir/job-$1.part\" \"$dir/job-$1.pdf\"\n");
    // Owner-only: the scheduler runs it as its owner.
    std::filesystem::permissions(backend, std::filesystem::perms::owner_all, ec);
    printservice::WriteText(dir_ / "printers.conf", "<Printer " + queue_ +
                                          ">\nInfo Corvan test queue\nDeviceURI corvanfile:" + (dir_ / "out").string() +
                                          "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n");
    printservice::WriteText(dir_ / "cups-files.conf",
              "ServerRoot " + dir_.Path().string() + "\nServerBin " + (dir_ / "bin").string() + "\nRequestRoot " +
                  (dir_ / "spool").string() + "\nTempDir " + (dir_ / "tmp").string() + "\nCacheDir " +
                  (dir_ / "cache").string() + "\nStateDir " + (dir_ / "state").string() + "\nAccessLog " +
                  (dir_ / "log/access_log").string() + "\nErrorLog " + (dir_ / "log/error_log").string() +
                  "\nPageLog " + (dir_ / "log/page_log").string() + "\nPrintcap " + (dir_ / "printcap").string() +
                  "\nFileDevice No\n");
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = printservice::FreePort();
      if (port_ == 0) continue;
      printservice::WriteText(dir_ / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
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

  const std::string& Queue() const { return queue_; }
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path Output(int32_t jobId) const { return dir_ / "out" / ("job-" + std::to_string(jobId) + ".pdf"); }
  std::filesystem::path Folder() const { return dir_.Path(); }
  std::string Log() const {
    const std::string log = testsupport::ReadFileBytes(dir_ / "log/error_log");
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }

  // Waits for a job's document to reach the backend's file (renamed into
  // place once written whole).
  bool WaitForOutput(int32_t jobId) const {
    return WaitUntil([&] { return std::filesystem::exists(Output(jobId)); });
  }

private:
  bool Launch() {
    const std::string conf = (dir_ / "cupsd.conf").string(), files = (dir_ / "cups-files.conf").string();
    const std::string logFile = (dir_ / "log/cupsd.out").string();
    // In a process group of its own, its output and errors appended to the log.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const char* argv[] = {cupsd_.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    const int failed =
        posix_spawn(&pid_, cupsd_.c_str(), &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
      pid_ = 0;
      return false;
    }
    // Up once its own log says that it listens on the port and the port
    // answers. Where another service took the port since it was found free,
    // that one answers while ours runs on without listening: ours is given
    // up at once.
    const std::string listening = "Listening to 127.0.0.1:" + std::to_string(port_) + " ";
    bool ended = false, refused = false;
    const bool up = WaitUntil([&] {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      const std::string log = ReadFileBytes(dir_ / "log/error_log");
      refused = log.find("Unable to open listen socket") != std::string::npos;
      return ended || refused || (log.find(listening) != std::string::npos && printservice::Accepts(port_));
    });
    if (ended) pid_ = 0;
    return up && !ended && !refused;
  }

  std::string cupsd_;
  std::string queue_;
  ScratchDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// The print service a test suite's tests share: the suite's SetUpTestSuite
// starts it, its TearDownTestSuite stops it, and each test's SetUp calls
// Require, which skips the test, saying so, when cupsd is not installed and
// fails it when the service did not start.
class SuitePrintService {
public:
  void Start(const std::string& queue) {
    const std::string cupsd = FindCupsd();
    if (cupsd.empty()) {
      skip_ = "cupsd is not installed (Debian package cups-daemon)";
      return;
    }
    service_ = std::make_unique<LocalPrintService>(cupsd, queue);
    if (!service_->Start(failure_)) {
      if (failure_.empty()) failure_ = "the print service did not start";
      return;
    }
    // Every request of the client library goes to our service.
    setenv("CUPS_SERVER", service_->Server().c_str(), 1);
  }
  void Stop() {
    unsetenv("CUPS_SERVER");
    service_.reset();
    skip_.clear();
    failure_.clear();
  }
  void Require() const {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }
  LocalPrintService* operator->() const { return service_.get(); }

private:
  std::unique_ptr<LocalPrintService> service_;
  std::string skip_;
  std::string failure_;
};

}  // namespace testsupport
