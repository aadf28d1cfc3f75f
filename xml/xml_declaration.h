// Reads the encoding name of an "xml" declaration.
#pragma once

// True when the instruction text begins with "xml " and names an encoding in double
// quotes (encoding = "name", blanks or tabs allowed around "="); the name, cut to 63
// characters, goes to `name`.
[[nodiscard]] bool XmlDeclarationEncoding(const char* text, int length, char (&name)[64]);
