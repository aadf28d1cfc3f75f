// The library's error frame: a failure deep inside a parser or a codec throws LibError
// with its code, and the entry function turns it back into its int result. Owners of
// buffers and secrets are RAII objects, so every path frees and wipes.
#pragma once

#include <new>
#include <utility>

#include "signature/frame/library.h"

struct LibError {
  int code;
};

[[noreturn]] inline void ThrowLibError(int code) { throw LibError{code}; }

// Throws when `rc` is a failure code, otherwise returns it.
inline int CheckLib(int rc) {
  if (rc < 0) ThrowLibError(rc);
  return rc;
}

// Runs `body` (which returns int) at an entry function and maps what it throws to the
// library's result codes.
template <typename Body>
int RunLibEntry(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const LibError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}
