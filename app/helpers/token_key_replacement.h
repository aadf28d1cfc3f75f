// A new key pair in place of a token's older keys, as every token road makes it. A token
// is often the user's only copy of a key, so its keys are read whole before anything is
// asked or changed; what holds the new pair's label goes only after the user's yes and
// before the pair is made, so that one label never names two pairs; the owner's pairs
// under other numbers go only once the new pair and its records stand, and only from the
// token still in its slot. When the road stops on the way, its box can say what the
// token then holds.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/helpers/key_devices.h"
#include "app/helpers/token_key_sets.h"

class TokenKeyReplacement {
 public:
  TokenKeyReplacement() = default;
  // Keeps a copy of the device: the list it came from is rebuilt when a token comes or
  // goes, also while a question is open.
  explicit TokenKeyReplacement(const KeyDevice& device) : device_(device) {}

  const KeyDevice& Device() const { return device_; }

  // Selects the device's slot, when the token there is still the device's, and sets the
  // PIN (UTF-8) for the later logins. False: nothing was done.
  [[nodiscard]] bool Open(const char* pin);

  // Reads the token's keys for a new pair of `serial` owned by `owner`: the owner's
  // pairs and which halves of every key the token holds. 0, or the engine's negative
  // code (ERR_WRONG_PHRASE for a refused PIN), nothing read then.
  [[nodiscard]] int Read(std::string_view owner, unsigned serial);
  // Whether anything holds the new pair's label: a whole pair or one half, of any owner.
  [[nodiscard]] bool LabelTaken() const { return pairs_.count(serial_) != 0; }
  // The owner's pairs under other numbers, still to be removed.
  [[nodiscard]] const KeyIdSet& OlderPairs() const { return older_; }
  // The user keeps the owner's older pairs.
  void KeepOlderPairs() { older_.clear(); }
  // Removes what holds the new pair's label, if anything: 0, or the first failure's code
  // with `failure` saying what is left (text 381 and a line for each key).
  [[nodiscard]] int ClearLabel(std::string& failure);

  // The text of a generation on the token that failed with `result`: the key length
  // refused, the PIN refused, a label the engine could not clear, else `otherTextId`.
  [[nodiscard]] std::string GenerationFailure(int result, unsigned otherTextId) const;
  // The device's wrong-PIN text.
  [[nodiscard]] std::string PinFailure() const;

  // The new pair is on the token.
  void PairMade() { pairMade_ = true; }
  // Once the new pair's records stand: removes the owner's older pairs. "" when none is
  // left, else text 452 naming what is.
  [[nodiscard]] std::string RemoveOlderPairs();
  // What the box of a road that stopped adds about the token: nothing before the new
  // pair is made; after, that the pair stands without all of its records and a new run
  // replaces it, that the earlier keys of its number were removed first, and that the
  // owner's older pairs were kept.
  [[nodiscard]] std::string StoppedNote() const;

 private:
  KeyDevice device_;
  std::string owner_;
  unsigned serial_ = 0;
  KeyIdSet older_;
  std::map<unsigned, TokenKeyHalves> pairs_;
  bool labelCleared_ = false;
  bool pairMade_ = false;
};
