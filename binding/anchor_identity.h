// The identity the anchored-file cipher keys itself with: this computer's
// (CollectMachineIdentity) unless a test has put another in its place.
#pragma once

#include <functional>

using IdentityCollector = std::function<int(char* out, int size)>;

// Fills out as CollectMachineIdentity does, from the collector in force.
[[nodiscard]] int CollectAnchorIdentity(char* out, int size);

// Puts a collector in force for the guard's lifetime (tests: a fixed identity, another
// computer, a computer without identity).
class ScopedIdentityCollector {
 public:
  explicit ScopedIdentityCollector(IdentityCollector collector);
  ~ScopedIdentityCollector();
  ScopedIdentityCollector(const ScopedIdentityCollector&) = delete;
  ScopedIdentityCollector& operator=(const ScopedIdentityCollector&) = delete;

 private:
  IdentityCollector previous_;
};
