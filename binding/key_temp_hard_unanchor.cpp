#include "binding/key_temp_hard_unanchor.h"

#include <cstdio>

KeyTempHardUnAnchor::KeyTempHardUnAnchor(bool enabled, const char* path)
    : KeyHardAnchor(enabled), path(path ? path : "") {
  unanchorResult_ = UnanchorFile(path);
  reanchor = unanchorResult_ == 1;
  this->enabled = reanchor;
}

KeyTempHardUnAnchor::~KeyTempHardUnAnchor() {
  if (reanchor && Reanchor() != 0) {
    std::fprintf(stderr, "The key file \"%s\" could not be bound to this computer again: %s\n", path.c_str(),
                 LastErrorText().c_str());
  }
}

int KeyTempHardUnAnchor::Reanchor() {
  if (!reanchor) return 0;
  reanchor = false;
  return AnchorFile(path.c_str());
}
