// The key document reader: walks the documents of arbitrary text as the lookups do,
// checks that everything read lies inside the text, and that a document read writes
// back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "signature/keys/key_document.h"
#include "signature/keys/key_documents.h"

namespace {

bool Inside(const char* p, size_t n, const std::vector<char>& text) {
  return p >= text.data() && p + n <= text.data() + text.size();
}

void CheckRewrite(const KeyDocumentInfo& info) {
  std::vector<char> out(static_cast<size_t>(info.bodyLength) + info.signatureLength + 256);
  int n = WriteKeyDocument(out.data(), static_cast<int>(out.size()), &info);
  if (n == ERR_BAD_ARGUMENT) return;  // a serial or an identifier the writer refuses
  if (n <= 0) __builtin_trap();
  KeyDocumentInfo again{};
  if (ReadKeyDocument(out.data(), n, &again) != n) __builtin_trap();
  if (std::strcmp(again.type, info.type) || std::strcmp(again.ownerUserId, info.ownerUserId) ||
      again.ownerSerial != info.ownerSerial || again.bodyLength != info.bodyLength ||
      again.signatureLength != info.signatureLength ||
      std::memcmp(again.body, info.body, info.bodyLength))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  const int length = static_cast<int>(text.size());
  int offset = 0;
  for (;;) {
    KeyDocumentInfo info{};
    int consumed = ReadKeyDocument(text.data() + offset, length - offset, &info);
    if (consumed <= 0) break;
    if (consumed > length - offset) __builtin_trap();
    if (!Inside(info.body, info.bodyLength, text) || !Inside(info.signature, info.signatureLength, text))
      __builtin_trap();
    CheckRewrite(info);
    offset += consumed;
  }
  KeyMaterial material{};
  (void)FindPublicKeyDocument(text.data(), length, 0, &material, nullptr, nullptr);
  (void)ParseSecretKeyDocument(text.data(), length, nullptr, &material);
  return 0;
}
