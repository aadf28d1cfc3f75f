// Marks a value computed from secrets as public, for the memory checker that runs the
// private operation with its secrets marked undefined: a record's validity and a
// prime's length are public, the bits they come from are not. Does nothing outside
// the checker (and nothing at all without its header).
#pragma once

#include <cstddef>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
inline void Declassify(const void* value, size_t size) {
  (void)VALGRIND_MAKE_MEM_DEFINED(value, size);
}
#else
inline void Declassify(const void*, size_t) {}
#endif
