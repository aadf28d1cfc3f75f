// The per-user registry file: where it lives, reading it, and changing it. Changes take
// an exclusive lock on a lock file beside it, read the file afresh under the lock, apply
// the change and write the whole file atomically, so two programs writing at once lose
// nothing of each other's values.
#pragma once

#include <functional>
#include <string>

#include "platform/files/files.h"
#include "platform/registry/registry_document.h"

// TROVAX_REGISTRY_FILE when set, else $XDG_CONFIG_HOME/trovax/registry.reg, else
// ~/.config/trovax/registry.reg.
[[nodiscard]] std::string RegistryFilePath();

struct RegistryRead {
  bool ok = false;
  RegistryDocument document;
  std::string error;
};

// A missing file reads as an empty registry; an unreadable or malformed one is an error.
[[nodiscard]] RegistryRead ReadRegistry();

// Applies `change` to the current registry and writes it back. A file that cannot be
// read or parsed is left alone and the change is refused, so a damaged file is never
// overwritten with less than it held.
[[nodiscard]] FileResult UpdateRegistry(const std::function<void(RegistryDocument&)>& change);
