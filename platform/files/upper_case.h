// The capital letters file names are compared by. Key folders are made on the Windows
// program's file system, which takes a name in small and capital letters for one name
// by mapping each letter to the capital of its upcase table; this is that mapping for
// the letters users type here: Latin (ASCII, Latin-1, Latin Extended-A), Greek and
// Cyrillic.
#pragma once

// `c`'s capital letter; every other character stands for itself.
[[nodiscard]] char32_t UpperCaseForNames(char32_t c);
