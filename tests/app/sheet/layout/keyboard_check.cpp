/*
 * Drives the real wx keyboard against a shown property sheet and returns one text for each
 * expectation it breaks. It focuses the server radio on page 0, presses Down and checks that focus
 * and the check mark move to the file radio, both in the framework Window and in the wx peer. It
 * then checks that Tab leaves the radio group and Shift+Tab lands back on the checked radio. Tab
 * must reach the sheet's IDOK and then IDCANCEL buttons and come round into the page, and Ctrl+Tab
 * and Ctrl+Shift+Tab must switch the active page. Every key press is followed by Settle, so events
 * are handled before focus is read.
 */
#include "tests/app/sheet/layout/keyboard_check.h"

#include <wx/uiaction.h>
#include <wx/wx.h>

#include "platform/ui/property_sheet.h"
#include "platform/ui/radio_groups.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

// The key generation page's key-card group: server, file, ISO 20022.
constexpr int kServerRadio = 1068;
constexpr int kFileRadio = 1067;

// Yields ten times with a 20 ms sleep after each, about 200 ms in all, so simulated keys and focus
// changes are dispatched before the next check reads them.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(20);
  }
}

// wxUIActionSimulator delivers the key to whichever window has focus, as a real keystroke would,
// and Settle then waits for it to be handled.
void Press(int key, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator keys;
  keys.Char(key, modifiers);
  Settle();
}

// Maps the focused wx window back to its framework Window, so it can be compared with the page's
// and the sheet's children.
Window* Focused() { return WindowOfWx(wxWindow::FindFocus()); }

std::string Name(const Window* w) { return w ? std::to_string(w->id) : std::string("nothing"); }

}  // namespace

std::vector<std::string> CheckSheetKeyboard(CPropertySheet& sheet) {
  std::vector<std::string> faults;
  sheet.SetActivePage(0);
  Settle();
  CPropertyPage* page = sheet.GetPage(0);
  Window* server = page->m_hWnd->Child(kServerRadio);
  Window* file = page->m_hWnd->Child(kFileRadio);
  // Returns a single fault at once if either radio or its peer is absent, because every later step
  // dereferences them.
  if (!server || !file || !PeerOf(server) || !PeerOf(file)) return {"the key-card radio buttons are missing"};
  PeerOf(server)->window->SetFocus();
  Settle();
  // If the server radio cannot take focus, the arrow and Tab results would mean nothing, so the
  // check ends here.
  if (Focused() != server) return {"radio " + Name(server) + " cannot take the focus; " + Name(Focused()) + " has it"};

  Press(WXK_DOWN);
  if (Focused() != file || file->check != BST_CHECKED || server->check != BST_UNCHECKED) {
    faults.push_back("Down on radio " + Name(server) + " left the focus on " + Name(Focused()) +
                     " instead of moving it to radio " + Name(file) + " and checking it");
  }
  auto* shown = dynamic_cast<wxRadioButton*>(PeerOf(file)->window);
  if (!shown || !shown->GetValue()) faults.push_back("radio " + Name(file) + " is not shown checked");

  // Tab leaves the group at once: its other buttons are no stops.
  Press(WXK_TAB);
  std::vector<Window*> group = RadioGroupOf(file);
  if (std::find(group.begin(), group.end(), Focused()) != group.end()) {
    faults.push_back("Tab from the checked radio button stopped at radio " + Name(Focused()) + " of the same group");
  }
  Window* afterTab = Focused();
  Press(WXK_TAB, wxMOD_SHIFT);
  if (Focused() != file) {
    faults.push_back("Shift+Tab from " + Name(afterTab) + " back into the group landed on " + Name(Focused()) +
                     ", not on the checked radio " + Name(file));
  }

  // Tab leaves the page for the sheet's buttons left to right: the action button, then Exit.
  PeerOf(server)->window->SetFocus();
  Settle();
  Window* left = nullptr;
  // Presses Tab at most 40 times, until focus lands on a push button whose parent is the sheet
  // itself; the first such button must be IDOK.
  for (int i = 0; i < 40 && !left; ++i) {
    Press(WXK_TAB);
    if (Focused() && Focused()->parent == sheet.m_hWnd && Focused()->kind == WindowKind::PushButton) left = Focused();
  }
  if (!left || left->id != IDOK) {
    faults.push_back("Tab from the page reached " + Name(left) + " first, not the action button " +
                     std::to_string(IDOK));
  } else {
    Press(WXK_TAB);
    if (!Focused() || Focused()->id != IDCANCEL) {
      faults.push_back("Tab from the action button reached " + Name(Focused()) + ", not Exit");
    }
  }

  // From the sheet's buttons Tab comes round into the page again.
  if (Window* exit = sheet.m_hWnd->Child(IDCANCEL); exit && PeerOf(exit)) {
    PeerOf(exit)->window->SetFocus();
    Settle();
    bool back = false;
    // Allows six presses from Exit to pass any remaining sheet buttons before focus must reach a
    // direct child of the page.
    for (int i = 0; i < 6 && !back; ++i) {
      Press(WXK_TAB);
      back = Focused() && Focused()->parent == page->m_hWnd;
    }
    if (!back) faults.push_back("Tab from the sheet's buttons never came back into the page");
  }

  // Expects index 1 after Ctrl+Tab and index 0 after Ctrl+Shift+Tab; the second check only means
  // something if the first switch happened.
  Press(WXK_TAB, wxMOD_CONTROL);
  if (sheet.GetActiveIndex() != 1) faults.push_back("Ctrl+Tab did not bring the second page");
  Press(WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT);
  if (sheet.GetActiveIndex() != 0) faults.push_back("Ctrl+Shift+Tab did not bring the first page back");
  return faults;
}
