/*
 * Lists a token's keys through its engine and builds serial sets from them. ListTokenKeys grows
 * its buffer until the whole list fits. The collectors filter the public-key list by owner or
 * serial, and ReadTokenKeyPairs merges both lists into per-serial halves. RemoveTokenKeyPairs
 * deletes a set, then reads the token again to report what survived, falling back on an earlier
 * reading.
 */
#include "app/helpers/token_key_sets.h"

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "app/helpers/key_devices.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/token_device_slot.h"
#include "platform/resources/string_table.h"
#include "platform/ui/controls.h"
#include "signature/frame/library.h"

namespace {

// A token holds far fewer keys; the bound only stops an engine that always answers full.
constexpr int kMaxKeyListSize = 1 << 16;

// Filters one whole public-key listing with `wanted`; the result is the listing's size or error,
// while the number kept goes to `count`.
int CollectTokenKeys(int engine, KeyIdSet& keys, int& count,
                     const std::function<bool(const KeyHandle&)>& wanted) {
  keys.clear();
  std::vector<KeyHandle> entries;
  const int n = ListTokenKeys(engine, CmdListPublicKeys, entries);
  for (const KeyHandle& entry : entries)
    if (wanted(entry)) keys.insert(entry.serial);
  count = int(keys.size());
  return n;
}

}  // namespace

int ListTokenKeys(int engine, int command, std::vector<KeyHandle>& entries) {
  // A full answer is asked again with a buffer twice the size until it is not full.
  int size = kFirstKeyListSize;
  for (;;) {
    entries.assign(size_t(size), KeyHandle{});
    int n = CryptoEngineControl(engine, command, entries.data(), size);
    if (n < 0) {
      entries.clear();
      return n;
    }
    // Sizes run 10, 20, 40 and so on; the first at or above the cap, 81920, is kept whatever the
    // answer. The min keeps only what the buffer held when the engine reports more.
    if (n < size || size >= kMaxKeyListSize) {
      entries.resize(size_t(std::min(n, size)));
      return n;
    }
    size *= 2;
  }
}

int ReadTokenKeyPairs(int engine, std::map<unsigned, TokenKeyHalves>& pairs) {
  pairs.clear();
  std::vector<KeyHandle> secretKeys;
  std::vector<KeyHandle> publicKeys;
  int result = ListTokenKeys(engine, CmdListSecretKeys, secretKeys);
  if (result >= 0) result = ListTokenKeys(engine, CmdListPublicKeys, publicKeys);
  if (result < 0) return result;
  // A serial listed only as secret gets {true, false}; one that appears in both lists gets both
  // halves set.
  for (const KeyHandle& key : secretKeys) pairs[key.serial].secretKey = true;
  for (const KeyHandle& key : publicKeys) pairs[key.serial].publicKey = true;
  return 0;
}

int CollectTokenKeysByLabel(int engine, std::string_view userId, KeyIdSet& keys, int& count) {
  return CollectTokenKeys(engine, keys, count, [&](const KeyHandle& entry) {
    // The user identifier may fill its whole array without a terminator, so its length is bounded
    // by the array's size.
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

int DeleteTokenKeys(int engine, KeyIdSet& keys, KeyIdSet* cutShort) {
  int first = 0;
  // Erasing returns the next iterator, and a failed key stays while the loop moves on, so one
  // failure does not stop the remaining deletions.
  for (auto it = keys.begin(); it != keys.end();) {
    const int result = CryptoEngineControl(engine, CmdDeleteKey, unsigned(*it));
    if (result < 0) {
      if (first == 0) first = result;
      // The engine answers -1 for a destroy it refused; any other failure came first.
      if (cutShort && result == -1) cutShort->insert(*it);
      ++it;
    } else {
      it = keys.erase(it);
    }
  }
  return first;
}

TokenKeyRemoval RemoveTokenKeyPairs(int engine, KeyIdSet& keys,
                                    const std::map<unsigned, TokenKeyHalves>* before) {
  TokenKeyRemoval removal;
  KeyIdSet cutShort;
  removal.result = DeleteTokenKeys(engine, keys, &cutShort);
  // No failure means every key has already left `keys`, so there is nothing to report.
  if (removal.result == 0) return removal;
  std::map<unsigned, TokenKeyHalves> now;
  const int read = ReadTokenKeyPairs(engine, now);
  bool unknown = false;
  for (auto it = keys.begin(); it != keys.end();) {
    std::optional<TokenKeyHalves> halves;
    if (read >= 0) {
      const auto found = now.find(*it);
      if (found == now.end()) {
        it = keys.erase(it);  // reported as failed, yet gone
        continue;
      }
      halves = found->second;
    } else if (before && cutShort.count(*it) == 0) {
      if (const auto found = before->find(*it); found != before->end()) halves = found->second;
    }
    if (halves) {
      // The text is chosen by what remains: both halves, the secret half only, or else the public
      // half only.
      const int text = halves->secretKey && halves->publicKey ? 453 : halves->secretKey ? 454 : 455;
      if (!removal.left.empty()) removal.left += '\n';
      removal.left += FormatText(LoadResString(text).c_str(), *it);
    } else {
      unknown = true;
    }
    ++it;
  }
  if (unknown) {
    if (!removal.left.empty()) removal.left += '\n';
    // This is reached only when the re-read failed, since a successful one describes or drops
    // every key, so `read` is its negative code.
    removal.left += FormatText(LoadResString(456).c_str(), read);
  }
  // Every key whose deletion failed turned out to be gone, so the removal counts as done.
  if (keys.empty()) removal.result = 0;
  return removal;
}

std::string TokenPinFailureText(int engine, const KeyDevice& device) {
  std::string text;
  if (!TokenPinErrorText(engine, device, text)) text = LoadResString(198);
  return text;
}

bool TokenPinErrorText(int engine, const KeyDevice& device, std::string& out) {
  if (!device.IsListed()) return false;
  // The label shown is the name after its first backslash, e.g. "Reader\Token" gives "Token"; a
  // name without one is used whole.
  const size_t slash = device.name.find('\\');
  const std::string label =
      slash == std::string::npos ? device.name : device.name.substr(slash + 1);
  // A token pulled out refuses the login too; it has no tries to tell.
  if (FindTokenIndex(device) < 0) {
    out = FormatText(LoadResString(451).c_str(), label.c_str());
    return true;
  }
  std::string text = LoadResString(224) + " " + label + "\n" + LoadResString(198) + "\n";

  int maxTries = 0;
  // The call fills `maxTries` and its result is shown as the tries left; an engine without the
  // query answers ERR_NOT_SUPPORTED and the line is omitted.
  const int left = CryptoEngineControl(engine, CmdGetPinRetries, &maxTries);
  if (left != ERR_NOT_SUPPORTED)
    text += FormatText((LoadResString(234) + "\n").c_str(), left, maxTries);

  const std::string attention = LoadResString(182);
  if (CryptoEngineControl(engine, CmdIsPinFinalTry) == 1)
    text += "\n!!! " + attention + " !!!\n\n" + LoadResString(277);
  if (CryptoEngineControl(engine, CmdIsPinLocked) == 1)
    text += "\n!!! " + attention + " !!!\n\n" + LoadResString(146);
  out = std::move(text);
  return true;
}
