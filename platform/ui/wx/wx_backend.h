// The framework's windows as real wxWidgets (GTK3) windows. Only the program's entry
// point includes this.
#pragma once

#include <functional>

// Starts wxWidgets, installs the backend, runs `body` (the program), shuts down. When
// no display can be opened it says so on stderr and returns 1.
int RunWithWxBackend(int argc, char** argv, const std::function<int()>& body);
