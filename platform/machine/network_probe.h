// The hardware addresses of the machine's network adapters. The machine identity never
// contains them; they are read only by the address listing beside it.
//
// Source: /sys/class/net/<adapter>/address (under the root folder) of every adapter
// whose type is 1 (Ethernet framing, wireless adapters included) and whose address has
// six bytes; the loopback adapter has type 772 and is left out. In adapter-name order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/machine_sources.h"

using AdapterAddress = std::array<uint8_t, 6>;

std::vector<AdapterAddress> ReadAdapterAddresses(const MachineSources& sources);
