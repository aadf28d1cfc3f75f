// The identity the anchored-file cipher keys itself with: this computer's
// (CollectMachineIdentity) unless a test has put another in its place.
#pragma once

#include <functional>
#include <string>

// Fills out as CollectMachineIdentity does; on -1 it may say why in the failure text.
using CheckedIdentityCollector = std::function<int(char* out, int size, std::string* failure)>;
using IdentityCollector = std::function<int(char* out, int size)>;

// Fills out as CollectMachineIdentity does, from the collector in force. When no
// identity results (0 or below) and `failure` is given, it says why.
[[nodiscard]] int CollectAnchorIdentity(char* out, int size, std::string* failure = nullptr);

// Puts a collector in force for the guard's lifetime (tests: a fixed identity, another
// computer, a computer without identity or with a source that cannot be read).
class ScopedIdentityCollector {
 public:
  explicit ScopedIdentityCollector(CheckedIdentityCollector collector);
  explicit ScopedIdentityCollector(IdentityCollector collector);
  ~ScopedIdentityCollector();
  ScopedIdentityCollector(const ScopedIdentityCollector&) = delete;
  ScopedIdentityCollector& operator=(const ScopedIdentityCollector&) = delete;

 private:
  CheckedIdentityCollector previous_;
};
