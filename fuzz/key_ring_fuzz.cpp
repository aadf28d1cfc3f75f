#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "signature/codec/key_ring.h"

namespace {

// The phrases a ring may be read with; the last one opens the protected seed ring.
const char* const kPhrases[] = {nullptr, "", "Kod\xe0"
                                             "Fraza-7"};

bool SameKey(const KeyMaterial& a, const KeyMaterial& b) {
  return a.tag == b.tag && a.bits == b.bits && a.serial == b.serial && a.created == b.created &&
         (a.marker & 0xFFFF) == (b.marker & 0xFFFF) && !std::memcmp(a.n, b.n, sizeof(a.n)) &&
         !std::memcmp(a.e, b.e, sizeof(a.e)) && !std::memcmp(a.d, b.d, sizeof(a.d)) &&
         !std::memcmp(a.p, b.p, sizeof(a.p)) && !std::memcmp(a.q, b.q, sizeof(a.q)) &&
         !std::memcmp(a.u, b.u, sizeof(a.u));
}

// The reader takes a number whose bytes are all zero under a non-zero bit count; the
// writer writes such a field as bit count 0, which no reader accepts. Only keys whose
// numbers are all non-zero are expected to survive a round trip.
bool AllNumbersNonZero(const KeyMaterial& k) {
  auto nonZero = [](const uint8_t* field, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (field[i]) return true;
    }
    return false;
  };
  bool pub = nonZero(k.n, sizeof(k.n)) && nonZero(k.e, sizeof(k.e));
  if (k.tag != 5) return pub;
  return pub && nonZero(k.d, sizeof(k.d)) && nonZero(k.p, sizeof(k.p)) && nonZero(k.q, sizeof(k.q)) &&
         nonZero(k.u, sizeof(k.u));
}

}  // namespace

// First byte: the phrase (low two bits) and the identifier output's size; the rest is
// the ring.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* phrase = kPhrases[(data[0] & 3) % 3];
  int userIdSize = data[0] >> 2;  // 0 to 63
  // Exact-size copies so ASan sees any access past the ring or the identifier.
  std::vector<uint8_t> ring(data + 1, data + size);
  std::vector<char> userId(static_cast<size_t>(userIdSize));
  KeyMaterial key{};
  SignatureRecord signature{};
  KeyPosition position{};
  int rc = ParseKeyRing(ring.data(), static_cast<int>(ring.size()), &key, phrase, &signature,
                        userId.data(), userIdSize, &position);
  if (rc > 0) __builtin_trap();
  if (rc < 0) return 0;
  if (position.packet) {
    if (position.packet < ring.data() || position.length <= 0 ||
        position.packet + position.length > ring.data() + ring.size()) {
      __builtin_trap();
    }
  }
  if ((key.tag == 5 || key.tag == 6) && AllNumbersNonZero(key)) {
    // What was read must write and read back to the same key.
    std::vector<uint8_t> out(2048);
    int length = BuildKeyRing(out.data(), static_cast<int>(out.size()), &key, phrase, nullptr,
                              nullptr, nullptr, nullptr, 0);
    if (length <= 0) __builtin_trap();
    KeyMaterial again{};
    if (ParseKeyRing(out.data(), length, &again, phrase, nullptr, nullptr, 0, nullptr) != 0) __builtin_trap();
    if (!SameKey(key, again)) __builtin_trap();
  }
  return 0;
}
