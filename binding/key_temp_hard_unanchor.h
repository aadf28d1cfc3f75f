// A guard that keeps an anchored file plain for its lifetime: it turns the file back
// into its text when made and anchors it again when it ends.
#pragma once

#include <string>

#include "binding/key_hard_anchor.h"

class KeyTempHardUnAnchor : public KeyHardAnchor {
 public:
  // Unanchors the file; binding (and anchoring again at the end) is on exactly when
  // that turned an anchored file plain, whatever `enabled` says.
  KeyTempHardUnAnchor(bool enabled, const char* path);
  // Anchors the file again unless Reanchor did; a failure is reported on the standard
  // error, since nothing else can hear of it here.
  ~KeyTempHardUnAnchor() override;

  // UnanchorFile's result at construction.
  int UnanchorResult() const { return unanchorResult_; }
  bool WillReanchor() const { return reanchor; }
  // Anchors the file again now: AnchorFile's result (its reason in the error text), 0
  // when there is nothing to do. The guard then leaves the file alone at its end.
  [[nodiscard]] int Reanchor();

 protected:
  bool reanchor = false;
  std::string path;

 private:
  int unanchorResult_ = 0;
};
