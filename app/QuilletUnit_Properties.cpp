// Document properties: information items, file facts, page size and the
// security settings of the shown document in one message box.
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <cstdio>

#include "EngineSeam.h"
#include "QuilletUnit.h"
#include "Rtl.h"

namespace {

// Rounded to two decimals (halves to even) in the general format with the
// user's decimal separator.
QString GeneralFormat(double value) {
  // "%.15g" gives up to 15 significant digits and drops trailing zeros: 12.50 gives "12.5" and 3.0
  // gives "3". The dot is then swapped for the locale's separator, "12,5" in a comma locale.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  QString text = QString::fromLatin1(buffer);
  text.replace('.', QLocale().decimalPoint());
  return text;
}

// Example: 11.694 becomes 1169.4, rounds to 1169, and divides back to 11.69.
QString TwoDecimals(double value) { return GeneralFormat(static_cast<double>(Round(value * 100.0)) / 100.0); }

// keyBits: the odd RC4 key length that code 14 names.
QString SecurityCodeText(int32_t code, int32_t keyBits) {
  static const char* const texts[] = {"None",
                                      "Adobe Standard Security",
                                      "No",
                                      "Yes",
                                      "Fully Allowed",
                                      "Not Allowed",
                                      "Allowed",
                                      "40-bit RC4 (Acrobat 3.x, 4.x)",
                                      "128-bit RC4 (Acrobat 5.x)",
                                      "Unknown",
                                      "Low Resolution",
                                      "Not Available",
                                      "128-bit AES (Acrobat 7.x)",
                                      "256-bit AES (Acrobat 9.x)"};
  // Codes 0 to 13 index the table directly. Codes other than 14 and 15 give empty text.
  if (code >= 0 && code <= 13) return QString::fromLatin1(texts[code]);
  // The engine's codes for RC4 keys between 40 and 128 bits and for AES-256
  // of revision 6.
  if (code == 14) return keyBits > 0 ? QString::number(keyBits) + "-bit RC4" : QString("RC4");
  if (code == 15) return QStringLiteral("256-bit AES (Acrobat X)");
  return {};
}

int64_t FileSizeOf(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError("Cannot open file \"" + fileName.toStdString() + "\". " + file.errorString().toStdString());
  return file.size();
}

}  // namespace

QString TForm1::PdfDateToText(const QString& text) {
  // The date is read from fixed positions after its two-character prefix: characters 2–5, 6–7,
  // 8–9, then three pairs for the time. Anything after the 16th character is ignored, and text
  // shorter than 16 characters gives an empty date.
  if (text.size() < 16) return {};
  return text.mid(2, 4) + "-" + text.mid(6, 2) + "-" + text.mid(8, 2) + " " + text.mid(10, 2) + ":" +
         text.mid(12, 2) + ":" + text.mid(14, 2);
}

QString TForm1::DocumentPropertiesText() {
  TEngineSeam* engine = PdfEngine;
  if (engine == nullptr) return {};
  // Info items 1 to 6 are the text fields, 7 and 8 the two dates, and 0 the version.
  auto item = [engine](int32_t i) { return QString::fromStdU16String(engine->GetDocumentInfoItem(i)); };
  const QFileInfo info(PdfFileName);
  QStringList lines;
  lines << "File        : " + info.fileName();
  lines << "Author      : " + item(1);
  lines << "Title       : " + item(2);
  lines << "Subject     : " + item(3);
  lines << "Keyword     : " + item(4);
  lines << "Creator     : " + item(5);
  lines << "Producer    : " + item(6);
  lines << "Created on  : " + PdfDateToText(item(7));
  lines << "Modified on : " + PdfDateToText(item(8));
  lines << "PDF Version : " + item(0);
  lines << "Location    : " + info.absolutePath() + "/";
  const int64_t bytes = FileSizeOf(PdfFileName);
  // The size is in kilobytes to two decimals: 2048 bytes gives 2048*100/1024 = 200, which becomes
  // "2KB(2048 Bytes)".
  lines << "File Size   : " + GeneralFormat(static_cast<double>(Round(static_cast<double>(bytes) * 100.0 / 1024.0)) / 100.0) + "KB(" + QString::number(bytes) +
               " Bytes)";
  // Unit system 2 is selected before the media size is read, and the line labels the result in
  // inches. The selection stays in effect after this method.
  engine->SelectUnitSystem(2);
  const double width = engine->MediaWidthInUnits();
  const double height = engine->MediaHeightInUnits();
  lines << "Page Size   : " + TwoDecimals(width) + " x " + TwoDecimals(height) + " in";
  lines << "Total Page  : " + QString::number(PageCount);
  lines << "Fast View   : " + QString(engine->GetLinearizedFlag() != 0 ? "Yes" : "No");
  QString encryption = QStringLiteral("No");
  if (engine->GetEncryptionKind() != 0) encryption = QString::number(engine->GetEncryptionKeyBits()) + "-bit encryption";
  lines << "Encryption  : " + encryption;
  lines << QString();
  static const char* const labels[11] = {"Security Method",
                                         "User Password",
                                         "Master Password",
                                         "Printing",
                                         "Changing the Document",
                                         "Content Copying or Extraction",
                                         "Authoring Comments and Form Fields",
                                         "Form Field Fill-in or Signing",
                                         "Content Accessibility",
                                         "Document Assembly",
                                         "Encryption Level"};
  for (int32_t i = 0; i <= 10; ++i) {
    // Each of the eleven security items gets one label, padded to 35 columns. For code 14, item 13
    // supplies the key length.
    const int32_t code = engine->QuerySecurityItem(i);
    lines << QString::fromLatin1(labels[i]).leftJustified(35, ' ') + ": " +
                 SecurityCodeText(code, code == 14 ? engine->QuerySecurityItem(13) : 0);
  }
  // Lines are joined with CR LF.
  return lines.join("\r\n");
}

void TForm1::AdvToolBarButton15Click() {
  // Without an open document or an engine, no box is shown.
  if (TempFileStem.isEmpty() || PdfEngine == nullptr) return;
  const QString text = DocumentPropertiesText();
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Document Properties"), text, QMessageBox::Ok, this);
  box.exec();
}
