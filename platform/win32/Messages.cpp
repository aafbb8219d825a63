/*
 * Keeps one process-wide table from handle values to window procedures. Registering takes the next
 * value, which starts at 0x10000 and grows by 4 and is never handed out twice; unregistering
 * erases the entry. SendMessageA looks the value up and calls the procedure directly, on the
 * calling thread.
 */
#include "Messages.h"

#include <map>
#include <utility>

namespace {

struct TWindowTable {
  std::map<intptr_t, TWindowProcedure> Procedures;
  intptr_t Next = 0x10000;
};

TWindowTable& Table() {
  static TWindowTable table;
  return table;
}

}  // namespace

HWND RegisterMessageWindow(TWindowProcedure Procedure) {
  TWindowTable& table = Table();
  const intptr_t value = table.Next;
  // The counter only grows, so a handle that was unregistered is never reused.
  table.Next += 4;
  table.Procedures[value] = std::move(Procedure);
  return reinterpret_cast<HWND>(value);
}

void UnregisterMessageWindow(HWND Window) { Table().Procedures.erase(reinterpret_cast<intptr_t>(Window)); }

// Only the low 32 bits of a handle survive WindowToValue, so a round trip through a value returns
// the same handle only while Next stays below 2^31.
HWND WindowFromValue(int32_t Value) { return reinterpret_cast<HWND>(static_cast<intptr_t>(Value)); }

int32_t WindowToValue(HWND Window) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(Window)); }

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TWindowTable& table = Table();
  const auto found = table.Procedures.find(reinterpret_cast<intptr_t>(hWnd));
  if (found == table.Procedures.end()) return 0;
  // A copy: the procedure may unregister its own window.
  const TWindowProcedure procedure = found->second;
  return procedure(Msg, wParam, lParam);
}
