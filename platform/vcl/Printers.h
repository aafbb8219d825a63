// TPrinter: the class library's printer object. It selects one printer of
// the print service, keeps that printer's DEVMODE settings, and runs one job
// at a time on a device context of the printing layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Rtl.h"
#include "WinTypes.h"

struct DEVMODEA;
class TCanvas;

CORVAN_DECLARE_EXCEPTION(EPrinter, Exception)

class TPrinter {
public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The printers of the print service, read on first use.
  const std::vector<std::string>& Printers();
  // The selected printer; -1 selects the default printer. Selecting (also
  // the same index again) loads the printer's default settings.
  int32_t PrinterIndex();
  void SetPrinterIndex(int32_t index);
  // Selects a printer by device name (a name of the print service or an
  // ipp:// URI), adding it to Printers when it is not listed.
  void SetPrinterName(const std::string& device);

  // Selects the file port instead of a printer of the print service: the
  // device asks the service nothing, its sheet comes from the DEVMODE alone
  // (A4 when it names no paper), and its jobs go to the output file.
  void SelectFilePort();

  // The selected device and its settings; devMode is null when no printer
  // is selected. The DEVMODE stays the printer object's own.
  void GetPrinter(std::string& device, std::string& driver, std::string& port, DEVMODEA*& devMode);
  // Replaces the selected device's settings (its device name stays).
  void SetDevMode(const DEVMODEA& devMode);

  // The PDF file that jobs are written to instead of going to the print
  // service; empty (the default) for the service.
  void SetOutputFile(const std::string& fileName);
  const std::string& OutputFile() const { return outputFile_; }

  std::string Title;

  // One job: BeginDoc raises EPrinter while printing or when the job cannot
  // be started; NewPage and EndDoc raise EPrinter when not printing.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  // While a job is held, the jobs begun on the printer are parts of one
  // job: the first BeginDoc starts it, each later one begins a new page of
  // it, and EndDoc ends only a part. ReleaseJob ends the job (false when it
  // could not be finished); Abort gives the whole job up.
  void HoldJob();
  bool ReleaseJob();
  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  int32_t PageNumber() const { return pageNumber_; }

  // Printable size in device pixels.
  int32_t PageWidth();
  int32_t PageHeight();
  // The job's device context while printing, otherwise an information
  // context of the selected printer; null without a printer.
  HDC Handle();
  // The canvas on Handle, its font at the device's resolution.
  TCanvas& Canvas();

private:
  void LoadPrinters();
  void ReleaseHandle();

  std::unique_ptr<TCanvas> canvas_;
  std::vector<std::string> printers_;
  bool loaded_ = false;
  int32_t index_ = -1;
  bool selected_ = false;
  std::vector<uint8_t> devMode_;
  HDC dc_ = nullptr;
  bool filePort_ = false;
  std::string outputFile_;
  bool held_ = false;
  bool heldOpen_ = false;  // a held job is started and between parts
  bool printing_ = false;
  bool aborted_ = false;
  int32_t pageNumber_ = 0;
};

// The program's global printer object, created on first use.
TPrinter& Printer();
