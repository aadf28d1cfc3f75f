// The Windows module functions the token engines and Keylib call, over dlopen. A bare
// file name goes through the module locator (module_locator.h); a name with a '/' is
// loaded as the path it is.
#pragma once

#include <string>

using HMODULE = void*;
using FARPROC = void (*)();

// The first candidate of the locator that dlopen accepts; null when none does.
[[nodiscard]] HMODULE LoadLibraryA(const char* fileName);

// The exported symbol, or null.
[[nodiscard]] FARPROC GetProcAddress(HMODULE module, const char* name);

// Releases one reference taken by LoadLibraryA; true on success.
bool FreeLibrary(HMODULE module);

// Why the last LoadLibraryA of this thread failed (dlopen's texts of every candidate
// tried), for diagnostics; empty after a success.
std::string LastModuleLoadError();
