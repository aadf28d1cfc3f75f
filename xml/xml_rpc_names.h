// The element names the XML-RPC readers know, and which element may hold which.
#pragma once

enum XmlRpcElement : int {
  kRpcDocument = 0,  // also the empty name of "/>", which closes whatever is open
  kRpcData = 1,
  kRpcName = 2,
  kRpcBase64 = 3,
  kRpcMethodCall = 4,
  kRpcStruct = 5,
  kRpcValue = 6,
  kRpcMethodResponse = 7,
  kRpcString = 8,
  kRpcMember = 9,
  kRpcInt = 10,  // "int" and "i4"
  kRpcArray = 11,
  kRpcNil = 12,
  kRpcFalse = 13,
  kRpcDouble = 14,
  kRpcMethodName = 15,
  kRpcParams = 16,
  kRpcTrue = 17,
  kRpcDateTime = 18,
  kRpcParam = 19,
  kRpcFault = 20,
  kRpcBoolean = 21,
  kRpcText = 22,  // the column of text in the child rule
};

// The element's code, or -1 for a name outside the 22 (the whole name must match).
[[nodiscard]] int XmlRpcElementCode(const char* name, int length);
// Whether the open element may contain the new one (or text, kRpcText).
[[nodiscard]] bool XmlRpcChildAllowed(int open, int child);
