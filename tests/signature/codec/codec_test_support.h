// Helpers shared by the codec tests: hex, the golden key-ring file, a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "signature/codec/packet_stream.h"
#include "signature/frame/clock.h"
#include "signature/frame/lib_error.h"
#include "signature/frame/library.h"

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Runs a throwing codec step the way an entry function does and returns its code.
template <typename Step>
int CodeOf(Step&& step) {
  return RunLibEntry([&] {
    step();
    return 0;
  });
}

// The values written by data/make_golden_key_ring.py.
class GoldenFile {
 public:
  GoldenFile() {
    std::ifstream in(std::string(TROVAX_TEST_DATA) + "/golden_key_ring.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto eq = line.find('=');
      values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  bool loaded() const { return !values_.empty(); }
  const std::string& text(const std::string& name) const { return values_.at(name); }
  Bytes bytes(const std::string& name) const { return FromHex(text(name)); }
  std::string str(const std::string& name) const {
    Bytes b = bytes(name);
    return std::string(b.begin(), b.end());
  }
  uint32_t number(const std::string& name) const { return static_cast<uint32_t>(std::stoul(text(name))); }

  // The golden key as material of the given tag (5 with the secret numbers).
  KeyMaterial Material(int tag) const {
    KeyMaterial m{};
    m.version = 3;
    m.tag = static_cast<int16_t>(tag);
    m.serial = number("serial");
    m.created = number("created");
    m.marker = tag == 6 ? number("marker") : 0;
    m.algorithm = 1;
    Place(bytes("n"), m.n, sizeof(m.n));
    Place(bytes("e"), m.e, sizeof(m.e));
    m.bits = static_cast<int16_t>(bytes("n").size() * 8);
    if (tag == 5) {
      Place(bytes("d"), m.d, sizeof(m.d));
      Place(bytes("p"), m.p, sizeof(m.p));
      Place(bytes("q"), m.q, sizeof(m.q));
      Place(bytes("u"), m.u, sizeof(m.u));
    }
    return m;
  }

  static void Place(const Bytes& number, uint8_t* field, size_t fieldLength) {
    std::memset(field, 0, fieldLength);
    std::memcpy(field + fieldLength - number.size(), number.data(), number.size());
  }

 private:
  std::map<std::string, std::string> values_;
};

// Every field of two materials but the user identifier.
inline void ExpectSameKey(const KeyMaterial& a, const KeyMaterial& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_EQ(a.created, b.created);
  EXPECT_EQ(a.marker, b.marker);
  EXPECT_EQ(a.algorithm, b.algorithm);
  EXPECT_EQ(0, std::memcmp(a.n, b.n, sizeof(a.n)));
  EXPECT_EQ(0, std::memcmp(a.e, b.e, sizeof(a.e)));
  EXPECT_EQ(0, std::memcmp(a.d, b.d, sizeof(a.d)));
  EXPECT_EQ(0, std::memcmp(a.p, b.p, sizeof(a.p)));
  EXPECT_EQ(0, std::memcmp(a.q, b.q, sizeof(a.q)));
  EXPECT_EQ(0, std::memcmp(a.u, b.u, sizeof(a.u)));
}

// Fixes the library clock for one test.
class FixedClock {
 public:
  explicit FixedClock(uint32_t now) {
    now_ = now;
    previous_ = SetLibClockForTesting([] { return now_; });
  }
  ~FixedClock() { SetLibClockForTesting(previous_); }

 private:
  static inline uint32_t now_ = 0;
  LibClockFunction previous_;
};
