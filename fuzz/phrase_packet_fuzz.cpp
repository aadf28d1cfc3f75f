#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "signature/codec/packet_tag.h"
#include "signature/codec/phrase_key.h"
#include "signature/frame/lib_error.h"

namespace {

const char* const kPhrases[] = {nullptr, "", "Kod\xe0"
                                             "Fraza-7"};

// A number of zero value reads (its bit count is not 0) but is written back as bit
// count 0, which no reader accepts; such keys are not expected to round-trip.
bool AllNumbersNonZero(const KeyMaterial& k, int tag) {
  auto nonZero = [](const uint8_t* field, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (field[i]) return true;
    }
    return false;
  };
  bool pub = nonZero(k.n, sizeof(k.n)) && nonZero(k.e, sizeof(k.e));
  if (tag != 5) return pub;
  return pub && nonZero(k.d, sizeof(k.d)) && nonZero(k.p, sizeof(k.p)) && nonZero(k.q, sizeof(k.q)) &&
         nonZero(k.u, sizeof(k.u));
}

}  // namespace

// First byte: bit 0 the tag (5 or 6), bits 1-2 the phrase; the rest is the key
// packet's body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int tag = (data[0] & 1) ? TagSecretKey : TagPublicKey;
  const char* phrase = kPhrases[((data[0] >> 1) & 3) % 3];
  std::vector<uint8_t> bytes(data + 1, data + size);
  KeyMaterial key{};
  int consumed = 0;
  int rc = RunLibEntry([&] {
    PacketBody body;
    body.Init(bytes.data(), static_cast<int>(bytes.size()), tag);
    consumed = ReadKeyPacketWithPhrase(body, &key, phrase);
    return 0;
  });
  if (rc < 0) return 0;
  if (consumed < 0 || static_cast<size_t>(consumed) > bytes.size()) __builtin_trap();
  if (!AllNumbersNonZero(key, tag)) return 0;

  // Written back, the key reads the same.
  std::vector<uint8_t> out(2048);
  KeyMaterial again{};
  rc = RunLibEntry([&] {
    PacketBody body;
    body.Init(out.data(), static_cast<int>(out.size()), StreamWrite, tag);
    int written = WriteKeyPacketWithPhrase(body, key, phrase, nullptr, 0);
    PacketBody in;
    in.Init(out.data(), written, tag);
    ReadKeyPacketWithPhrase(in, &again, phrase);
    return 0;
  });
  if (rc != 0) __builtin_trap();
  if (std::memcmp(key.n, again.n, sizeof(key.n)) || std::memcmp(key.d, again.d, sizeof(key.d)) ||
      std::memcmp(key.u, again.u, sizeof(key.u)) || key.serial != again.serial) {
    __builtin_trap();
  }
  return 0;
}
