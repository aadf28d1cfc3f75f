// Identities for the binding tests: a fixed text in place of this computer's.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "binding/anchor_identity.h"

inline constexpr char kTestIdentity[] = "TROVAX TEST IDENTITY";
inline constexpr char kOtherIdentity[] = "ANOTHER COMPUTER";

inline IdentityCollector FixedIdentity(const std::string& text) {
  return [text](char* out, int size) -> int {
    if (out == nullptr || size <= 0) return -1;
    std::memset(out, 0, static_cast<size_t>(size));
    if (text.size() + 1 > static_cast<size_t>(size)) return -1;
    std::memcpy(out, text.data(), text.size());
    return static_cast<int>(text.size());
  };
}

// A computer on which no identity can be formed.
inline IdentityCollector NoIdentity() {
  return [](char* out, int size) -> int {
    if (out && size > 0) std::memset(out, 0, static_cast<size_t>(size));
    return 0;
  };
}

// A computer one of whose identity sources is there but cannot be read.
inline CheckedIdentityCollector UnreadableSource(const std::string& source) {
  return [source](char* out, int size, std::string* why) -> int {
    if (out && size > 0) std::memset(out, 0, static_cast<size_t>(size));
    if (why) *why = "cannot read " + source + ": Input/output error";
    return -1;
  };
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}
