// The key server's replies and the codecs under them. The first byte picks what the
// rest goes to; destinations are heap blocks of exactly their stated size, so that a
// write past one is caught.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/key_server/form_codec.h"
#include "app/key_server/key_server_reply.h"

namespace {

void Codecs(std::string_view text, size_t room) {
  int size = static_cast<int>(room);
  std::vector<char> encoded(room);
  UrlEncode(text.data(), static_cast<int>(text.size()), encoded.data(), size);
  std::vector<char> decoded(room);
  UrlDecode(text.data(), static_cast<int>(text.size()), decoded.data(), size);
  (void)UrlDecodeString(text);

  unsigned length = 0;
  if (Base64Decode(text.data(), static_cast<unsigned>(text.size()), nullptr, length)) {
    std::vector<uint8_t> bytes(length);
    unsigned capacity = length;
    (void)Base64Decode(text.data(), static_cast<unsigned>(text.size()), bytes.data(), capacity);
    unsigned small = length / 2;
    (void)Base64Decode(text.data(), static_cast<unsigned>(text.size()), bytes.data(), small);
  }
  (void)Base64DecodeString(text);
  if (Base64Encode(text.data(), static_cast<unsigned>(text.size()), nullptr, length)) {
    std::vector<char> chars(length);
    unsigned capacity = length;
    (void)Base64Encode(text.data(), static_cast<unsigned>(text.size()), chars.data(), capacity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string card, sd, ap, op, key, error;
  switch (data[0] % 4) {
    case 0:
      (void)ParseKeyCardReply(text, card, sd, ap, op, error);
      break;
    case 1:
      (void)ParsePublicKeyReply(text, key, error);
      break;
    case 2:
      Codecs(text, 1 + data[0] / 4);
      break;
    default:
      if (!text.empty()) {
        (void)SplitString(text.substr(1), text.substr(0, 1 + static_cast<unsigned char>(text[0]) % 3));
      }
      (void)ParseErrorCode(text);
      break;
  }
  return 0;
}
