// Key material on the stack that is zero when it starts and wiped when it goes.
#pragma once

#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

struct WipedMaterial {
  KeyMaterial material{};
  WipedMaterial() = default;
  WipedMaterial(const WipedMaterial&) = delete;
  WipedMaterial& operator=(const WipedMaterial&) = delete;
  ~WipedMaterial() { Wipe(material); }
  KeyMaterial* operator->() { return &material; }
  KeyMaterial* get() { return &material; }
};
