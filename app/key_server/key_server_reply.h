// The replies of the key server: "&"-joined name=value items, the values form-encoded
// (the key card and the codes Base64 underneath). Items are taken in order and each
// output is assigned when its item is met, so a repeated item wins over the earlier one.
#pragma once

#include <string>
#include <string_view>

// The value of an "Error" item: decimal, leading blanks and a sign allowed, stopping at
// the first other character, no number 0; a value out of the int range saturates.
[[nodiscard]] int ParseErrorCode(std::string_view text);

// The reply to "query=getcard": "KeyCard", "SD", "AP", "OP" (Base64) and "Error".
// Returns the code of the last "Error" item (0 without one), or -3 with `errorText` set
// when a value is too long to take, is not Base64 where it must be, or holds a NUL byte.
[[nodiscard]] int ParseKeyCardReply(std::string_view reply, std::string& keyCard, std::string& sd,
                                    std::string& ap, std::string& op, std::string& errorText);

// The reply to "query=putpublickey": "PublicKey" (the network's key) and "Error".
[[nodiscard]] int ParsePublicKeyReply(std::string_view reply, std::string& networkKey,
                                      std::string& errorText);
