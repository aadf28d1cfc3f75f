// Sets of token keys by number: collected by user identifier or by serial, deleted
// together. The token engines are reached only through CryptoEngineControl.
#pragma once

#include <set>
#include <string>
#include <string_view>

struct KeyDevice;

// Key serial numbers, ascending, no duplicates.
using KeyIdSet = std::set<unsigned>;

// The key list is first asked for this many entries; a full answer is asked again with
// a larger buffer until it is not full, so every key of the token is seen.
inline constexpr int kFirstKeyListSize = 10;

// Empties `keys`, then collects the serials of the token's public keys whose user
// identifier equals `userId` ignoring case. Result: the number of public keys on the
// token, or the engine's negative code (ERR_WRONG_PHRASE for a refused PIN), `keys`
// then empty. `count` becomes the size of `keys`.
[[nodiscard]] int CollectTokenKeysByLabel(int engine, std::string_view userId, KeyIdSet& keys,
                                          int& count);
// The number of keys collected as above, or the engine's negative code.
[[nodiscard]] int CountTokenKeysByLabel(int engine, std::string_view userId, KeyIdSet& keys);
// As CollectTokenKeysByLabel for the public keys of serial `serial`.
[[nodiscard]] int CollectTokenKeysById(int engine, unsigned serial, KeyIdSet& keys, int& count);

// Deletes every key of `keys` (every token object of it), in ascending order. Result: 0,
// or the first failure's code; the keys that could not be deleted stay in `keys`, the
// deleted ones leave it.
[[nodiscard]] int DeleteTokenKeys(int engine, KeyIdSet& keys);

// The wrong-PIN message of a device: its label, the wrong-phrase text, the tries left
// (where the engine knows them) and the final-try and lock warnings. The caller has
// selected the device's slot on `engine`. False, `out` untouched, for a device that was
// never listed.
[[nodiscard]] bool TokenPinErrorText(int engine, const KeyDevice& device, std::string& out);
