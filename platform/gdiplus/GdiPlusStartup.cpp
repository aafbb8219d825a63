// Start-up and shut-down.
#include <atomic>

#include "GdiPlusObjects.h"

namespace {

// Tokens start at 1 and HookProc draws from the same counter, so issued tokens are nonzero;
// GdiplusShutdown ignores 0.
std::atomic<ULONG_PTR> gNextToken{1};
std::atomic<int> gStarted{0};

GpStatus HookProc(ULONG_PTR* token) {
  if (!token) return InvalidParameter;
  *token = gNextToken++;
  return Ok;
}

void UnhookProc(ULONG_PTR) {}

}  // namespace

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 2) return UnsupportedGdiplusVersion;
  // Without the background thread the caller receives the hook pair, so output must be supplied.
  if (input->SuppressBackgroundThread) {
    if (!output) return InvalidParameter;
    output->NotificationHook = HookProc;
    output->NotificationUnhook = UnhookProc;
  }
  *token = gNextToken++;
  ++gStarted;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  if (token != 0 && gStarted > 0) --gStarted;
}
