/*
 * Builds PDF content-stream text in one buffer. Text-state operators (font, fill colour, scaling,
 * rise, spacing, render mode) are kept as ready-made text and written only while marked pending,
 * just before the next text is drawn. OnWriteBack runs after Reset and after each DrawText so the
 * owner can copy the content out.
 */
#include "CorvanPDFLibraryPainter.h"

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFont.h"

TPDFPainter::TPDFPainter() { Reset(); }

// Every state operator goes back to its default and is marked pending, so the next DrawText writes
// them all again.
void TPDFPainter::Reset() {
  buffer_.clear();
  font_ = nullptr;
  fontSize_ = 0;
  fontOperator_.clear();
  fillColorOperator_ = "0 0 0 rg";
  strokeColorOperator_ = "0 0 0 RG";
  lineOperator_ = "1 w";
  dashOperator_ = "[] 0 d";
  scalingOperator_ = "100 Tz";
  riseOperator_ = "0 Ts";
  spacingOperator_ = "0 Tw 0 Tc";
  renderMode_ = 0;
  fontPending_ = fillColorPending_ = scalingPending_ = risePending_ = spacingPending_ = renderModePending_ = true;
  if (OnWriteBack) OnWriteBack();
}

void TPDFPainter::LoadContent(const std::string& text) {
  buffer_ = text;
  // The trailing space keeps operators appended later apart from the loaded content.
  if (!buffer_.empty() && buffer_.back() != ' ') buffer_ += ' ';
}

void TPDFPainter::SetFont(TPDFFont* font, double size) {
  // A size of zero or below becomes 1. A null font leaves the current font and size as they were.
  if (size <= 0) size = 1;
  if (!font) return;
  font_ = font;
  fontSize_ = size;
  fontOperator_ = "/" + font->ResourceName() + " " + FormatPDFNumber(size, Precision) + " Tf";
  fontPending_ = true;
  fillColorPending_ = true;
}

void TPDFPainter::Write(const std::string& text) {
  buffer_ += text;
  buffer_ += '\n';
}

void TPDFPainter::WriteNumber(double value) {
  buffer_ += FormatPDFNumber(value, Precision);
  buffer_ += ' ';
}

void TPDFPainter::DrawText(const std::u16string& text, double x, double y) {
  if (renderModePending_) {
    Write(std::to_string(renderMode_) + " Tr");
    renderModePending_ = false;
  }
  if (fontPending_ && !fontOperator_.empty()) Write(fontOperator_);
  if (fillColorPending_) Write(fillColorOperator_);
  if (scalingPending_) Write(scalingOperator_);
  if (risePending_) Write(riseOperator_);
  if (spacingPending_) Write(spacingOperator_);

  // A buffer ending in "ET\n" has its ET removed, so back-to-back draws share one BT…ET block.
  // This only happens when no pending operator was written just before.
  if (buffer_.size() >= 3 && buffer_.compare(buffer_.size() - 3, 3, "ET\n") == 0)
    buffer_.resize(buffer_.size() - 3);
  else
    Write("BT");
  buffer_ += "1 0 0 1 ";
  WriteNumber(x);
  WriteNumber(y);
  Write("Tm");

  std::u16string shown = text;
  for (char16_t& c : shown)
    if (c == u'\u00A0') c = u' ';
  const std::string bytes = font_ ? font_->EncodeText(shown) : std::string();
  std::string escaped;
  escaped.reserve(bytes.size() + 2);
  // Bytes that would end or break a PDF literal string are backslash-escaped.
  for (char c : bytes) {
    switch (c) {
      case '\b': escaped += "\\b"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\f': escaped += "\\f"; break;
      case '\r': escaped += "\\r"; break;
      case '(': case ')': case '\\':
        escaped += '\\';
        escaped += c;
        break;
      default: escaped += c;
    }
  }
  Write("(" + escaped + ")Tj");
  Write("ET");

  double width = 0;
  if (font_)
    for (char16_t c : shown) width += font_->CharWidth(c);
  // Glyph widths are in thousandths of the font size: widths summing to 1500 at size 12 advance x
  // by 18.
  currentX_ = x + width * fontSize_ / 1000.0;
  currentY_ = y;
  fontPending_ = fillColorPending_ = scalingPending_ = risePending_ = spacingPending_ = false;
  if (OnWriteBack) OnWriteBack();
}

std::string TPDFPainter::GetContent() const {
  std::string content = buffer_;
  // The returned content always ends in a newline.
  if (content.empty() || content.back() != '\n') content += '\n';
  return content;
}
