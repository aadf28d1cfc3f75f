/*
 * Checks IsSafeName over a case table: a name passes only when it is nonempty, not "." or "..",
 * free of slashes, backslashes and control bytes, and within max characters.
 */
#include <gtest/gtest.h>

#include "app/helpers/safe_name.h"

namespace {

// UTF-8 letters count once each, and "..a" passes since only the exact dot names fail.
TEST(SafeNames, WhatMayNameAFile) {
  struct Case {
    const char* name;
    int max;
    bool safe;
  } cases[] = {
      {"ALICE01", 20, true},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 4, true},  // four Cyrillic letters count as four
      {"", 20, false},
      {".", 20, false},
      {"..", 20, false},
      {"a/b", 20, false},
      {"a\\b", 20, false},
      {"../etc", 20, false},
      {"tab\there", 20, false},
      {"line\n", 20, false},
      {"del\x7f", 20, false},
      {"ABCDEFGHIJKLMNOPQRSTU", 20, false},
      {"ABCDEFGHIJKLMNOPQRST", 20, true},
      {"..a", 20, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeName(c.name, c.max), c.safe) << c.name;
}

}  // namespace
