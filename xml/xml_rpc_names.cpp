#include "xml/xml_rpc_names.h"

#include <cstring>

namespace {

struct Name {
  const char* text;
  int code;
};

constexpr Name kNames[] = {
    {"data", kRpcData},           {"name", kRpcName},
    {"base64", kRpcBase64},       {"methodCall", kRpcMethodCall},
    {"struct", kRpcStruct},       {"value", kRpcValue},
    {"methodResponse", kRpcMethodResponse},
    {"string", kRpcString},       {"member", kRpcMember},
    {"int", kRpcInt},             {"i4", kRpcInt},
    {"array", kRpcArray},         {"nil", kRpcNil},
    {"false", kRpcFalse},         {"double", kRpcDouble},
    {"methodName", kRpcMethodName},
    {"params", kRpcParams},       {"true", kRpcTrue},
    {"dateTime.iso8601", kRpcDateTime},
    {"param", kRpcParam},         {"fault", kRpcFault},
    {"boolean", kRpcBoolean},
};

constexpr unsigned Bit(int code) { return 1u << code; }

// Per open element, the set of codes it may contain.
constexpr unsigned kScalarText = Bit(kRpcText);
constexpr unsigned kRule[23] = {
    /* document */ Bit(kRpcMethodCall) | Bit(kRpcMethodResponse),
    /* data */ Bit(kRpcValue),
    /* name */ kScalarText,
    /* base64 */ kScalarText,
    /* methodCall */ Bit(kRpcMethodName) | Bit(kRpcParams),
    /* struct */ Bit(kRpcMember),
    /* value */ Bit(kRpcBase64) | Bit(kRpcStruct) | Bit(kRpcString) | Bit(kRpcInt) | Bit(kRpcArray) |
        Bit(kRpcNil) | Bit(kRpcDouble) | Bit(kRpcDateTime) | Bit(kRpcBoolean) | Bit(kRpcText),
    /* methodResponse */ Bit(kRpcParams) | Bit(kRpcFault),
    /* string */ kScalarText,
    /* member */ Bit(kRpcName) | Bit(kRpcValue),
    /* int */ kScalarText,
    /* array */ Bit(kRpcData),
    /* nil */ 0,
    /* false */ 0,
    /* double */ kScalarText,
    /* methodName */ kScalarText,
    /* params */ Bit(kRpcParam),
    /* true */ 0,
    /* dateTime.iso8601 */ kScalarText,
    /* param */ Bit(kRpcValue),
    /* fault */ Bit(kRpcValue),
    /* boolean */ kScalarText,
    /* text */ 0,
};

}  // namespace

int XmlRpcElementCode(const char* name, int length) {
  for (const Name& n : kNames)
    if (static_cast<int>(std::strlen(n.text)) == length && std::memcmp(n.text, name, static_cast<size_t>(length)) == 0)
      return n.code;
  return -1;
}

bool XmlRpcChildAllowed(int open, int child) {
  if (open < 0 || open > kRpcText || child < 0 || child > kRpcText) return false;
  return (kRule[open] & Bit(child)) != 0;
}
