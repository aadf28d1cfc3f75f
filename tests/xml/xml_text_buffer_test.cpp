#include "xml/xml_text_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

TEST(XmlTextBuffer, GrowsAcrossStepsAndKeepsEveryByte) {
  XmlTextBuffer b;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(b.Push('a' + i % 26), 0);
    expected += static_cast<char>('a' + i % 26);
  }
  std::string run(70000, 'r');
  ASSERT_EQ(b.Append(run.data(), static_cast<int>(run.size())), 0);
  expected += run;
  EXPECT_EQ(std::string(b.Text(), static_cast<size_t>(b.length)), expected);
  EXPECT_LT(b.length, b.capacity);
  b.Free();
}

// A text near 2 GB: the room check must not wrap around and let the copy run past the
// buffer. The buffer's size is only claimed here, so a copy would land far outside it.
TEST(XmlTextBuffer, AppendNearTheLimitFailsInsteadOfWrappingAround) {
  XmlTextBuffer b;
  b.data = static_cast<char*>(std::malloc(16));
  b.capacity = INT_MAX - 4096;
  b.length = INT_MAX - 8192;
  std::string run(65536, 'x');
  EXPECT_EQ(b.Append(run.data(), static_cast<int>(run.size())), -1);
  EXPECT_EQ(b.length, INT_MAX - 8192);
  b.Free();
}

}  // namespace
