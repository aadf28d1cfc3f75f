// Where the key server of a country lies: host (and port) followed by the server path,
// from the deployment data.
#pragma once

#include <string>

// Country 0 entry 109, country 1 entry 12 (the test server of country 0), country 2
// entry 111; any other country has no key server and gets an empty address.
[[nodiscard]] std::string KeyServerAddress(int countryIndex);
