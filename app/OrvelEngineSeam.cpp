/*
 * Adapts the engine library to the TEngineSeam interface that the window calls. The constructor
 * creates one TCorvanPDFLibrary1111 held in engine_, and every override forwards its arguments
 * unchanged to the library method of the same name and returns that method's result. Any state
 * behind these calls, such as the chosen units, the origin corner or the pending last error,
 * therefore belongs to that one library object. main builds a single instance, installs it with
 * SetEngineSeam and clears the seam before the instance is destroyed.
 */
#include "OrvelEngineSeam.h"

#include "CorvanPDFLibrary1111.h"

TOrvelEngineSeam::TOrvelEngineSeam() : engine_(std::make_unique<TCorvanPDFLibrary1111>()) {}
// Defined here, where TCorvanPDFLibrary1111 is a complete type, so the unique_ptr can delete it.
TOrvelEngineSeam::~TOrvelEngineSeam() = default;

int32_t TOrvelEngineSeam::OpenDocumentFile(const std::u16string& fileName, const std::u16string& password) {
  return engine_->OpenDocumentFile(fileName, password);
}
// Reading the last error also clears it, so a caller must take it right after the call whose
// failure it explains, for instance kFileChangedError 410.
int32_t TOrvelEngineSeam::TakeLastError() { return engine_->TakeLastError(); }
int32_t TOrvelEngineSeam::SaveDocumentFile(const std::u16string& fileName) {
  return engine_->SaveDocumentFile(fileName);
}
std::u16string TOrvelEngineSeam::GetDocumentInfoItem(int32_t item) { return engine_->GetDocumentInfoItem(item); }
int32_t TOrvelEngineSeam::GetLinearizedFlag() { return engine_->GetLinearizedFlag(); }
int32_t TOrvelEngineSeam::GetEncryptionKind() { return engine_->GetEncryptionKind(); }
int32_t TOrvelEngineSeam::GetEncryptionKeyBits() { return engine_->GetEncryptionKeyBits(); }
int32_t TOrvelEngineSeam::QuerySecurityItem(int32_t item) { return engine_->QuerySecurityItem(item); }
int32_t TOrvelEngineSeam::GetPageTotal() { return engine_->GetPageTotal(); }
int32_t TOrvelEngineSeam::SetCurrentPage(int32_t page) { return engine_->SetCurrentPage(page); }
int32_t TOrvelEngineSeam::SelectUnitSystem(int32_t units) { return engine_->SelectUnitSystem(units); }
int32_t TOrvelEngineSeam::SelectOriginCorner(int32_t corner) { return engine_->SelectOriginCorner(corner); }
// Both sizes come back in the unit system last chosen with SelectUnitSystem.
double TOrvelEngineSeam::MediaWidthInUnits() { return engine_->MediaWidthInUnits(); }
double TOrvelEngineSeam::MediaHeightInUnits() { return engine_->MediaHeightInUnits(); }
int32_t TOrvelEngineSeam::SetTextCaptureArea(double left, double top, double width, double height) {
  return engine_->SetTextCaptureArea(left, top, width, height);
}
std::u16string TOrvelEngineSeam::ExtractPageText(int32_t textKind) { return engine_->ExtractPageText(textKind); }
std::u16string TOrvelEngineSeam::ReadFilePageText(const std::u16string& fileName, const std::u16string& password,
                                                  int32_t page, int32_t textKind) {
  return engine_->ReadFilePageText(fileName, password, page, textKind);
}
int32_t TOrvelEngineSeam::DrawTextAt(double x, double y, const std::u16string& text) {
  return engine_->DrawTextAt(x, y, text);
}
// LastPageDrawnWhole reports on the page this call drew last, so it must be asked right after the
// export.
int32_t TOrvelEngineSeam::ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream) {
  return engine_->ExportPageToStream(dpi, page, format, stream);
}
// Overrides the seam's default answer of 1 with the library's own answer.
int32_t TOrvelEngineSeam::LastPageDrawnWhole() { return engine_->LastPageDrawnWhole(); }
int32_t TOrvelEngineSeam::ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                                             const std::u16string& fileName) {
  return engine_->ExportPagesToFiles(dpi, firstPage, lastPage, format, fileName);
}
int32_t TOrvelEngineSeam::PackPrintOptions(int32_t pageScaling, int32_t autoRotateCenter,
                                           const std::u16string& title) {
  return engine_->PackPrintOptions(pageScaling, autoRotateCenter, title);
}
int32_t TOrvelEngineSeam::PrintPageRangeByName(const std::u16string& printerName, int32_t firstPage,
                                               int32_t lastPage, int32_t options) {
  return engine_->PrintPageRangeByName(printerName, firstPage, lastPage, options);
}
int32_t TOrvelEngineSeam::PrintPageRangeOnPrinter(TPrinter& printer, int32_t firstPage, int32_t lastPage,
                                                  int32_t options) {
  return engine_->PrintPageRangeOnPrinter(printer, firstPage, lastPage, options);
}
