// The program's texts: the string tables in English and Russian and the deployment data
// (key-server addresses, the network's built-in public keys), each entry under its id.
// The tables and the language choice live in the base library (base/texts.h); the
// deployment data has shipped defaults that a deployment file replaces entry by entry.
#pragma once

#include <optional>
#include <string>

#include "base/texts.h"

// The entry's text: deployment data first, then the string table of the current
// language. None when there is no such entry or its text is empty (an empty entry does
// not exist for the program, as in a Windows string table).
[[nodiscard]] std::optional<std::string> FindStringEntry(unsigned id);

// Copies the entry into `buffer` of `bufferMax` bytes, NUL-terminated, cut to fit (never
// inside a UTF-8 character); returns the bytes copied without the NUL, 0 when the entry
// is missing or no byte fits.
int LoadStringA(unsigned id, char* buffer, int bufferMax);

// The entry's text, cut after 1019 characters; "" when there is none.
[[nodiscard]] std::string LoadResString(unsigned id);
