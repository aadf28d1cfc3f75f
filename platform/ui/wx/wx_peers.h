// The wx mirror of framework windows: one peer per window that has a screen form.
#pragma once

#include <wx/wx.h>

#include <map>
#include <vector>

#include "platform/ui/window.h"

struct WxPeer {
  wxWindow* window = nullptr;
  bool syncing = false;  // state is being copied to the screen: ignore its events
  std::map<const void*, wxWindow*> placeholders;  // notebooks: stand-ins for pages not made yet
  bool endedEarly = false;  // top-levels: EndModal came before the loop started
  wxRadioButton* noneChecked = nullptr;  // radio buttons: their group's hidden button
};

inline WxPeer* PeerOf(const Window* w) { return w ? static_cast<WxPeer*>(w->peer) : nullptr; }

// The framework window a wx window shows, walking up from child widgets.
Window* WindowOfWx(wxWindow* w);

void RegisterWxOwner(wxWindow* x, Window* w);
// The dialogs' font: the templates' 8 points in the desktop's sans-serif face.
const wxFont& DialogFont();
// Trims the theme's padding so controls fit the templates' rectangles.
void InstallCompactStyle();
wxBitmap ResourceBitmap(int id);
wxString ToWx(const std::string& s);
std::string FromWx(const wxString& s);

// Makes the wx controls of every child of `w` inside `parent`.
void CreateControls(Window* w, wxWindow* parent);
// Asks the window's parent for its colours (labels, edits, buttons) and shows them.
void ApplyColors(Window* w);
void ApplyPageColors(Window* page);
// Copies one aspect of a window's state to its wx form.
void SyncPeer(Window* w, Change what);
// A key pressed while a date picker has the focus: with its calendar open, the keys of
// the calendar (arrows, Page Up and Down, Enter, Escape) are taken here. True when taken.
bool HandleCalendarKey(Window* picker, wxKeyEvent& ev);
// The system's file or folder chooser while one is open (the toolkit keeps those out of
// its list of top-level windows); nullptr otherwise.
wxDialog*& OpenChooser();
// The text a control shows on screen where the framework keeps none (a date picker's).
std::string ShownText(Window* w);
// Lays the notebook's pages out as the tab control's items say.
void SyncNotebook(Window* tab);
// Forgets the peers of a window and its descendants (their wx windows go with the top).
void ForgetPeers(Window* w);
