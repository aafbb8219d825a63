// The one application object of the window tests, on Qt's offscreen
// platform. It is freed after the last test, before Qt's own globals go at
// the exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "Application.h"

namespace guitest {

inline TApplication* application = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    delete application;
    application = nullptr;
  }
};
inline const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "lumbrafold";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (application == nullptr) application = new TApplication(argc, argv);
  return *application;
}

}  // namespace guitest
