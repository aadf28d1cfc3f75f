// The program file's version, in place of the version resource of a Windows program:
// four numbers, taken from the project's version at build time.
#pragma once

#include <string>

// "major.minor.patch.build", or "0.0.0.0" when the build gave none.
[[nodiscard]] std::string ProgramFileVersion();
