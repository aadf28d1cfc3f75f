#include <cstring>

#include "signature/frame/format.h"
#include "signature/token/token_objects.h"
#include "signature/token/token_operations.h"
#include "signature/token/token_templates.h"

namespace {

// The serial of a key label: the decimal number after "quilo", 0 unless the rest is a
// number of digits only that fits in 32 bits.
uint32_t SerialOfLabel(std::string_view rest) {
  if (rest.empty() || rest.size() > 10) return 0;
  uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

int ListTokenKeyObjects(Pkcs11Engine& context, KeyHandle* entries, int maxEntries,
                        bool privateKeys, UserIdAttribute source) {
  if (maxEntries >= 1 && !entries) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;

  // A failed call while listing fails the list rather than shortening it: the callers
  // decide from it which keys are there.
  CK_FUNCTION_LIST* f = context.functions;
  AttributeTemplate search = KeyListTemplate(privateKeys);
  ObjectSearch objects(session, search);
  int count = 0;
  while (count < maxEntries) {
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    const int next = objects.Next(&object);
    if (next < 0) return next;
    if (next == 0) break;
    char owner[64] = {};
    char label[64] = {};
    CK_ATTRIBUTE attributes[] = {
        {source == UserIdAttribute::Id ? CKA_ID : CKA_SUBJECT, owner, sizeof(owner)},
        {CKA_LABEL, label, sizeof(label)},
    };
    const CK_RV rv = f->C_GetAttributeValue(session.handle(), object, attributes, 2);
    // Values too long for the buffers are no key of ours; any other failure leaves the
    // object unread.
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return ERR_FILE_READ;
    if (attributes[0].ulValueLen >= sizeof(owner) || attributes[1].ulValueLen >= sizeof(label)) {
      continue;
    }
    owner[attributes[0].ulValueLen] = '\0';
    label[attributes[1].ulValueLen] = '\0';
    std::string_view labelText(label);
    if (labelText.substr(0, kTokenKeyLabelPrefix.size()) != kTokenKeyLabelPrefix) continue;
    KeyHandle& entry = entries[count];
    entry.serial = SerialOfLabel(labelText.substr(kTokenKeyLabelPrefix.size()));
    FormatBounded(entry.userId, sizeof(entry.userId), "%s", owner);
    ++count;
  }
  if (int finished = objects.Finish(); finished != 0) return finished;
  return count;
}

int GetTokenName(Pkcs11Engine& context, int index, char* out, int outLength) {
  if (out && outLength > 0) out[0] = '\0';
  CK_SLOT_ID slot = 0;
  if (!context.functions || GetTokenSlotId(context, index, &slot) != 0) return -1;
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof(info));
  if (context.functions->C_GetTokenInfo(slot, &info) != CKR_OK) return -2;
  // The fields are blank-padded and need not be terminated.
  char label[sizeof(info.label) + 1];
  char model[sizeof(info.model) + 1];
  TrimTrailingBlanks(info.label, sizeof(info.label), label);
  TrimTrailingBlanks(info.model, sizeof(info.model), model);
  if (!out || outLength <= 0) return 0;
  return FormatBounded(out, outLength, "%s\\%s", model, label);
}
