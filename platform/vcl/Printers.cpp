/*
 * Wraps one printer behind a canvas. Choosing a printer by index, by name or as the file port
 * stores a DEVMODEA buffer for it. Handle lazily builds an information context for measuring, and
 * BeginDoc swaps it for a printing context and starts the job. NewPage, EndDoc and Abort move the
 * job on. After HoldJob, EndDoc leaves the document open, so several BeginDoc/EndDoc pairs share
 * one job until ReleaseJob. The canvas takes its context from Handle, and ReleaseHandle detaches
 * the canvas before deleting the context.
 */
#include "Printers.h"

#include <cstring>

#include "Canvas.h"
#include "DeviceContext.h"
#include "Printing.h"

namespace {

// The printer's canvas: its handle is the printer's, its font keeps its
// size at the device's resolution.
class TPrinterCanvas : public TCanvas {
public:
  explicit TPrinterCanvas(TPrinter& printer) : printer_(printer) {}

protected:
  // With no printer the canvas stays without a handle. The font keeps its point size when its
  // pixels-per-inch changes to the device's, e.g. 10 pt stays 10 pt at 600 dpi.
  void CreateHandle() override {
    HDC dc = printer_.Handle();
    if (!dc) return;
    SetHandle(dc);
    const int32_t dpi = GetDeviceCaps(dc, LOGPIXELSY);
    if (dpi > 0 && dpi != Font.PixelsPerInch) {
      const int32_t size = Font.Size();
      Font.PixelsPerInch = dpi;
      Font.SetSize(size);
    }
  }

private:
  TPrinter& printer_;
};

}  // namespace

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() {
  // An open or held job is aborted before its context is deleted.
  if (printing_ || heldOpen_) Abort();
  ReleaseHandle();
}

TCanvas& TPrinter::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TPrinterCanvas>(*this);
  return *canvas_;
}

void TPrinter::LoadPrinters() {
  // The list is read once. Names added later by SetPrinterName stay in it.
  if (loaded_) return;
  loaded_ = true;
  std::vector<std::u16string> names;
  if (EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, names))
    for (const auto& name : names) printers_.push_back(Utf16ToUtf8(name));
}

const std::vector<std::string>& TPrinter::Printers() {
  LoadPrinters();
  return printers_;
}

int32_t TPrinter::PrinterIndex() {
  // The first query selects the default printer.
  if (!selected_) SetPrinterIndex(-1);
  return index_;
}

void TPrinter::SetPrinterIndex(int32_t index) {
  if (printing_ || heldOpen_) throw EPrinter("Cannot change the printer while printing");
  LoadPrinters();
  if (index == -1) {
    // The default's index is used. With no match the first printer is chosen, and with an empty
    // list the index stays -1.
    const std::string def = GetDefaultPrinterName();
    index = -1;
    for (size_t i = 0; i < printers_.size(); ++i)
      if (printers_[i] == def) index = static_cast<int32_t>(i);
    if (index < 0 && !printers_.empty()) index = 0;
  } else if (index < 0 || static_cast<size_t>(index) >= printers_.size()) {
    throw EPrinter("Printer index out of range");
  }
  // This drops any context made for the previous printer.
  ReleaseHandle();
  index_ = index;
  selected_ = true;
  filePort_ = false;
  devMode_.assign(sizeof(DEVMODEA), 0);
  DEVMODEA defaults;
  if (index_ >= 0) {
    const std::string& name = printers_[static_cast<size_t>(index_)];
    // Long names are cut to one byte short of the field.
    std::strncpy(defaults.dmDeviceName, name.c_str(), sizeof defaults.dmDeviceName - 1);
  }
  std::memcpy(devMode_.data(), &defaults, sizeof defaults);
}

void TPrinter::SetPrinterName(const std::string& device) {
  LoadPrinters();
  for (size_t i = 0; i < printers_.size(); ++i)
    if (printers_[i] == device) return SetPrinterIndex(static_cast<int32_t>(i));
  // An unknown name is appended and selected, so Printers() grows by one.
  printers_.push_back(device);
  SetPrinterIndex(static_cast<int32_t>(printers_.size() - 1));
}

void TPrinter::SelectFilePort() {
  if (printing_ || heldOpen_) throw EPrinter("Cannot change the printer while printing");
  ReleaseHandle();
  index_ = -1;
  selected_ = true;
  filePort_ = true;
  devMode_.assign(sizeof(DEVMODEA), 0);
  const DEVMODEA defaults;
  std::memcpy(devMode_.data(), &defaults, sizeof defaults);
}

void TPrinter::SetDevMode(const DEVMODEA& devMode) {
  if (printing_ || heldOpen_) throw EPrinter("Cannot change the printer while printing");
  PrinterIndex();
  // Ignored when there is no printer and no file port. The device name is copied from the current
  // selection, so this cannot switch printers.
  if (index_ < 0 && !filePort_) return;
  ReleaseHandle();
  DEVMODEA settings = devMode;
  std::memcpy(settings.dmDeviceName, reinterpret_cast<const DEVMODEA*>(devMode_.data())->dmDeviceName,
              sizeof settings.dmDeviceName);
  std::memcpy(devMode_.data(), &settings, sizeof settings);
}

void TPrinter::SetOutputFile(const std::string& fileName) {
  if (printing_ || heldOpen_) throw EPrinter("Cannot change the printer while printing");
  outputFile_ = fileName;
}

void TPrinter::GetPrinter(std::string& device, std::string& driver, std::string& port, DEVMODEA*& devMode) {
  PrinterIndex();
  driver.clear();
  port.clear();
  // The file port reports an empty device and kFilePort as port. The driver is always empty.
  if (filePort_) {
    device.clear();
    port = kFilePort;
    devMode = reinterpret_cast<DEVMODEA*>(devMode_.data());
    return;
  }
  if (index_ < 0) {
    device.clear();
    devMode = nullptr;
    return;
  }
  device = printers_[static_cast<size_t>(index_)];
  devMode = reinterpret_cast<DEVMODEA*>(devMode_.data());
}

void TPrinter::ReleaseHandle() {
  // The canvas lets go of the context first.
  if (canvas_) canvas_->SetHandle(nullptr);
  if (dc_) DeleteDC(dc_);
  dc_ = nullptr;
}

HDC TPrinter::Handle() {
  if (!dc_) {
    std::string device, driver, port;
    DEVMODEA* devMode = nullptr;
    GetPrinter(device, driver, port, devMode);
    // Only a measuring context. It stays null when no printer is selected, and PageWidth and
    // PageHeight then pass null on.
    if (devMode) dc_ = CreateICA(driver.c_str(), device.c_str(), port.c_str(), devMode);
  }
  return dc_;
}

int32_t TPrinter::PageWidth() { return GetDeviceCaps(Handle(), HORZRES); }
int32_t TPrinter::PageHeight() { return GetDeviceCaps(Handle(), VERTRES); }

void TPrinter::BeginDoc() {
  if (printing_) throw EPrinter("Printing in progress");
  // This reuses the context kept open by a held EndDoc and starts a page without a new document.
  if (heldOpen_) {
    // The next part of a held job.
    if (StartPage(dc_) <= 0) {
      Abort();
      throw EPrinter("The print job could not be started");
    }
    pageNumber_ = 1;
    printing_ = true;
    return;
  }
  std::string device, driver, port;
  DEVMODEA* devMode = nullptr;
  GetPrinter(device, driver, port, devMode);
  if (!devMode) throw EPrinter("There is no default printer currently selected");
  ReleaseHandle();
  dc_ = CreateDCA(driver.c_str(), device.c_str(), port.c_str(), devMode);
  if (!dc_) throw EPrinter("Printer selected is not valid");
  const std::u16string title = Utf8ToUtf16(Title);
  const std::u16string output = Utf8ToUtf16(outputFile_);
  DOCINFOW info;
  info.lpszDocName = title.empty() ? nullptr : title.c_str();
  info.lpszOutput = output.empty() ? nullptr : output.c_str();
  aborted_ = false;
  pageNumber_ = 1;
  // The job continues until Abort sets aborted_.
  SetAbortProc(dc_, [this](HDC, INT) { return aborted_ ? FALSE : TRUE; });
  if (StartDocW(dc_, &info) <= 0 || StartPage(dc_) <= 0) {
    // Read before any further call.
    const DWORD error = GetLastError();
    ReleaseHandle();
    if (error == ERROR_MOD_NOT_FOUND) throw EPrinter(PrintServiceError());
    throw EPrinter("The print job could not be started");
  }
  printing_ = true;
}

void TPrinter::NewPage() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  EndPage(dc_);
  StartPage(dc_);
  ++pageNumber_;
}

void TPrinter::EndDoc() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  // The page is closed but the document is left open for the next BeginDoc.
  if (held_ && !aborted_) {
    EndPage(dc_);
    printing_ = false;
    pageNumber_ = 0;
    heldOpen_ = true;
    return;
  }
  if (!aborted_) {
    EndPage(dc_);
    ::EndDoc(dc_);
  }
  printing_ = false;
  aborted_ = false;
  pageNumber_ = 0;
  ReleaseHandle();
}

void TPrinter::Abort() {
  // Does nothing when no job is open or held.
  if (!printing_ && !heldOpen_) return;
  AbortDoc(dc_);
  aborted_ = true;
  printing_ = false;
  heldOpen_ = false;
  ReleaseHandle();
}

void TPrinter::HoldJob() { held_ = true; }

bool TPrinter::ReleaseJob() {
  held_ = false;
  // Clearing held_ first makes this EndDoc finish the document.
  if (printing_) {
    EndDoc();
    return true;
  }
  // Nothing held: reports whether the last job ended without an abort.
  if (!heldOpen_) return !aborted_;
  heldOpen_ = false;
  const bool finished = ::EndDoc(dc_) > 0;
  ReleaseHandle();
  return finished;
}

// One printer for the process, built on first call.
TPrinter& Printer() {
  static TPrinter printer;
  return printer;
}
