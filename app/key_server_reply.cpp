/*
 * Parses key-server replies made of "&"-joined name=value items. ForEachItem cuts the reply at its
 * first NUL and hands each item that has a value to a parser's lambda, which skips unknown names,
 * form-decodes the value and assigns the matching output in reply order. A value too long to
 * decode stops the walk with -3; an "Error" item sets the result, so the last one met wins.
 */
#include "app/key_server_reply.h"

#include <climits>
#include <optional>

#include "app/form_codec.h"
#include "platform/resources/string_table.h"
#include "app/key_server_texts.h"

namespace {

using namespace key_server_text;

// One "name=value" item: the name and the text between the first "=" and the next one.
// An item without "=" has no value and is passed over.
struct Item {
  std::string name;
  std::optional<std::string> value;
};

Item SplitItem(const std::string& item) {
  StringVector parts = SplitString(item, "=");
  // The value is the text up to the second "=": "a=b=c" gives "b", while "a=" gives an empty value
  // that is still taken.
  Item result{parts.GetAt(0), std::nullopt};
  if (parts.GetCount() > 1) result.value = parts.GetAt(1);
  return result;
}

// Walks the reply's items in order; `take` gets each item with a value and returns
// false to stop. The reply is a text: it ends at its first NUL.
template <typename Take>
void ForEachItem(std::string_view reply, Take take) {
  // Without a NUL, find gives npos and the whole reply is kept.
  reply = reply.substr(0, reply.find('\0'));
  StringVector items = SplitString(reply, "&");
  for (const std::string& text : items.pieces) {
    Item item = SplitItem(text);
    if (!item.value) continue;
    // False ends the walk at once; later items, an Error among them, are not seen.
    if (!take(item.name, *item.value)) return;
  }
}

std::string ValueTooLongText() {
  return FormatKeyServerText(kValueTooLong, static_cast<int>(kMaxReplyValue));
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
    // Held at INT_MAX + 1 so that "-2147483648" negates exactly to INT_MIN, while a positive value
    // that large saturates to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int ParseKeyCardReply(std::string_view reply, std::string& keyCard, std::string& sd,
                      std::string& ap, std::string& op, std::string& errorText) {
  int result = 0;
  ForEachItem(reply, [&](const std::string& name, const std::string& value) {
    if (name != "Error" && name != "KeyCard" && name != "SD" && name != "AP" && name != "OP") {
      return true;
    }
    std::optional<std::string> decoded = UrlDecodeString(value);
    if (!decoded) {
      errorText = ValueTooLongText();
      result = -3;
      return false;
    }
    if (name == "Error") {
      result = ParseErrorCode(*decoded);
      // Codes 1 to 4 pick consecutive entries from kParameterMissed, code 3 giving
      // kParameterMissed + 2; any other non-zero code, negative ones included, shows the decoded
      // value followed by the support text.
      if (result >= 1 && result <= 4) {
        errorText = LoadResString(kParameterMissed + unsigned(result - 1));
      } else if (result != 0) {
        errorText = *decoded + "\n" + LoadResString(kContactSupport);
      }
    } else if (name == "KeyCard") {
      // Base64DecodeString gives an empty text for an invalid value, which is assigned without
      // failing the parse.
      keyCard = Base64DecodeString(*decoded);
    } else if (name == "SD") {
      sd = Base64DecodeString(*decoded);
    } else if (name == "AP") {
      ap = Base64DecodeString(*decoded);
    } else if (name == "OP") {
      op = Base64DecodeString(*decoded);
    }
    return true;
  });
  return result;
}

int ParsePublicKeyReply(std::string_view reply, std::string& networkKey, std::string& errorText) {
  int result = 0;
  ForEachItem(reply, [&](const std::string& name, const std::string& value) {
    if (name != "Error" && name != "PublicKey") return true;
    std::optional<std::string> decoded = UrlDecodeString(value);
    if (!decoded) {
      errorText = ValueTooLongText();
      result = -3;
      return false;
    }
    if (name == "Error") {
      result = ParseErrorCode(*decoded);
      if (result >= 1 && result <= 4) {
        errorText = LoadResString(kParameterMissed + unsigned(result - 1));
      } else if (result == 5) {
        errorText = LoadResString(kMissingKeyCard);
      } else if (result != 0) {
        errorText = LoadResString(kUnknownError);
      }
    } else {
      networkKey = *decoded;
    }
    return true;
  });
  return result;
}
