#include "tests/app/sheet/layout/layout_rules.h"

#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/wx.h>

#include <cstdlib>
#include <set>

#include "platform/ui/window_tree.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

// Room a check box or radio button takes beside its text: the indicator and its gap.
constexpr int kIndicatorRoom = 18;
// The least padding a push button or group box keeps around its caption.
constexpr int kCaptionRoom = 8;
// Room for a title bar that a window manager adds above a top-level window.
constexpr int kTitleBarRoom = 32;

std::string Describe(const Window* w) {
  const char* kind = "control";
  switch (w->kind) {
    case WindowKind::Label: kind = "label"; break;
    case WindowKind::GroupBox: kind = "group"; break;
    case WindowKind::PushButton: kind = "button"; break;
    case WindowKind::CheckBox: kind = "check"; break;
    case WindowKind::RadioButton: kind = "radio"; break;
    case WindowKind::Edit: kind = "edit"; break;
    case WindowKind::ComboBox: kind = "combo"; break;
    case WindowKind::ListView: kind = "list"; break;
    case WindowKind::Picture: kind = "picture"; break;
    default: break;
  }
  std::string s = std::string(kind) + " " + std::to_string(w->id);
  if (!w->text.empty()) s += " \"" + w->text + "\"";
  return s;
}

std::string Dim(const wxRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

bool Shown(const Window* w) {
  const WxPeer* p = PeerOf(w);
  return w->visible && p && p->window && p->window->IsShown();
}

wxRect FrameworkRect(const Window* w) {
  return wxRect(w->rect.left, w->rect.top, w->rect.Width(), w->rect.Height());
}

// The rectangle the control is meant to fill: a drop-down list's template height
// includes its open list, which is not part of the closed box.
wxRect IntendedRect(const Window* w) {
  wxRect r = FrameworkRect(w);
  if (w->kind == WindowKind::ComboBox) r.height = PeerOf(w)->window->GetSize().y;
  return r;
}

wxSize TextExtent(wxWindow* control, const wxString& text) {
  wxClientDC dc(control);
  dc.SetFont(control->GetFont());
  wxCoord width = 0, height = 0;
  dc.GetMultiLineTextExtent(text, &width, &height);
  return wxSize(width, height);
}

void CheckText(const Window* w, std::vector<std::string>& faults) {
  wxWindow* x = PeerOf(w)->window;
  // The text as shown, with any wrapping and without mnemonic marks.
  wxString text = wxControl::RemoveMnemonics(x->GetLabel());
  if (text.empty()) return;
  wxSize need = TextExtent(x, text);
  wxSize room = x->GetSize();
  switch (w->kind) {
    case WindowKind::Label: break;
    case WindowKind::CheckBox:
    case WindowKind::RadioButton: need.x += kIndicatorRoom; break;
    case WindowKind::PushButton: need.x += kCaptionRoom; break;
    case WindowKind::GroupBox:
      need.x += kCaptionRoom;
      need.y = 0;  // the caption sits on the frame
      break;
    default: return;
  }
  if (need.x > room.x || need.y > room.y) {
    faults.push_back(Describe(w) + ": text needs " + std::to_string(need.x) + "x" +
                     std::to_string(need.y) + ", has " + std::to_string(room.x) + "x" +
                     std::to_string(room.y));
  }
}

// Edits, buttons and boxes whose theme wants more height than the template gives
// show clipped.
void CheckHeight(const Window* w, std::vector<std::string>& faults) {
  switch (w->kind) {
    case WindowKind::Edit:
    case WindowKind::PushButton:
    case WindowKind::ComboBox:
    case WindowKind::CheckBox:
    case WindowKind::RadioButton: break;
    default: return;
  }
  wxWindow* x = PeerOf(w)->window;
  int want = x->GetBestSize().y;
  if (want > x->GetSize().y + 1) {
    faults.push_back(Describe(w) + ": the theme wants " + std::to_string(want) + " pixels of height, has " +
                     std::to_string(x->GetSize().y));
  }
}

void CheckList(const Window* w, std::vector<std::string>& faults) {
  auto* list = dynamic_cast<wxListCtrl*>(PeerOf(w)->window);
  if (!list) return;
  for (int i = 0; i < list->GetColumnCount(); ++i) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(i, column);
    int need = TextExtent(list, column.GetText()).x;
    if (need > list->GetColumnWidth(i)) {
      faults.push_back(Describe(w) + ": heading \"" + FromWx(column.GetText()) + "\" needs " +
                       std::to_string(need) + ", column has " + std::to_string(list->GetColumnWidth(i)));
    }
  }
}

wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

std::string Hex(const wxColour& c) { return FromWx(c.GetAsString(wxC2S_HTML_SYNTAX)); }

// Labels and edits show the colours their parent's colour handler gives them, except
// that a disabled one keeps the theme's disabled text.
void CheckColours(Window* w, std::vector<std::string>& faults) {
  if (w->kind != WindowKind::Label && w->kind != WindowKind::Edit) return;
  ResolveControlColors(w);
  wxWindow* x = PeerOf(w)->window;
  if (!w->enabled && x->UseForegroundColour()) {
    faults.push_back(Describe(w) + ": disabled, but drawn in the text colour " + Hex(x->GetForegroundColour()));
  }
  bool text = !w->enabled || x->GetForegroundColour() == ToColour(w->paintedText);
  if (!text || x->GetBackgroundColour() != ToColour(w->paintedBack)) {
    faults.push_back(Describe(w) + ": shows " + Hex(x->GetForegroundColour()) + " on " +
                     Hex(x->GetBackgroundColour()) + ", its handler asks " + Hex(ToColour(w->paintedText)) +
                     " on " + Hex(ToColour(w->paintedBack)));
  }
}

// Check boxes and radio buttons show the framework's check; a radio group may show none.
void CheckState(const Window* w, std::vector<std::string>& faults) {
  bool shown = false;
  if (auto* r = dynamic_cast<wxRadioButton*>(PeerOf(w)->window)) shown = r->GetValue();
  else if (auto* b = dynamic_cast<wxCheckBox*>(PeerOf(w)->window)) shown = b->GetValue();
  else return;
  if (w->kind == WindowKind::RadioButton && !dynamic_cast<wxRadioButton*>(PeerOf(w)->window)) {
    faults.push_back(Describe(w) + ": not drawn as a radio button");
  }
  if (shown != (w->check == BST_CHECKED)) {
    faults.push_back(Describe(w) + (shown ? ": shown checked, but is not" : ": checked, but not shown so"));
  }
}

}  // namespace

std::vector<std::string> CheckDialogLayout(Window* dialog) {
  std::vector<std::string> faults;
  WxPeer* top = PeerOf(dialog);
  if (!top) return {"the dialog has no window on screen"};
  wxSize client = top->window->GetClientSize();

  std::vector<Window*> shown;
  for (auto& c : dialog->children) {
    if (!Shown(c.get()) || c->kind == WindowKind::Dialog || c->kind == WindowKind::Tab) continue;
    shown.push_back(c.get());
    wxRect r = PeerOf(c.get())->window->GetRect();
    if (r.x < 0 || r.y < 0 || r.GetRight() >= client.x || r.GetBottom() >= client.y) {
      faults.push_back(Describe(c.get()) + " at " + Dim(r) + " leaves the dialog of " +
                       std::to_string(client.x) + "x" + std::to_string(client.y));
    }
    CheckText(c.get(), faults);
    CheckHeight(c.get(), faults);
    CheckList(c.get(), faults);
    CheckColours(c.get(), faults);
    CheckState(c.get(), faults);
  }
  // Group boxes frame other controls, so only the other controls are compared.
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      Window* a = shown[i];
      Window* b = shown[j];
      if (a->kind == WindowKind::GroupBox || b->kind == WindowKind::GroupBox) continue;
      wxRect ra = PeerOf(a)->window->GetRect(), rb = PeerOf(b)->window->GetRect();
      if (!ra.Intersects(rb)) continue;
      if (IntendedRect(a).Intersects(IntendedRect(b))) continue;  // the template overlaps them
      faults.push_back(Describe(a) + " at " + Dim(ra) + " overlaps " + Describe(b) + " at " + Dim(rb));
    }
  }
  return faults;
}

std::vector<std::string> CheckSheetFrame(Window* sheet, int screenWidth, int screenHeight) {
  std::vector<std::string> faults;
  WxPeer* top = PeerOf(sheet);
  if (!top) return {"the sheet has no window on screen"};
  wxSize size = top->window->GetSize();
  if (size.x > screenWidth || size.y + kTitleBarRoom > screenHeight) {
    faults.push_back("the sheet of " + std::to_string(size.x) + "x" + std::to_string(size.y) +
                     " (and its title bar) does not fit a " + std::to_string(screenWidth) + "x" +
                     std::to_string(screenHeight) + " screen");
  }
  for (auto& c : sheet->children) {
    if (c->kind != WindowKind::Tab || !PeerOf(c.get())) continue;
    auto* nb = static_cast<wxNotebook*>(PeerOf(c.get())->window);
    if (nb->GetPageCount() == 0) continue;
    // Walk along the tab strip: every tab must be hit somewhere, none behind scroll arrows.
    int stripY = std::max(1, nb->GetPage(0)->GetPosition().y / 2);
    std::set<int> seen;
    for (int x = 0; x < nb->GetSize().x; x += 2) {
      long flags = 0;
      int hit = nb->HitTest(wxPoint(x, stripY), &flags);
      if (hit != wxNOT_FOUND) seen.insert(hit);
    }
    for (size_t i = 0; i < nb->GetPageCount(); ++i) {
      if (!seen.count(static_cast<int>(i))) {
        faults.push_back("tab \"" + FromWx(nb->GetPageText(i)) + "\" is not in view");
      }
    }
  }
  return faults;
}

std::vector<std::string> CheckDialogFace(Window* dialog, const wxImage& shot, wxPoint shotOrigin) {
  WxPeer* top = PeerOf(dialog);
  if (!top || !shot.IsOk()) return {"no screenshot to look at"};
  wxColour face = ToColour(GetSysColor(COLOR_BTNFACE));
  wxRect area = top->window->GetScreenRect();
  area.Offset(-shotOrigin.x, -shotOrigin.y);
  // The bottom corners of a page or dialog hold no control in any template.
  std::vector<std::string> faults;
  for (wxPoint p : {wxPoint(area.x + 3, area.GetBottom() - 3), wxPoint(area.GetRight() - 3, area.GetBottom() - 3)}) {
    if (p.x < 0 || p.y < 0 || p.x >= shot.GetWidth() || p.y >= shot.GetHeight()) continue;
    wxColour seen(shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y));
    if (std::abs(seen.Red() - face.Red()) + std::abs(seen.Green() - face.Green()) + std::abs(seen.Blue() - face.Blue()) > 12) {
      faults.push_back("the background at " + std::to_string(p.x) + "," + std::to_string(p.y) + " is " + Hex(seen) +
                       ", not the dialog face " + Hex(face));
    }
  }
  return faults;
}
