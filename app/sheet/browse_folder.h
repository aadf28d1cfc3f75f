// The folder browser behind the pages' folder icons.
#pragma once

#include <string>

#include "platform/ui/win_types.h"

class CStatic;
class CWnd;

// The message the browser's callback gets once it is up.
inline constexpr UINT BFFM_INITIALIZED = 1;

// What the callback may set as the browser starts: the folder it opens on.
struct FolderBrowserStart {
  std::string selection;
};

// Lets the browser open on the folder `data` names (a const char* path) when it
// starts; always 0.
int BrowseFolderCallback(FolderBrowserStart* browser, UINT message, LPARAM value, LPARAM data);

// Shows the folder browser, opening on the edit's folder; a chosen folder becomes the
// edit's text, a cancel leaves it. The icon shows bitmap 134 while the browser is open
// and its own bitmap again afterwards.
void BrowseForFolder(CStatic* icon, CWnd* edit);
