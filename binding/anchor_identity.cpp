#include "binding/anchor_identity.h"

#include <utility>

#include "binding/machine_identity.h"

namespace {

CheckedIdentityCollector& CurrentCollector() {
  static CheckedIdentityCollector collector = CollectMachineIdentity;
  return collector;
}

}  // namespace

int CollectAnchorIdentity(char* out, int size, std::string* failure) {
  std::string why;
  int n = CurrentCollector()(out, size, &why);
  if (n > 0) return n;
  if (why.empty()) {
    why = n == 0 ? "the machine identity is empty" : "no machine identity can be formed";
  }
  if (failure) *failure = std::move(why);
  return n;
}

ScopedIdentityCollector::ScopedIdentityCollector(CheckedIdentityCollector collector)
    : previous_(std::exchange(CurrentCollector(), std::move(collector))) {}

ScopedIdentityCollector::ScopedIdentityCollector(IdentityCollector collector)
    : ScopedIdentityCollector(CheckedIdentityCollector(
          [collector = std::move(collector)](char* out, int size, std::string*) {
            return collector(out, size);
          })) {}

ScopedIdentityCollector::~ScopedIdentityCollector() { CurrentCollector() = std::move(previous_); }
