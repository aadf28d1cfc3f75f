#include "platform/ui/backend.h"

#include "platform/ui/headless.h"

namespace {

UiBackend*& Installed() {
  static UiBackend* installed = nullptr;
  return installed;
}

// Without a screen and without a script: every modal loop and box fails at once.
HeadlessUi& Fallback() {
  static HeadlessUi fallback(false);
  return fallback;
}

}  // namespace

UiBackend& GetUiBackend() { return Installed() ? *Installed() : Fallback(); }

void SetUiBackend(UiBackend* backend) { Installed() = backend; }

UiBackend* InstalledUiBackend() { return Installed(); }
