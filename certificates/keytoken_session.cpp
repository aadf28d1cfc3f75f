#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "certificates/keylib_messages.h"
#include "certificates/keytoken_context.h"

namespace Keylib {
namespace {

constexpr size_t kMaxTokenNameLength = 255;

// A PIN's bytes for C_Login, wiped when they go.
class PinBytes {
 public:
  explicit PinBytes(std::string_view pin) : bytes_(pin.begin(), pin.end()) {}
  ~PinBytes() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }
  PinBytes(const PinBytes&) = delete;
  PinBytes& operator=(const PinBytes&) = delete;
  CK_UTF8CHAR* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  CK_ULONG size() const { return bytes_.size(); }

 private:
  std::vector<CK_UTF8CHAR> bytes_;
};

// The program's 8-bit text is UTF-8 here, so the PIN of a type 0 or 1 token already is
// what the token expects; type 2 takes the PIN unchanged anyway.
PinBytes PinToUtf8(const char* pin) { return PinBytes(pin ? std::string_view(pin) : ""); }

// A fixed-width field of CK_TOKEN_INFO up to its first NUL, less trailing blanks and tabs.
std::string_view TrimField(const CK_UTF8CHAR* field, size_t width) {
  std::string_view text(reinterpret_cast<const char*>(field), width);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  const size_t end = text.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view TrimTrailingWhiteSpace(std::string_view text) {
  const size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool ListTokenSlots(CK_FUNCTION_LIST* functions, std::vector<CK_SLOT_ID>& slots,
                    std::string& error) {
  CK_ULONG count = 0;
  if (functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
    error = Messages::kSlotCount;
    return false;
  }
  if (count == 0) {
    error = Messages::kNoSlots;
    return false;
  }
  slots.assign(count, 0);
  if (functions->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) {
    error = Messages::kSlotList;
    return false;
  }
  slots.resize(std::min<size_t>(count, slots.size()));
  return true;
}

// The first slot in list order whose "model\label" equals the name.
bool FindTokenSlotByName(CK_FUNCTION_LIST* functions, const std::vector<CK_SLOT_ID>& slots,
                         std::string_view wanted, CK_SLOT_ID& found, std::string& error) {
  for (const CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info;
    std::memset(&info, 0, sizeof(info));
    if (functions->C_GetTokenInfo(slot, &info) != CKR_OK) {
      error = Messages::kSlotInfo;
      continue;
    }
    std::string name(TrimField(info.model, sizeof(info.model)));
    name += '\\';
    name += TrimField(info.label, sizeof(info.label));
    if (name.size() > kMaxTokenNameLength) name.resize(kMaxTokenNameLength);
    if (name == wanted) {
      found = slot;
      return true;
    }
  }
  return false;
}

bool FindTokenSlot(CK_FUNCTION_LIST* functions, std::string_view tokenName, CK_SLOT_ID& slot,
                   std::string& error) {
  std::vector<CK_SLOT_ID> slots;
  if (!ListTokenSlots(functions, slots, error)) return false;
  if (FindTokenSlotByName(functions, slots, TrimTrailingWhiteSpace(tokenName), slot, error)) {
    return true;
  }
  error = std::string(Messages::kSlotFor) + std::string(tokenName) +
          std::string(Messages::kSlotNotFound);
  return false;
}

// The caller's result is an int: a return value is handed on as the 32-bit number it is
// on the tokens' own platform, and never as 0.
int OutcomeOf(CK_RV rv) {
  if (rv > UINT_MAX) return 1;
  const int outcome = static_cast<int>(static_cast<unsigned int>(rv));
  return outcome != 0 ? outcome : 1;
}

}  // namespace

int OpenTokenSession(TokenContext& context, TokenSession& session, const char* tokenName,
                     TokenType type, const char* pin, std::string& error) {
  CK_FUNCTION_LIST* functions = context.functions;
  const std::string_view name = tokenName ? std::string_view(tokenName) : std::string_view();
  CK_SLOT_ID slot = 0;
  if (!FindTokenSlot(functions, name, slot, error)) return 1;

  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  CK_RV rv = functions->C_OpenSession(slot, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr,
                                      nullptr, &handle);
  if (rv != CKR_OK) {
    error = Messages::kOpenSession;
    return OutcomeOf(rv);
  }
  session = TokenSession{handle, slot, true};

  PinBytes pinBytes = type == TokenIsbc ? PinBytes(pin ? std::string_view(pin) : "")
                                        : PinToUtf8(pin);
  rv = functions->C_Login(handle, CKU_USER, pinBytes.data(), pinBytes.size());
  if (rv != CKR_OK) {
    error = Messages::kLogin;
    return OutcomeOf(rv);
  }
  return 0;
}

}  // namespace Keylib
