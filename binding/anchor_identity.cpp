#include "binding/anchor_identity.h"

#include <utility>

#include "binding/machine_identity.h"

namespace {

IdentityCollector& CurrentCollector() {
  static IdentityCollector collector = CollectMachineIdentity;
  return collector;
}

}  // namespace

int CollectAnchorIdentity(char* out, int size) { return CurrentCollector()(out, size); }

ScopedIdentityCollector::ScopedIdentityCollector(IdentityCollector collector)
    : previous_(std::exchange(CurrentCollector(), std::move(collector))) {}

ScopedIdentityCollector::~ScopedIdentityCollector() { CurrentCollector() = std::move(previous_); }
