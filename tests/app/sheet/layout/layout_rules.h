// What a dialog on screen must satisfy: every control inside it, no overlaps the
// template does not have, every text whole inside its control, every tab of a tab
// strip in view and every list heading whole.
#pragma once

#include <string>
#include <vector>

#include <wx/image.h>

#include "platform/ui/window.h"

// The faults found in `dialog` (a page or a top-level window) as shown by the wx backend.
std::vector<std::string> CheckDialogLayout(Window* dialog);

// Whether `dialog` wears the dialog face, seen in a screenshot taken at `shotOrigin`.
std::vector<std::string> CheckDialogFace(Window* dialog, const wxImage& shot, wxPoint shotOrigin);

// The faults of a sheet's frame: its size against the screen, and its tab strip.
std::vector<std::string> CheckSheetFrame(Window* sheet, int screenWidth, int screenHeight);
