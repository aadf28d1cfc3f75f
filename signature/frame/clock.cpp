#include "signature/frame/clock.h"

#include <ctime>

namespace {
LibClockFunction g_clock = nullptr;
}

uint32_t LibNow() {
  if (g_clock) return g_clock();
  return static_cast<uint32_t>(std::time(nullptr));
}

LibClockFunction SetLibClockForTesting(LibClockFunction clock) {
  LibClockFunction previous = g_clock;
  g_clock = clock;
  return previous;
}
