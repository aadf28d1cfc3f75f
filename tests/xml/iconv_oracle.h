// glibc's iconv as the oracle of the code-page tests.
#pragma once

#include <optional>
#include <string>

// The bytes converted, or nothing when iconv refuses them.
std::optional<std::string> Iconv(const std::string& from, const std::string& to, const std::string& bytes);
std::string Utf8Of(unsigned codePoint);
