#include "app/key_server/key_server_reply.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "app/helpers/run_helpers.h"
#include "app/key_server/form_codec.h"
#include "app/key_server/key_server_texts.h"
#include "platform/resources/string_table.h"

namespace {

using namespace key_server_text;

enum class Request { KeyCard, Upload };

// Reply values are texts; one with a NUL byte would be taken cut short.
bool TextWithoutNul(const std::string& name, const std::string& value, std::string& errorText) {
  if (value.find('\0') == std::string::npos) return true;
  errorText = FormatText(LoadResString(kValueWithNul).c_str(), name.c_str());
  return false;
}

// Walks the reply's items in order and gives `take` the name and the form-decoded value
// of each item named in `names`. An item's value is the text between its first "=" and
// the next one; an item without "=" has none and is passed over. The reply is a text:
// it ends at its first NUL. Returns 0, or -3 with `errorText` set when a value is too
// long to take, holds a NUL byte (a text would end there, cut short), or `take` refuses
// it (false, with `errorText` set); the items before it stay taken.
template <typename Take>
int ForEachValue(std::string_view reply, std::initializer_list<std::string_view> names,
                 std::string& errorText, Take take) {
  reply = reply.substr(0, reply.find('\0'));
  for (const std::string& item : SplitString(reply, "&").pieces) {
    StringVector parts = SplitString(item, "=");
    const std::string& name = parts.pieces[0];
    if (parts.GetCount() < 2 || std::find(names.begin(), names.end(), name) == names.end()) {
      continue;
    }
    std::optional<std::string> value = UrlDecodeString(parts.pieces[1]);
    if (!value) {
      errorText = FormatText(LoadResString(kValueTooLong).c_str(), static_cast<int>(kMaxReplyValue));
      return -3;
    }
    if (!TextWithoutNul(name, *value, errorText) || !take(name, *value)) return -3;
  }
  return 0;
}

// A key-card item's value is Base64 under the form coding; what it decodes to becomes
// `out`. False, with `errorText` set, for a value that is not Base64 or holds a NUL.
bool TakeBase64(const std::string& name, const std::string& value, std::string& out, std::string& errorText) {
  std::optional<std::string> decoded = Base64DecodeBytes(value);
  if (!decoded) {
    errorText = FormatText(LoadResString(kNotBase64).c_str(), name.c_str());
    return false;
  }
  if (!TextWithoutNul(name, *decoded, errorText)) return false;
  out = std::move(*decoded);
  return true;
}

// An "Error" item: its code becomes the result; a code other than 0 sets the text.
int TakeError(Request request, const std::string& value, std::string& errorText) {
  int code = ParseErrorCode(value);
  if (code >= 1 && code <= 4) {
    errorText = LoadResString(kParameterMissed + unsigned(code - 1));
  } else if (code == 5 && request == Request::Upload) {
    errorText = LoadResString(kMissingKeyCard);
  } else if (code != 0) {
    errorText = request == Request::Upload ? LoadResString(kUnknownError)
                                           : value + "\n" + LoadResString(kContactSupport);
  }
  return code;
}

}  // namespace

int ParseErrorCode(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int ParseKeyCardReply(std::string_view reply, std::string& keyCard, std::string& sd,
                      std::string& ap, std::string& op, std::string& errorText) {
  int result = 0;
  int walk = ForEachValue(reply, {"Error", "KeyCard", "SD", "AP", "OP"}, errorText,
                          [&](const std::string& name, const std::string& value) {
                            if (name == "Error") {
                              result = TakeError(Request::KeyCard, value, errorText);
                              return true;
                            }
                            std::string& out = name == "KeyCard" ? keyCard : name == "SD" ? sd : name == "AP" ? ap : op;
                            return TakeBase64(name, value, out, errorText);
                          });
  return walk != 0 ? walk : result;
}

int ParsePublicKeyReply(std::string_view reply, std::string& networkKey, std::string& errorText) {
  int result = 0;
  int walk = ForEachValue(reply, {"Error", "PublicKey"}, errorText,
                          [&](const std::string& name, const std::string& value) {
                            if (name == "Error") result = TakeError(Request::Upload, value, errorText);
                            else networkKey = value;
                            return true;
                          });
  return walk != 0 ? walk : result;
}
