#include <cstring>

#include "signature/codec/packet_stream.h"
#include "signature/frame/lib_error.h"
#include "signature/frame/library.h"
#include "signature/keys/key_document.h"

namespace {

constexpr int kHeaderLineLength = 36;
constexpr int kIdentityLineLength = 28;
constexpr int kLineBufferSize = 512;

[[noreturn]] void Malformed() { ThrowLibError(ERR_BAD_DOCUMENT); }

bool IsLeadingBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Identity lines: 20 identifier characters (trailing blanks dropped) and 8 digits.
void ReadIdentity(const char* line, char* userId, uint32_t* serial) {
  int length = kDocumentUserIdLength;
  while (length > 0 && line[length - 1] == ' ') --length;
  std::memcpy(userId, line, static_cast<size_t>(length));
  userId[length] = '\0';
  *serial = static_cast<uint32_t>(ParseFixedDecimal(line + kDocumentUserIdLength, 8));
}

void ExpectLine(PacketStream& in, char* line, const char* expected) {
  in.ReadLine(line, kLineBufferSize);
  if (std::strcmp(line, expected) != 0) Malformed();
}

// Skips a body or signature located by its length; the rest of its line must be empty.
const char* SkipBlock(PacketStream& in, char* line, uint32_t length) {
  const char* start = reinterpret_cast<const char*>(in.Current());
  in.Seek(static_cast<long>(length), SeekCurrent);
  if (in.ReadLine(line, kLineBufferSize) != 0) Malformed();
  return start;
}

}  // namespace

int ReadKeyDocument(const char* text, int length, KeyDocumentInfo* info) {
  if (!text || !info) return ERR_BAD_ARGUMENT;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  if (length == 0) return 0;
  int skipped = 0;
  while (skipped < length && IsLeadingBlank(text[skipped])) ++skipped;

  KeyDocumentInfo read{};
  int rc = RunLibEntry([&] {
    PacketStream in;
    in.Init(text + skipped, length - skipped);
    char line[kLineBufferSize];

    if (in.ReadLine(line, sizeof(line)) != kHeaderLineLength) Malformed();
    long total = ParseFixedDecimal(line, 8);
    read.version = static_cast<int>(ParseFixedDecimal(line + 8, 2));
    read.type[0] = line[10];
    read.type[1] = line[11];
    read.type[2] = '\0';
    read.bodyLength = static_cast<uint32_t>(ParseFixedDecimal(line + 12, 8));
    read.bodyBinaryLength = static_cast<uint32_t>(ParseFixedDecimal(line + 20, 8));
    read.signatureLength = static_cast<uint32_t>(ParseFixedDecimal(line + 28, 8));
    if (total < 1 || read.bodyLength < 1) Malformed();

    if (in.ReadLine(line, sizeof(line)) != kIdentityLineLength) Malformed();
    ReadIdentity(line, read.ownerUserId, &read.ownerSerial);
    if (in.ReadLine(line, sizeof(line)) != kIdentityLineLength) Malformed();
    ReadIdentity(line, read.signerUserId, &read.signerSerial);

    ExpectLine(in, line, "BEGIN");
    read.body = SkipBlock(in, line, read.bodyLength);
    ExpectLine(in, line, "END");
    ExpectLine(in, line, "BEGIN SIGNATURE");
    read.signature = SkipBlock(in, line, read.signatureLength);
    in.ReadLine(line, sizeof(line));
    if (std::strncmp(line, "END SIGNATURE", 13) != 0) Malformed();
    return skipped + in.Position();
  });
  if (rc < 1) return ERR_BAD_DOCUMENT;
  *info = read;
  return rc;
}
