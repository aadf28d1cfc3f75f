// The map of the controls on screen that scripts driving the program read (see the .cpp).
#pragma once

#include <wx/timer.h>

#include <memory>

// Starts writing the map when TROVAX_UI_MAP names a file; nothing otherwise. The map
// stops when the returned timer goes, which must be before the toolkit is cleaned up.
std::unique_ptr<wxTimer> StartControlMap();
