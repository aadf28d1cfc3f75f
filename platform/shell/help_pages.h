// Help: one HTML page per wizard page, in the user's language, shown by the desktop's
// browser. The pages lie in <help folder>/<language>/<page>.
#pragma once

#include <string>
#include <string_view>

// The help folder: $TROVAX_HELP_DIR, else "help" beside the program, else the installed
// share/trovax/help, else the source tree's resources/help.
[[nodiscard]] std::string HelpFolder();

// The page's path in the current language (English when that one lacks it); empty when
// neither exists.
[[nodiscard]] std::string HelpPagePath(std::string_view page);

// Opens the page in the browser; when it is missing or nothing could show it, the user
// is told so in a box and the result is false.
[[nodiscard]] bool OpenHelpPage(std::string_view page);
