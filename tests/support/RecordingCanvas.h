// A generic canvas that writes down every call with its arguments, for tests
// of what draws through it (glyph outlines, Type 3 procedures, path helpers).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

namespace testsupport {

class RecordingCanvas : public TPDFGenericCanvas {
public:
  // With letters, path construction is written as the letters M, L, C, Q and
  // Z instead of the method names.
  explicit RecordingCanvas(bool letters = false) : letters_(letters) {}

  std::vector<std::string> calls;

  void NewPath() override { Log("NewPath", {}); }
  void MoveTo(double X, double Y) override { Log(letters_ ? "M" : "MoveTo", {X, Y}); }
  void LineTo(double X, double Y) override { Log(letters_ ? "L" : "LineTo", {X, Y}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Log(letters_ ? "C" : "CurveTo", {X1, Y1, X2, Y2, X3, Y3});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    Log(letters_ ? "Q" : "QuadCurveTo", {CX, CY, X, Y});
  }
  void ClosePath() override { Log(letters_ ? "Z" : "ClosePath", {}); }
  void Stroke() override { Log("Stroke", {}); }
  void Fill() override { Log("Fill", {}); }
  void FillAndStroke() override { Log("FillAndStroke", {}); }
  void DrawImage(TGraphic*, double, double, double, double, double, double) override { Log("DrawImage", {}); }

private:
  void Log(const char* name, std::initializer_list<double> values) {
    std::string s = name;
    for (double v : values) {
      char buf[32];
      snprintf(buf, sizeof buf, " %g", v);
      s += buf;
    }
    calls.push_back(s);
  }

  bool letters_;
};

}  // namespace testsupport
