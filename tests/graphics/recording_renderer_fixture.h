// A test fixture that holds the recording renderer library loaded, so that
// its record of calls outlives the backends that load and free it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Modules.h"
#include "Rtl.h"

class RecordingRendererTest : public ::testing::Test {
protected:
  static std::u16string RendererPath() { return Utf8ToUtf16(CORVAN_TEST_RENDERER); }

  void SetUp() override {
    module_ = LoadLibraryW(RendererPath().c_str());
    ASSERT_NE(module_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(module_, "CPLRTest_Log"));
    clear_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "CPLRTest_Clear"));
    ASSERT_TRUE(log_ && clear_);
    clear_();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  // The calls recorded since the last look, without the renderer handle.
  std::string Calls() {
    std::string all = log_(), out;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      std::string line = all.substr(start, end - start);
      const size_t h = line.find(" ptr");
      if (h != std::string::npos && line.find(' ') == h) line.erase(h, 4);
      out += line + "\n";
      start = end + 1;
    }
    clear_();
    return out;
  }

private:
  HMODULE module_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
};
