// The EPS writer: a canvas that turns one rendered page into an
// Encapsulated PostScript file (EPSF-3.0). Every coordinate arrives in PDF
// user space; the content stream's matrices go out as concat lines and the
// PostScript interpreter does the transformations. The file is held as a list
// of lines until SaveToStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryGenericCanvas.h"

class TBitmap;
class TStream;

class TPDFEPSExport : public TPDFGenericCanvas {
public:
  TPDFEPSExport();
  ~TPDFEPSExport() override;
  TPDFEPSExport(const TPDFEPSExport&) = delete;
  TPDFEPSExport& operator=(const TPDFEPSExport&) = delete;

  // Canvas slots. Only these move the current point.
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  // Images reach the writer only through WriteImage.
  void DrawImage(TGraphic* Image, double X1, double Y1, double X2, double Y2, double X3, double Y3) override;

  // Page box in PDF points.
  void BeginDocument(double Left, double Bottom, double Right, double Top);
  void EndDocument();
  // Every line followed by CR LF; the lines are kept, so saving twice writes
  // the same bytes twice.
  void SaveToStream(TStream& Stream) const;

  // One PostScript line per PDF operator.
  void WriteMoveTo(double X, double Y);
  void WriteLineTo(double X, double Y);
  void WriteCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void WriteCurveToV(double X2, double Y2, double X3, double Y3);
  void WriteCurveToY(double X1, double Y1, double X3, double Y3);
  void WriteClosePath();
  void WriteNewPath();
  void WriteFill(bool EvenOdd);
  void WriteStroke();
  void WriteClip(bool EvenOdd);
  void WriteConcatMatrix(const TPDFMatrix& M);
  void WriteLineWidth(double Width);
  void WriteLineCap(uint8_t Cap);
  void WriteLineJoin(uint8_t Join);
  void WriteMiterLimit(double Limit);
  void WriteSaveState();
  void WriteRestoreState();
  // Writes a complete colour-setting line unless it is the colour in effect.
  void WriteColor(const std::string& Command);
  // Paints Bitmap (1, 8, 24 or 32 bits per pixel) in the unit square of the
  // current matrix, optionally through Mask (any depth; converted to 24 bits
  // in place), its PostScript objects named after Key.
  void WriteImage(TBitmap& Bitmap, TBitmap* Mask, const std::string& Key, bool StencilMask);

  // A number's text with 4 decimals, or an integer's text, each followed by
  // one blank.
  static std::string NumberText(double Value);
  static std::string IntegerText(int64_t Value);
  // A custom-colour command in the form the writer puts out: the colorant
  // name made a safe PostScript string and, for several tints of a DeviceN
  // colour (whose CMYK values already hold the colour at those tints), the
  // single tint 1. Other commands come back unchanged.
  static std::string NormaliseCustomColor(const std::string& Command);

  // Appends Line after removing one trailing blank.
  void AddLine(const std::string& Line);

  TOrvelPDFStringList Lines;
  TOrvelPDFStringList CustomColors;
  TOrvelPDFStringList ColorStack;
  std::string LastColor;
  double CurrentX = 0;
  double CurrentY = 0;
};
