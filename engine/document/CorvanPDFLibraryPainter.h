// Writes new page-description operators after the content of the selected
// page's last content stream and hands the whole content back after every
// drawing operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TPDFFont;

class TPDFPainter {
public:
  TPDFPainter();
  TPDFPainter(const TPDFPainter&) = delete;
  TPDFPainter& operator=(const TPDFPainter&) = delete;

  // Called after each drawing operation (and by Reset).
  std::function<void()> OnWriteBack;
  // Decimals of every number written.
  int32_t Precision = 4;

  // Empties the content and restores the default state.
  void Reset();
  // The content becomes text, followed by a blank unless it is empty or ends
  // with one.
  void LoadContent(const std::string& text);
  // A size not above 0 becomes 1; a nil font changes nothing.
  void SetFont(TPDFFont* font, double size);
  // Shows text (already limited to the font's characters) at (x, y) in page
  // space.
  void DrawText(const std::u16string& text, double x, double y);
  // The whole content, ending with a line feed.
  std::string GetContent() const;

  TPDFFont* Font() const { return font_; }
  double FontSize() const { return fontSize_; }
  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }

private:
  void Write(const std::string& text);
  void WriteNumber(double value);

  std::string buffer_;
  TPDFFont* font_ = nullptr;
  double fontSize_ = 0;
  std::string fontOperator_;
  std::string fillColorOperator_;
  std::string scalingOperator_;
  std::string riseOperator_;
  std::string spacingOperator_;
  int32_t renderMode_ = 0;
  bool fontPending_ = true, fillColorPending_ = true, scalingPending_ = true, risePending_ = true,
       spacingPending_ = true, renderModePending_ = true;
  // Settings of drawing operations other than text; they never reach the
  // output.
  std::string strokeColorOperator_, lineOperator_, dashOperator_;
  double currentX_ = 0, currentY_ = 0;
};
