// The engine of the window tests: documents of blank pages whose pixels
// tell where on the page they lie, texts, information and security codes
// chosen by the test, and a record of the calls that matter.
//
// A page rendered at d DPI is a 24-bit picture of round(width × d) by
// round(height × d) pixels; the pixel (x, y) has red = x × 72 / d and
// green = y × 72 / d (its position in points, modulo 256) and blue = 40 ×
// the page number.
#pragma once

#include <QFile>
#include <QImage>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Classes.h"
#include "EngineSeam.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "Graphics.h"

struct TFakeDocument {
  int32_t pages = 1;
  double widthInches = 8.5, heightInches = 11;
  std::u16string password;  // empty: not encrypted
};

class TFakeEngine : public TEngineSeam {
public:
  // Document information, flags and security codes (item -> code; missing: 0).
  std::map<int32_t, std::u16string> info;
  int32_t linearized = 0, encryptionKind = 0, keyBits = 0;
  std::map<int32_t, int32_t> security;
  // Page size in the selected units when not negative; else the document's.
  double mediaWidth = -1, mediaHeight = -1;
  // Page texts by page number; when empty, pageText for every page.
  std::map<int32_t, std::u16string> pageTexts;
  // The file-level calls, in order: ReadFilePageText, ExportPagesToFiles,
  // DrawTextAt, SaveDocumentFile.
  std::vector<std::string> calls;
  // ExportPagesToFiles writes "page N" placeholders instead of pictures.
  bool placeholderExports = false;

  // Documents by file name (UTF-8); any other name cannot be opened.
  std::map<std::string, TFakeDocument> files;
  std::u16string pageText = u"  page text\r\n";
  std::u16string areaText = u"\t area text \n";

  // What the window asked for.
  int32_t opens = 0;
  std::vector<std::u16string> passwords;
  int32_t units = 0, corner = 0, page = 1;
  double captureLeft = 0, captureTop = 0, captureWidth = 0, captureHeight = 0;
  int32_t captureKind = -1;
  std::vector<double> renderedDpis;
  // The page export reports success and writes no file.
  bool exportWritesNothing = false;

  static uint8_t Red(int32_t x, double dpi) { return static_cast<uint8_t>(int64_t(std::floor(x * 72 / dpi)) & 255); }
  static uint8_t Green(int32_t y, double dpi) { return static_cast<uint8_t>(int64_t(std::floor(y * 72 / dpi)) & 255); }

  TBitmap Page(int32_t number, double dpi) const {
    const TFakeDocument& d = doc_;
    TBitmap bitmap(static_cast<int32_t>(std::nearbyint(d.widthInches * dpi)),
                   static_cast<int32_t>(std::nearbyint(d.heightInches * dpi)), TPixelFormat::pf24bit);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
      uint8_t* row = bitmap.ScanLine(y);
      for (int32_t x = 0; x < bitmap.Width(); ++x) {
        row[x * 3] = static_cast<uint8_t>(40 * number);
        row[x * 3 + 1] = Green(y, dpi);
        row[x * 3 + 2] = Red(x, dpi);
      }
    }
    return bitmap;
  }

  int32_t OpenDocumentFile(const std::u16string& fileName, const std::u16string& password) override {
    ++opens;
    lastError_ = 0;
    const auto it = files.find(QString::fromStdU16String(fileName).toStdString());
    if (it == files.end()) {
      lastError_ = 401;
      return 0;
    }
    if (!it->second.password.empty()) {
      passwords.push_back(password);
      if (password != it->second.password) {
        lastError_ = 404;
        return 0;
      }
    }
    doc_ = it->second;
    page = 1;
    return 1;
  }
  int32_t TakeLastError() override {
    const int32_t e = lastError_;
    lastError_ = 0;
    return e;
  }
  int32_t GetPageTotal() override { return doc_.pages; }
  int32_t SetCurrentPage(int32_t p) override {
    if (p >= 1 && p <= doc_.pages) page = p;
    return page == p ? 1 : 0;
  }
  int32_t SelectUnitSystem(int32_t u) override {
    units = u;
    return 1;
  }
  int32_t SelectOriginCorner(int32_t c) override {
    corner = c;
    return 1;
  }
  double MediaWidthInUnits() override {
    if (mediaWidth >= 0) return mediaWidth;
    return units == 2 ? doc_.widthInches : doc_.widthInches * 72;
  }
  double MediaHeightInUnits() override {
    if (mediaHeight >= 0) return mediaHeight;
    return units == 2 ? doc_.heightInches : doc_.heightInches * 72;
  }
  int32_t SetTextCaptureArea(double left, double top, double width, double height) override {
    captureLeft = left;
    captureTop = top;
    captureWidth = width;
    captureHeight = height;
    return width != 0 && height != 0 ? 1 : 2;
  }
  std::u16string ExtractPageText(int32_t kind) override {
    captureKind = kind;
    return areaText;
  }
  std::u16string ReadFilePageText(const std::u16string& fileName, const std::u16string& password, int32_t page,
                                  int32_t kind) override {
    calls.push_back("ReadFilePageText(" + Utf16ToUtf8(fileName) + ", \"" + Utf16ToUtf8(password) + "\", " +
                    IntToStr(page) + ", " + IntToStr(kind) + ")");
    captureKind = kind;
    if (!pageTexts.empty()) {
      auto it = pageTexts.find(page);
      return it == pageTexts.end() ? std::u16string() : it->second;
    }
    const auto it = files.find(QString::fromStdU16String(fileName).toStdString());
    if (it == files.end() || it->second.password != password) return {};
    return pageText;
  }
  int32_t ExportPageToStream(double dpi, int32_t p, int32_t format, TStream& stream) override {
    renderedDpis.push_back(dpi);
    if (format != 0) return 0;
    Page(std::clamp(p, 1, doc_.pages), dpi).SaveToStream(stream);
    return 1;
  }
  int32_t ExportPagesToFiles(double dpi, int32_t first, int32_t last, int32_t format,
                             const std::u16string& fileName) override {
    calls.push_back("ExportPagesToFiles(" + IntToStr(static_cast<int64_t>(dpi)) + ", " + IntToStr(first) + ", " +
                    IntToStr(last) + ", " + IntToStr(format) + ", " + Utf16ToUtf8(fileName) + ")");
    if (exportWritesNothing) return 1;
    const QString name = QString::fromStdU16String(fileName);
    if (placeholderExports) {
      const qsizetype dot = name.lastIndexOf('.');
      for (int32_t p = first; p <= last; ++p)
        testsupport::WriteFileBytes((name.left(dot) + QString::number(p) + name.mid(dot)).toStdString(),
                                    "page " + IntToStr(p));
      return 1;
    }
    const qsizetype dot = name.lastIndexOf('.');
    for (int32_t p = first; p <= last; ++p) {
      const QString out = name.left(dot) + QString::number(p) + name.mid(dot);
      const TBitmap bitmap = Page(p, dpi);
      if (format == 0) {
        bitmap.SaveToFile(out.toStdU16String());
        continue;
      }
      TMemoryStream bmp;
      bitmap.SaveToStream(bmp);
      QImage image;
      image.loadFromData(reinterpret_cast<const uchar*>(bmp.Memory()), static_cast<int>(bmp.Size()), "BMP");
      const char* kinds[8] = {"BMP", "JPEG", nullptr, nullptr, nullptr, "PNG", "GIF", "TIFF"};
      if (format < 8 && kinds[format] && format != 6) {
        image.save(out, kinds[format]);
      } else {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(format == 4 ? "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%EOF\n" : "vector");
      }
    }
    return 1;
  }
  int32_t PackPrintOptions(int32_t, int32_t, const std::u16string&) override { return 0; }
  int32_t PrintPageRangeByName(const std::u16string&, int32_t, int32_t, int32_t) override { return 0; }
  int32_t PrintPageRangeOnPrinter(TPrinter&, int32_t, int32_t, int32_t) override { return 0; }
  std::u16string GetDocumentInfoItem(int32_t item) override {
    auto it = info.find(item);
    return it == info.end() ? std::u16string() : it->second;
  }
  int32_t GetLinearizedFlag() override { return linearized; }
  int32_t GetEncryptionKind() override { return encryptionKind; }
  int32_t GetEncryptionKeyBits() override { return keyBits; }
  int32_t QuerySecurityItem(int32_t item) override {
    auto it = security.find(item);
    return it == security.end() ? 0 : it->second;
  }
  int32_t DrawTextAt(double x, double y, const std::u16string& text) override {
    calls.push_back("DrawTextAt(" + IntToStr(static_cast<int64_t>(x)) + ", " + IntToStr(static_cast<int64_t>(y)) +
                    ", " + Utf16ToUtf8(text) + ")");
    return 1;
  }
  // The result SaveDocumentFile gives.
  int32_t saveResult = 1;
  int32_t SaveDocumentFile(const std::u16string& fileName) override {
    calls.push_back("SaveDocumentFile(" + Utf16ToUtf8(fileName) + ")");
    return saveResult;
  }

private:
  TFakeDocument doc_{1, 8.5, 11, u""};
  int32_t lastError_ = 0;
};
