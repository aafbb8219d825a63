// Canvas script output (mode 3): the page as an HTML page whose script draws
// its paths on an HTML5 canvas. Only the shapes and their solid colours are
// written; the text holds nothing but numbers and colour digits.
#include "Classes.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryPigmora.h"

// Writes the page head and opens the drawing function and its canvas check. Each Script call after
// this appends to that function's body until FinishHTML5Canvas closes it.
void TPDFPigmora::StartHTML5Canvas(TStream* Output) {
  ScriptStream = Output;
  Mode = kModeHTML5Canvas;
  WriteScript(
      "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
      "function CorvanPDFLibraryDraw() {\r\n"
      "  var canvas = document.getElementById(\"OPLCanvas\");\r\n"
      "  if (canvas.getContext) {\r\n"
      "    var ctx = canvas.getContext(\"2d\");\r\n");
}

// Closes the two braces StartHTML5Canvas left open and adds the canvas element. A Width of 800 and
// a Height of 600 give width="800" height="600".
void TPDFPigmora::FinishHTML5Canvas(int32_t Width, int32_t Height) {
  WriteScript(
      "  }\r\n"
      "}\r\n"
      "</script>\r\n"
      "</head><body onload=\"CorvanPDFLibraryDraw()\">\r\n"
      "<canvas id=\"OPLCanvas\" width=\"" +
      std::to_string(Width) + "\" height=\"" + std::to_string(Height) +
      "\"></canvas>\r\n"
      "</body></html>");
}

void TPDFPigmora::WriteScript(const std::string& Text) {
  // With no stream set, the text is dropped.
  if (ScriptStream) ScriptStream->WriteString(Text);
}

// Passes 3 as the precision argument to FormatPDFNumber.
std::string TPDFPigmora::FormatScriptNumber(double Value) { return FormatPDFNumber(Value, 3); }

// The low byte is written first, so 0x00336699 gives "996633", the byte order RendererDLLPaint
// reads as red, green and blue. The top byte is never written.
std::string TPDFPigmora::ColorToHex(int32_t Color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const uint32_t c = static_cast<uint32_t>(Color);
  std::string hex;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t byte = (c >> shift) & 0xFF;
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

void TPDFPigmora::ScriptNewPath() { WriteScript("ctx.beginPath();"); }

void TPDFPigmora::ScriptMoveTo(double X, double Y) {
  WriteScript("ctx.moveTo(" + FormatScriptNumber(X) + "," + FormatScriptNumber(Y) + ");");
}

void TPDFPigmora::ScriptLineTo(double X, double Y) {
  WriteScript("ctx.lineTo(" + FormatScriptNumber(X) + "," + FormatScriptNumber(Y) + ");");
}

void TPDFPigmora::ScriptCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  WriteScript("ctx.bezierCurveTo(" + FormatScriptNumber(X1) + "," + FormatScriptNumber(Y1) + "," +
              FormatScriptNumber(X2) + "," + FormatScriptNumber(Y2) + "," + FormatScriptNumber(X3) + "," +
              FormatScriptNumber(Y3) + ");");
}

void TPDFPigmora::ScriptQuadCurveTo(double CX, double CY, double X, double Y) {
  WriteScript("ctx.quadraticCurveTo(" + FormatScriptNumber(CX) + "," + FormatScriptNumber(CY) + "," +
              FormatScriptNumber(X) + "," + FormatScriptNumber(Y) + ");");
}

void TPDFPigmora::ScriptClosePath() { WriteScript("ctx.closePath();"); }

// The colour is read when the fill is written, not when the path starts.
void TPDFPigmora::ScriptFill() { WriteScript("ctx.fillStyle = \"#" + ColorToHex(FillColor) + "\";ctx.fill();"); }

void TPDFPigmora::ScriptStroke() {
  WriteScript("ctx.strokeStyle = \"#" + ColorToHex(StrokeColor) + "\";ctx.stroke();");
}
