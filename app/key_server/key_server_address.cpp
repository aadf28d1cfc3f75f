#include "app/key_server/key_server_address.h"

#include "platform/resources/string_table.h"

std::string KeyServerAddress(int countryIndex) {
  unsigned id = 0;
  switch (countryIndex) {
    case 0: id = 109; break;
    case 1: id = 12; break;
    case 2: id = 111; break;
    default: return {};
  }
  // A buffer of 256 bytes of which the lookup is given 250: at most 249 characters.
  char buffer[256] = {};
  if (LoadStringA(id, buffer, 250) <= 0) return {};
  return buffer;
}
