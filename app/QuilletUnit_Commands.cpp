// The commands of the view, copy, save, settings, tools and help menus and
// their tool-bar buttons.
#include <QAction>
#include <QMenu>
#include <QToolBar>

#include "Application.h"
#include "QuilletUnit.h"

// Each menu entry, pop-up entry and tool-bar button gets its handler here; a second call adds a
// second connection, so one click would then run the handler twice.
void TForm1::ConnectCommands() {
  // A command's error is shown where the command ran, as the message loop
  // shows it, without unwinding through the toolkit's event delivery (which
  // is not written for exceptions and loses the event's memory on the way).
  auto on = [this](QAction* entry, auto handler) {
    // A null entry is skipped, so a menu item that was never created leaves nothing connected
    // rather than failing.
    if (entry)
      connect(entry, &QAction::triggered, this, [handler] {
        // The handler is copied into the slot, so each connection keeps its own captured this.
        try {
          handler();
        } catch (const std::exception& e) {
          // Only exceptions derived from std::exception are caught and shown here; any other
          // thrown type still leaves the slot.
          ShowException(e);
        }
      });
  };
  on(Close1, [this] { Close1Click(); });
  on(Print1, [this] { Print1Click(); });
  on(PrinterSetup1, [this] { PrinterSetup1Click(); });
  on(ZoomIn1, [this] { ZoomIn1Click(); });
  on(ZoomOut1, [this] { ZoomOut1Click(); });
  on(ZoomTo1, [this] { ZoomTo1Click(); });
  on(ActualSize1, [this] { ActualSize1Click(); });
  on(FitPage1, [this] { FitPage1Click(); });
  on(FitWidth1, [this] { FitWidth1Click(); });
  // Clockwise asks for 270 and counterclockwise for 90, the same angles the matching tool-bar
  // buttons pass below.
  on(RotateClockwise1, [this] { RotateView(270); });
  on(RotateCounterclockwise1, [this] { RotateView(90); });
  on(FirstPage1, [this] { FirstPage1Click(); });
  on(PreviousPage1, [this] { PreviousPage1Click(); });
  on(NextPage1, [this] { NextPage1Click(); });
  on(LastPage1, [this] { LastPage1Click(); });
  on(GotoPage1, [this] { GotoPage1Click(); });
  // The menu, pop-up and tool-bar copy commands share handlers, so a change to Copy1Click or
  // Copyasimage2Click reaches all of them.
  on(Copyastext1, [this] { Copy1Click(); });
  on(Copyasimage1, [this] { Copyasimage2Click(); });
  on(Copyasimageandadjust1, [this] { Copyasimage3Click(); });
  on(PopupCopyText, [this] { Copy1Click(); });
  on(PopupCopyImage, [this] { Copyasimage2Click(); });
  on(PopupCopyAdjust, [this] { Copyasimage3Click(); });
  // Save As in the menu runs the tool-bar Save button's handler.
  on(SaveAs1, [this] { AdvToolBarButton2Click(); });
  on(GeneralSettings1, [this] { GeneralSettings1Click(); });
  on(EmailSettings1, [this] { EmailSettings1Click(); });
  on(ExtractDocument1, [this] { ExtractDocument1Click(); });
  on(BatchExtractionWizard1, [this] { BatchExtraction1Click(); });
  on(SplitMerge1, [this] { SplitPDFpages1Click(); });
  on(About1, [this] { About1Click(); });

  // Buttons are matched by their exact, case-sensitive tooltip text; a button whose tooltip is
  // changed or matches none of these stays unconnected.
  for (QAction* button : AdvToolBar1->actions()) {
    const QString hint = button->toolTip();
    // Only the first matching hint applies, so each button gets at most one handler from this
    // loop.
    if (hint == "Print") on(button, [this] { Print1Click(); });
    else if (hint == "First Page") on(button, [this] { FirstPage1Click(); });
    else if (hint == "Previous Page") on(button, [this] { PreviousPage1Click(); });
    else if (hint == "Next Page") on(button, [this] { NextPage1Click(); });
    else if (hint == "Last Page") on(button, [this] { LastPage1Click(); });
    else if (hint == "Copy as text") on(button, [this] { Copy1Click(); });
    else if (hint == "Copy as image") on(button, [this] { Copyasimage2Click(); });
    else if (hint == "Copy as image and adjust size") on(button, [this] { Copyasimage3Click(); });
    else if (hint == "Save") on(button, [this] { AdvToolBarButton2Click(); });
    else if (hint == "Zoom In") on(button, [this] { ZoomIn1Click(); });
    else if (hint == "Zoom Out") on(button, [this] { ZoomOut1Click(); });
    else if (hint == "Rotate Counterclockwise") on(button, [this] { RotateView(90); });
    else if (hint == "Rotate Clockwise") on(button, [this] { RotateView(270); });
    else if (hint == "Actual Size") on(button, [this] { ActualSize1Click(); });
    else if (hint == "Fit Page") on(button, [this] { FitPage1Click(); });
    else if (hint == "Fit Width") on(button, [this] { FitWidth1Click(); });
    else if (hint == "General Settings") on(button, [this] { GeneralSettings1Click(); });
  }
}
