/*
 * Collects the serial numbers of a token's public keys and deletes such sets, all through
 * CryptoEngineControl. ListPublicKeys fetches the whole key list, growing its buffer as needed,
 * and CollectTokenKeys turns it into a set of serials with a filter: the same user identifier
 * ignoring case, or the same serial. DeleteTokenKeys deletes a set and leaves the failures in it.
 * TokenPinErrorText builds the wrong-PIN message from the device label and the engine's retry and
 * lock state.
 */
#include "app/token_key_sets.h"

#include <cstring>
#include <functional>
#include <vector>

#include "app/key_devices.h"
#include "app/run_helpers.h"
#include "platform/resources/string_table.h"
#include "platform/ui/controls.h"
#include "signature/frame/library.h"

namespace {

// A token holds far fewer keys; the bound only stops an engine that always answers full.
constexpr int kMaxKeyListSize = 1 << 16;

// The token's public keys: the engine's count, or its negative code. A full answer is
// asked again with a buffer twice the size until it is not full.
int ListPublicKeys(int engine, std::vector<KeyHandle>& entries) {
  int size = kFirstKeyListSize;
  for (;;) {
    // The buffer is refilled on each round, so no entry from a smaller round survives. With 25
    // keys: sizes 10 and 20 come back full, and 40 answers 25.
    entries.assign(size_t(size), KeyHandle{});
    int n = CryptoEngineControl(engine, CmdListPublicKeys, entries.data(), size);
    if (n < 0) {
      entries.clear();
      return n;
    }
    // The size doubles from 10, so the last round is 81920, the first size of at least 65536. The
    // engine's count may exceed that buffer, so only the filled entries are kept.
    if (n < size || size >= kMaxKeyListSize) {
      entries.resize(size_t(std::min(n, size)));
      return n;
    }
    size *= 2;
  }
}

int CollectTokenKeys(int engine, KeyIdSet& keys, int& count,
                     const std::function<bool(const KeyHandle&)>& wanted) {
  // On an engine failure `entries` is empty, so `keys` stays empty and `count` is 0.
  keys.clear();
  std::vector<KeyHandle> entries;
  // The result is the number of public keys on the token, not the number that matched. Several
  // objects with one serial give one entry in the set.
  const int n = ListPublicKeys(engine, entries);
  for (const KeyHandle& entry : entries)
    if (wanted(entry)) keys.insert(entry.serial);
  count = int(keys.size());
  return n;
}

}  // namespace

int CollectTokenKeysByLabel(int engine, std::string_view userId, KeyIdSet& keys, int& count) {
  return CollectTokenKeys(engine, keys, count, [&](const KeyHandle& entry) {
    // The identifier field may fill its array with no terminator, so strnlen bounds it.
    const std::string_view owner(entry.userId, strnlen(entry.userId, sizeof(entry.userId)));
    return CompareNoCase(owner, userId) == 0;
  });
}

int CountTokenKeysByLabel(int engine, std::string_view userId, KeyIdSet& keys) {
  int count = 0;
  const int n = CollectTokenKeysByLabel(engine, userId, keys, count);
  return n < 0 ? n : count;
}

int CollectTokenKeysById(int engine, unsigned serial, KeyIdSet& keys, int& count) {
  return CollectTokenKeys(engine, keys, count,
                          [&](const KeyHandle& entry) { return entry.serial == serial; });
}

int DeleteTokenKeys(int engine, KeyIdSet& keys) {
  int first = 0;
  // Deleted serials are erased, and erase returns the next element. A failed one stays and is
  // skipped. Deleting {3,5,7} where 5 fails leaves {5} and returns 5's code.
  for (auto it = keys.begin(); it != keys.end();) {
    const int result = CryptoEngineControl(engine, CmdDeleteKey, unsigned(*it));
    if (result < 0) {
      if (first == 0) first = result;
      ++it;
    } else {
      it = keys.erase(it);
    }
  }
  return first;
}

bool TokenPinErrorText(int engine, const KeyDevice& device, std::string& out) {
  if (!device.IsListed()) return false;
  // Only the text after the first backslash is shown: "Reader\Token" gives "Token".
  const size_t slash = device.name.find('\\');
  const std::string label =
      slash == std::string::npos ? device.name : device.name.substr(slash + 1);
  std::string text = LoadResString(224) + " " + label + "\n" + LoadResString(198) + "\n";

  int maxTries = 0;
  const int left = CryptoEngineControl(engine, CmdGetPinRetries, &maxTries);
  if (left != ERR_NOT_SUPPORTED)
    text += FormatText((LoadResString(234) + "\n").c_str(), left, maxTries);

  const std::string attention = LoadResString(182);
  // Both warnings can be appended, final try first.
  if (CryptoEngineControl(engine, CmdIsPinFinalTry) == 1)
    text += "\n!!! " + attention + " !!!\n\n" + LoadResString(277);
  if (CryptoEngineControl(engine, CmdIsPinLocked) == 1)
    text += "\n!!! " + attention + " !!!\n\n" + LoadResString(146);
  out = std::move(text);
  return true;
}
