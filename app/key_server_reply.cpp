#include "app/key_server_reply.h"

int ParseErrorCode(std::string_view) { return 0; }

int ParseKeyCardReply(std::string_view, std::string&, std::string&, std::string&, std::string&,
                      std::string&) {
  return -3;
}

int ParsePublicKeyReply(std::string_view, std::string&, std::string&) { return -3; }
