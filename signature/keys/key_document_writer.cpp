#include <openssl/crypto.h>

#include <cstring>

#include "signature/codec/packet_stream.h"
#include "signature/frame/lib_error.h"
#include "signature/frame/library.h"
#include "signature/keys/key_document.h"

namespace {

// Eight decimal digits hold every length and serial a reader can take back.
constexpr uint32_t kMaxEightDigits = 99999999;

// A CR or LF inside a fixed-width field would split its line; the reader would then
// refuse the document.
bool HasLineBreak(const char* text, int width) {
  for (int i = 0; i < width && text[i]; ++i) {
    if (text[i] == '\r' || text[i] == '\n') return true;
  }
  return false;
}

bool Writable(const KeyDocumentInfo& info) {
  if (info.version < 0 || info.version > 99) return false;
  if (info.ownerSerial > kMaxDocumentSerial || info.signerSerial > kMaxDocumentSerial) return false;
  if (info.bodyLength > kMaxEightDigits || info.bodyBinaryLength > kMaxEightDigits ||
      info.signatureLength > kMaxEightDigits)
    return false;
  if (HasLineBreak(info.type, 2) || HasLineBreak(info.ownerUserId, kDocumentUserIdLength) ||
      HasLineBreak(info.signerUserId, kDocumentUserIdLength))
    return false;
  if (!info.body && info.bodyLength > 0) return false;
  if (!info.signature && info.signatureLength > 0) return false;
  return true;
}

}  // namespace

int WriteKeyDocument(char* output, int capacity, const KeyDocumentInfo* info) {
  if (!output || !info) return ERR_BAD_ARGUMENT;
  if (!Writable(*info)) return ERR_BAD_ARGUMENT;
  PacketStream out;
  out.Init(output, capacity, StreamWrite);
  int rc = RunLibEntry([&] {
    // The first field (the length of what follows it) is filled in at the end.
    out.Printf("%08ld%.2ld%-2.2s%.8ld%.8ld%.8ld\r\n", 0L, static_cast<long>(info->version),
               info->type, static_cast<long>(info->bodyLength),
               static_cast<long>(info->bodyBinaryLength), static_cast<long>(info->signatureLength));
    out.Printf("%-20.20s%.8ld\r\n", info->ownerUserId, static_cast<long>(info->ownerSerial));
    out.Printf("%-20.20s%.8ld\r\n", info->signerUserId, static_cast<long>(info->signerSerial));
    out.Printf("BEGIN\r\n");
    out.Write(info->body, static_cast<int>(info->bodyLength));
    out.Printf("\r\nEND\r\n");
    out.Printf("BEGIN SIGNATURE\r\n");
    if (info->signatureLength > 0) out.Write(info->signature, static_cast<int>(info->signatureLength));
    out.Printf("\r\nEND SIGNATURE");
    const int size = out.Size();
    // A truncated line leaves the position at the end of the room, so a document
    // that fits with its NUL ends before the capacity.
    if (size >= out.capacity) ThrowLibError(ERR_NO_MEMORY);
    char head[16];
    FormatTo(head, sizeof(head), "%08ld", static_cast<long>(size - 8));
    out.Seek(0, SeekStart);
    out.Write(head, 8);
    out.Seek(size, SeekStart);
    output[size] = '\0';
    return size;
  });
  if (rc < 0) {
    if (capacity > 0) OPENSSL_cleanse(output, static_cast<size_t>(capacity));
    return ERR_NO_MEMORY;
  }
  return rc;
}
