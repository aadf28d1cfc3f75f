// The names of the open elements: at most 63, each at most 63 characters.
#pragma once

struct XmlTagStack {
  static constexpr int kRows = 64;
  static constexpr int kMaxName = 63;

  char rows[kRows][kMaxName + 1];
  int depth;

  void Reset() {
    depth = 0;
    rows[0][0] = '\0';
  }
  // -4 when 63 elements are open already or the name is longer than 63 characters.
  [[nodiscard]] int Push(const char* name, int length);
  // The top name, and the depth lowered; the document level's empty name at depth 0.
  const char* Pop();
};
