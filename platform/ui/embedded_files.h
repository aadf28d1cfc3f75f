// Data files built into the program: dialog templates and images from resources/,
// looked up by their path below resources/ ("dialogs/en/104.dlg", "images/130.png").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

[[nodiscard]] std::optional<std::span<const uint8_t>> FindEmbeddedFile(std::string_view name);

// Every embedded path, in name order.
[[nodiscard]] std::vector<std::string> EmbeddedFileNames();
