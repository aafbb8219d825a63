// A stand-in for the desktop's opener (xdg-open) put first on PATH: it
// records each argument vector it is started with, one line per argument
// and an empty line after each start, so that a test sees what the program
// hands the real launcher.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

class TStandInOpener {
public:
  TStandInOpener() {
    const std::filesystem::path script = dir_ / "xdg-open";
    testsupport::WriteFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                            (dir_ / "log").string() + "'\necho >> '" + (dir_ / "log").string() +
                                            "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (dir_.Path().string() + ":" + savedPath_).c_str(), 1);
  }
  ~TStandInOpener() { ::setenv("PATH", savedPath_.c_str(), 1); }
  TStandInOpener(const TStandInOpener&) = delete;
  TStandInOpener& operator=(const TStandInOpener&) = delete;

  // The argument vectors of the first `count` starts (fewer when the opener
  // was not started that often within a minute). Starts that overlap are
  // recorded in no particular order.
  std::vector<std::vector<std::string>> Starts(size_t count) const {
    std::vector<std::vector<std::string>> starts;
    for (int wait = 0; wait < 600; ++wait) {
      starts = Read();
      if (starts.size() >= count) break;
      QCoreApplication::processEvents();
      QThread::msleep(100);
    }
    return starts;
  }

  // The arguments of the n-th start, counted from 1; waits for it as Starts.
  std::vector<std::string> Start(size_t n) const {
    const auto starts = Starts(n);
    return starts.size() >= n ? starts[n - 1] : std::vector<std::string>{};
  }

private:
  std::vector<std::vector<std::string>> Read() const {
    std::vector<std::vector<std::string>> starts;
    std::istringstream log(std::filesystem::exists(dir_ / "log") ? testsupport::ReadFileBytes(dir_ / "log") : "");
    std::vector<std::string> args;
    for (std::string line; std::getline(log, line);) {
      if (!line.empty()) {
        args.push_back(line);
        continue;
      }
      starts.push_back(args);
      args.clear();
    }
    return starts;
  }

  testsupport::ScratchDir dir_;
  std::string savedPath_;
};
