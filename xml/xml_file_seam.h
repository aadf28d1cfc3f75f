// Test seam of the file writer: the function that opens the temporary file it writes.
#pragma once

#include <cstdio>

// Opens the stream for the file descriptor of the temporary file ("w").
using XmlStreamOpener = FILE* (*)(int fd);
// Replaces the opener; null restores fdopen.
void XmlSetStreamOpenerForTest(XmlStreamOpener opener);
