// Window messages sent synchronously to a window procedure. Windows here are
// receivers that code registers: a handle stands for a callback, and
// SendMessageA calls it at once on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

#include "WinTypes.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using TWindowProcedure = std::function<LRESULT(UINT Msg, WPARAM wParam, LPARAM lParam)>;

// A new window handle whose messages go to Procedure; the handle's value
// fits a 32-bit integer.
HWND RegisterMessageWindow(TWindowProcedure Procedure);
void UnregisterMessageWindow(HWND Window);
// The handle that a 32-bit window value stands for.
HWND WindowFromValue(int32_t Value);
int32_t WindowToValue(HWND Window);

// Calls the window's procedure and returns its result; 0 for a handle that
// names no window.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
