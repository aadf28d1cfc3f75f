// Sets of token keys by number: collected by user identifier or by serial, deleted
// together. The token engines are reached only through CryptoEngineControl.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "signature/frame/library.h"

struct KeyDevice;

// Key serial numbers, ascending, no duplicates.
using KeyIdSet = std::set<unsigned>;

// The key list is first asked for this many entries; a full answer is asked again with
// a larger buffer until it is not full, so every key of the token is seen.
inline constexpr int kFirstKeyListSize = 10;

// The token's keys of one kind (CmdListSecretKeys or CmdListPublicKeys), every one of
// them: their number, or the engine's negative code with `entries` empty.
[[nodiscard]] int ListTokenKeys(int engine, int command, std::vector<KeyHandle>& entries);

// Which keys of a pair the token holds.
struct TokenKeyHalves {
  bool secretKey = false;
  bool publicKey = false;
};
// The halves of every key on the token, by serial: 0, or the engine's negative code with
// `pairs` empty.
[[nodiscard]] int ReadTokenKeyPairs(int engine, std::map<unsigned, TokenKeyHalves>& pairs);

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
// deleted ones leave it. `cutShort` (when given) receives the keys whose deletion failed
// after it began destroying objects; of the others nothing was touched.
[[nodiscard]] int DeleteTokenKeys(int engine, KeyIdSet& keys, KeyIdSet* cutShort = nullptr);

// DeleteTokenKeys, and when it fails, what is left: `left` holds a line for each key of
// which something is still there (the whole pair, or which half), read from the token
// again or, when that fails, taken from `before` for a key that was not touched; a key
// of which this cannot be told gets a line saying so. `result` is 0 when nothing of them
// is left, else the first failure's code; `keys` keeps the keys not wholly gone.
struct TokenKeyRemoval {
  int result = 0;
  std::string left;
};
[[nodiscard]] TokenKeyRemoval RemoveTokenKeyPairs(
    int engine, KeyIdSet& keys, const std::map<unsigned, TokenKeyHalves>* before = nullptr);

// The wrong-PIN message of a device: its label, the wrong-phrase text, the tries left
// (where the engine knows them) and the final-try and lock warnings; when the token is
// nowhere on its engine any more, that it was removed. The caller has selected the
// device's slot on `engine`. False, `out` untouched, for a device that was never listed.
[[nodiscard]] bool TokenPinErrorText(int engine, const KeyDevice& device, std::string& out);
// The message of a refused PIN as a run shows it: TokenPinErrorText, or the plain
// wrong-phrase text for a device that was never listed.
[[nodiscard]] std::string TokenPinFailureText(int engine, const KeyDevice& device);
