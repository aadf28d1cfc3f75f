// The library's clock: 32-bit seconds since 1970-01-01 UTC. Tests replace it.
#pragma once

#include <cstdint>

uint32_t LibNow();

using LibClockFunction = uint32_t (*)();
// Replaces the clock; nullptr restores the system clock. Returns the previous one.
LibClockFunction SetLibClockForTesting(LibClockFunction clock);
