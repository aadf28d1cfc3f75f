#include "platform/ui/message_queue.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/window.h"

namespace {

std::deque<MSG>& Queue() {
  static std::deque<MSG> queue;
  return queue;
}

struct Timer {
  HWND window;
  uintptr_t id;
  UINT elapse;
  uint64_t due;
};

std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}

uint64_t& Now() {
  static uint64_t now = 0;
  return now;
}

}  // namespace

BOOL PostMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(window)) return FALSE;
  Queue().push_back(MSG{window, message, wParam, lParam});
  GetUiBackend().Posted();
  return TRUE;
}

size_t PumpPostedMessages() {
  size_t handled = 0;
  while (!Queue().empty()) {
    MSG msg = Queue().front();
    Queue().pop_front();
    if (!IsWindow(msg.hwnd)) continue;
    SendMessageTo(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    ++handled;
  }
  return handled;
}

size_t PostedMessageCount() { return Queue().size(); }

void ForgetWindowMessages(HWND window) {
  auto& q = Queue();
  q.erase(std::remove_if(q.begin(), q.end(), [&](const MSG& m) { return m.hwnd == window; }),
          q.end());
  auto& t = Timers();
  for (const Timer& timer : t) {
    if (timer.window == window) GetUiBackend().TimerChanged(window, timer.id, 0, false);
  }
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.window == window; }),
          t.end());
}

void SetWindowTimer(HWND window, uintptr_t id, UINT elapse) {
  KillWindowTimer(window, id);
  Timers().push_back(Timer{window, id, elapse, Now() + elapse});
  GetUiBackend().TimerChanged(window, id, elapse, true);
}

bool KillWindowTimer(HWND window, uintptr_t id) {
  auto& t = Timers();
  auto it = std::find_if(t.begin(), t.end(),
                         [&](const Timer& x) { return x.window == window && x.id == id; });
  if (it == t.end()) return false;
  t.erase(it);
  GetUiBackend().TimerChanged(window, id, 0, false);
  return true;
}

void FireTimer(HWND window, uintptr_t id) {
  auto& t = Timers();
  bool running = std::any_of(t.begin(), t.end(),
                             [&](const Timer& x) { return x.window == window && x.id == id; });
  if (running && IsWindow(window)) SendMessageTo(window, WM_TIMER, id, 0);
}

void AdvanceTimers(UINT milliseconds) {
  uint64_t end = Now() + milliseconds;
  for (;;) {
    auto& t = Timers();
    auto next = std::min_element(t.begin(), t.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next == t.end() || next->due > end) break;
    Now() = next->due;
    next->due += std::max<UINT>(next->elapse, 1);
    HWND w = next->window;
    uintptr_t id = next->id;
    FireTimer(w, id);
    PumpPostedMessages();
  }
  Now() = end;
}
