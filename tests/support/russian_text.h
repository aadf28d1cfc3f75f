// Whether a message the user reads is Russian throughout: it holds Cyrillic letters and
// no Latin letter outside the parts it names as they are (paths, quoted names). The
// named parts are taken out before the check, longest first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

[[nodiscard]] ::testing::AssertionResult ReadsInRussian(std::string_view message,
                                                        const std::vector<std::string>& named = {});
