// Posted messages and timers. Posted messages wait until the handler that runs now has
// returned; the modal loops deliver them.
#pragma once

#include <cstddef>

#include "platform/ui/win_types.h"

BOOL PostMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers every posted message, including those posted meanwhile; the number handled.
size_t PumpPostedMessages();
size_t PostedMessageCount();

// Drops what waits for a window that goes away.
void ForgetWindowMessages(HWND window);

// Timers: the framework keeps them, the backend makes them tick.
void SetWindowTimer(HWND window, uintptr_t id, UINT elapse);
bool KillWindowTimer(HWND window, uintptr_t id);
void FireTimer(HWND window, uintptr_t id);  // delivers WM_TIMER when the timer runs
// Headless time: advances the clock and fires the timers that fall due, in order.
void AdvanceTimers(UINT milliseconds);
