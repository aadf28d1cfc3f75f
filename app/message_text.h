// Message texts made from string-table entries.
#pragma once

#include <string>
#include <string_view>

// The entry used as a printf format (the tables' conversions are checked at build time).
[[nodiscard]] std::string FormatEntry(unsigned id, ...);

// `text` with every `placeholder` replaced by `value`, literally: for entries whose
// placeholder printf would not read as intended (such as "% s").
[[nodiscard]] std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value);
