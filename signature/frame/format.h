// Bounded formatting: the text is cut to fit and always terminated.
#pragma once

#include <cstdarg>

// Returns 0 for a size of 0 or less; otherwise the length actually stored.
int FormatBounded(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatBoundedV(char* buffer, int size, const char* format, va_list args);
