#include <wx/calctrl.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/listctrl.h>
#include <wx/mstream.h>
#include <wx/notebook.h>

#include <unordered_map>

#include "platform/ui/embedded_files.h"
#include "platform/ui/radio_groups.h"
#include "platform/ui/user_input.h"
#include "platform/ui/window_tree.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

std::unordered_map<wxWindow*, Window*>& Owners() {
  static std::unordered_map<wxWindow*, Window*> owners;
  return owners;
}

wxRect ToRect(const CRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

void Attach(Window* w, wxWindow* wx) {
  auto* peer = new WxPeer;
  peer->window = wx;
  w->peer = peer;
  Owners()[wx] = w;
}

// Runs a user action unless the event came from our own copying of state.
template <typename F>
void FromUser(Window* w, F&& action) {
  WxPeer* p = PeerOf(w);
  if (!p || p->syncing) return;
  action();
}

wxString LabelText(const std::string& s) {
  wxString t = ToWx(s);
  t.Replace("\t", "  ");
  return wxControl::EscapeMnemonics(t);
}

wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A radio button of a group. A toolkit group always shows one button checked, so each
// group starts with a hidden button that stands checked while the framework has none
// checked. Tab stops only at the group's checked (or first) button.
class FrameworkRadio : public wxRadioButton {
 public:
  FrameworkRadio(wxWindow* parent, Window* w, const wxString& label, wxPoint pos, wxSize size)
      : wxRadioButton(parent, wxID_ANY, label, pos, size), w_(w) {}
  bool AcceptsFocusFromKeyboard() const override {
    return IsWindow(w_) && RadioGroupTabStop(w_) == w_ && wxRadioButton::AcceptsFocusFromKeyboard();
  }

 private:
  Window* w_;
};

// Shows the check of a radio button; when its group has none checked, the group's hidden
// button takes the check.
void ShowRadioGroup(Window* w, wxRadioButton* button) {
  if (w->check == BST_CHECKED) {
    button->SetValue(true);
    return;
  }
  for (Window* k : RadioGroupOf(w)) {
    if (k->check == BST_CHECKED) return;  // that button's own change shows it
  }
  if (WxPeer* p = PeerOf(w); p && p->noneChecked) p->noneChecked->SetValue(true);
}

// A label with a frame (a border or a sunken edge). GTK draws none around a static text,
// so the frame is a panel's and the text sits inside it.
class FramedLabel : public wxPanel {
 public:
  FramedLabel(wxWindow* parent, wxPoint pos, wxSize size, long textStyle, long border)
      : wxPanel(parent, wxID_ANY, pos, size, border) {
    text_ = new wxStaticText(this, wxID_ANY, "", wxPoint(1, 0), Inside(), textStyle);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& ev) {
      text_->SetSize(wxRect(wxPoint(1, 0), Inside()));
      ev.Skip();
    });
  }
  wxStaticText* Text() const { return text_; }
  wxString GetLabel() const override { return text_->GetLabel(); }
  bool SetForegroundColour(const wxColour& c) override {
    text_->SetForegroundColour(c);
    return wxPanel::SetForegroundColour(c);
  }
  bool SetBackgroundColour(const wxColour& c) override {
    text_->SetBackgroundColour(c);
    return wxPanel::SetBackgroundColour(c);
  }
  bool SetFont(const wxFont& f) override {
    text_->SetFont(f);
    return wxPanel::SetFont(f);
  }
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

 private:
  wxSize Inside() const {
    wxSize s = GetClientSize();
    return wxSize(std::max(s.x - 2, 1), std::max(s.y, 1));
  }
  wxStaticText* text_ = nullptr;
};

// The static text that shows a label, framed or not.
wxStaticText* LabelOf(wxWindow* x) {
  if (auto* framed = dynamic_cast<FramedLabel*>(x)) return framed->Text();
  return dynamic_cast<wxStaticText*>(x);
}

// The combo box part of a date picker: its text and its drop-down calendar.
wxComboCtrl* ComboOf(wxDatePickerCtrl* picker) {
  for (wxWindow* child : picker->GetChildren()) {
    if (auto* combo = dynamic_cast<wxComboCtrl*>(child)) return combo;
  }
  return nullptr;
}

// Shows a label's text; a line longer than the label wraps at words when the label
// is tall enough for more lines, as the system's static text does.
void ShowLabelText(Window* w, wxStaticText* label) {
  label->SetLabel(LabelText(w->text));
  int width = label->GetSize().x;
  wxClientDC dc(label);
  dc.SetFont(label->GetFont());
  wxCoord lineHeight = dc.GetCharHeight();
  if (w->rect.Height() < 2 * lineHeight) return;
  wxCoord textWidth = 0, textHeight = 0;
  dc.GetMultiLineTextExtent(label->GetLabelText(), &textWidth, &textHeight);
  if (textWidth > width) label->Wrap(width);
}

// List columns at least as wide as their headings, so no heading is cut.
int ColumnWidth(wxListCtrl* list, const ListColumn& column) {
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  int heading = dc.GetTextExtent(ToWx(column.heading)).x + 16;
  return std::max(column.width, heading);
}

}  // namespace

void ApplyColors(Window* w) {
  WxPeer* p = PeerOf(w);
  if (!p || !p->window) return;
  switch (w->kind) {
    case WindowKind::Label:
    case WindowKind::Edit:
    case WindowKind::CheckBox:
    case WindowKind::RadioButton: break;
    default: return;
  }
  ResolveControlColors(w);
  wxColour text = ToColour(w->paintedText), back = ToColour(w->paintedBack);
  bool changed = false;
  if (!w->enabled) {
    // A disabled control shows the theme's disabled text: a colour of its own would draw
    // it as if it were enabled.
    if (p->window->UseForegroundColour()) {
      p->window->SetForegroundColour(wxNullColour);
      changed = true;
    }
  } else if (!p->window->UseForegroundColour() || p->window->GetForegroundColour() != text) {
    changed = p->window->SetForegroundColour(text);
  }
  if (p->window->GetBackgroundColour() != back) changed = p->window->SetBackgroundColour(back) || changed;
  if (changed) p->window->Refresh();
}

void ApplyPageColors(Window* page) {
  for (auto& c : page->children) ApplyColors(c.get());
}

const wxFont& DialogFont() {
  static const wxFont font(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
  return font;
}

void RegisterWxOwner(wxWindow* x, Window* w) { Owners()[x] = w; }

wxString ToWx(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

std::string FromWx(const wxString& s) {
  wxScopedCharBuffer b = s.utf8_str();
  return std::string(b.data(), b.length());
}

Window* WindowOfWx(wxWindow* w) {
  for (; w; w = w->GetParent()) {
    auto it = Owners().find(w);
    if (it != Owners().end() && IsWindow(it->second)) return it->second;
  }
  return nullptr;
}

wxBitmap ResourceBitmap(int id) {
  static std::unordered_map<int, wxBitmap> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  wxBitmap bmp;
  if (auto file = FindEmbeddedFile("images/" + std::to_string(id) + ".png")) {
    wxMemoryInputStream in(file->data(), file->size());
    wxImage image(in, wxBITMAP_TYPE_PNG);
    if (image.IsOk()) bmp = wxBitmap(image);
  }
  cache[id] = bmp;
  return bmp;
}

void CreateControls(Window* w, wxWindow* parent) {
  for (auto& child : w->children) {
    Window* c = child.get();
    wxWindow* made = nullptr;
    wxRadioButton* noneChecked = nullptr;
    wxPoint pos(c->rect.left, c->rect.top);
    wxSize size(c->rect.Width(), c->rect.Height());
    switch (c->kind) {
      case WindowKind::Label: {
        long style = wxST_NO_AUTORESIZE;
        if (c->style & StyleRight) style |= wxALIGN_RIGHT;
        else if (c->style & StyleCenter) style |= wxALIGN_CENTRE_HORIZONTAL;
        if (c->style & (StyleSunken | StyleBorder)) {
          made = new FramedLabel(parent, pos, size, style, (c->style & StyleSunken) ? wxBORDER_SUNKEN : wxBORDER_SIMPLE);
        } else {
          made = new wxStaticText(parent, wxID_ANY, "", pos, size, style);
        }
        made->SetFont(DialogFont());
        ShowLabelText(c, LabelOf(made));
        break;
      }
      case WindowKind::GroupBox:
        made = new wxStaticBox(parent, wxID_ANY, LabelText(c->text), pos, size);
        made->Lower();
        break;
      case WindowKind::PushButton: {
        // Exact fit: the toolkit's larger default button size is no floor here.
        auto* b = new wxButton(parent, wxID_ANY, LabelText(c->text), pos, size, wxBU_EXACTFIT);
        if ((c->style & 0xF) == BS_DEFPUSHBUTTON) b->SetDefault();
        b->Bind(wxEVT_BUTTON, [c](wxCommandEvent&) { FromUser(c, [c] { UserClick(c); }); });
        made = b;
        break;
      }
      case WindowKind::CheckBox: {
        auto* b = new wxCheckBox(parent, wxID_ANY, LabelText(c->text), pos, size);
        b->Bind(wxEVT_CHECKBOX, [c](wxCommandEvent&) {
          FromUser(c, [c] { UserClick(c); });
          SyncPeer(c, Change::Check);
        });
        made = b;
        break;
      }
      case WindowKind::RadioButton: {
        // The hidden button goes first: the toolkit puts each new button into the group
        // of the radio button made before it.
        std::vector<Window*> group = RadioGroupOf(c);
        wxRadioButton* none = nullptr;
        if (group.empty() || group.front() == c || !PeerOf(group.front())) {
          none = new wxRadioButton(parent, wxID_ANY, "", wxDefaultPosition, wxSize(0, 0), wxRB_GROUP);
          none->Hide();
        } else {
          none = PeerOf(group.front())->noneChecked;
        }
        auto* b = new FrameworkRadio(parent, c, LabelText(c->text), pos, size);
        noneChecked = none;
        b->Bind(wxEVT_RADIOBUTTON, [c](wxCommandEvent&) {
          FromUser(c, [c] { UserClick(c); });
          SyncPeer(c, Change::Check);
        });
        made = b;
        break;
      }
      case WindowKind::Edit: {
        long style = (c->style & StylePassword) ? wxTE_PASSWORD : 0;
        if (c->style & StyleReadOnly) style |= wxTE_READONLY;
        auto* e = new wxTextCtrl(parent, wxID_ANY, ToWx(c->text), pos, size, style);
        e->Bind(wxEVT_TEXT, [c, e](wxCommandEvent&) {
          FromUser(c, [c, e] {
            UserType(c, FromWx(e->GetValue()));
            if (IsWindow(c)) SyncPeer(c, Change::Text);
          });
        });
        made = e;
        break;
      }
      case WindowKind::ComboBox: {
        // The template's height includes the drop-down list; the closed box is as tall
        // as its text needs.
        auto* ch = new wxChoice(parent, wxID_ANY, pos, wxSize(size.x, -1));
        ch->SetFont(DialogFont());
        ch->SetSize(wxSize(size.x, DialogUnitsToPixels(0, 0, 0, 13).Height()));
        ch->Bind(wxEVT_CHOICE, [c, ch](wxCommandEvent&) {
          FromUser(c, [c, ch] { UserSelect(c, ch->GetSelection()); });
        });
        made = ch;
        break;
      }
      case WindowKind::ListView:
        made = new wxListCtrl(parent, wxID_ANY, pos, size, wxLC_REPORT | wxBORDER_SIMPLE);
        break;
      case WindowKind::DateTime: {
        auto* d = new wxDatePickerCtrl(parent, wxID_ANY, wxDateTime(c->time), pos, size,
                                       wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        d->Bind(wxEVT_DATE_CHANGED, [c](wxDateEvent& ev) {
          FromUser(c, [c, &ev] {
            wxDateTime t = ev.GetDate();
            UserPickDate(c, t.GetYear(), t.GetMonth() + 1, t.GetDay());
          });
        });
        made = d;
        break;
      }
      case WindowKind::Progress:
        made = new wxGauge(parent, wxID_ANY, std::max(1, c->rangeHigh - c->rangeLow), pos, size);
        break;
      case WindowKind::Picture: {
        auto* s = new wxStaticBitmap(parent, wxID_ANY, ResourceBitmap(c->bitmap), pos, size);
        if (c->style & StyleNotify) {
          s->Bind(wxEVT_LEFT_DOWN, [c](wxMouseEvent&) { FromUser(c, [c] { UserClick(c); }); });
        }
        made = s;
        break;
      }
      case WindowKind::Tab: {
        auto* nb = new wxNotebook(parent, wxID_ANY, pos, size);
        nb->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [c](wxBookCtrlEvent& ev) {
          WxPeer* p = PeerOf(c);
          if (!p || p->syncing) return;
          ev.Veto();  // the sheet decides, and the notebook follows the model
          int picked = ev.GetSelection();
          wxTheApp->CallAfter([c, picked] {
            if (!IsWindow(c)) return;
            UserPickTab(c, picked);
            if (IsWindow(c)) SyncNotebook(c);
          });
        });
        made = nb;
        break;
      }
      case WindowKind::Dialog:
        continue;  // pages arrive on their own
    }
    made->SetFont(DialogFont());
    Attach(c, made);
    PeerOf(c)->noneChecked = noneChecked;
    for (Change what : {Change::Items, Change::Selection, Change::Check, Change::Rows, Change::Progress,
                        Change::Enabled, Change::Visible}) {
      SyncPeer(c, what);
    }
    ApplyColors(c);
  }
}

void SyncPeer(Window* w, Change what) {
  WxPeer* p = PeerOf(w);
  if (!p || !p->window) return;
  wxWindow* x = p->window;
  p->syncing = true;
  switch (what) {
    case Change::Text:
      if (w->kind == WindowKind::Edit) {
        auto* e = static_cast<wxTextCtrl*>(x);
        if (FromWx(e->GetValue()) != w->text) e->ChangeValue(ToWx(w->text));
        e->SetMaxLength(w->limit);
      } else if (w->kind == WindowKind::Dialog) {
        x->SetLabel(ToWx(w->text));
      } else if (auto* label = LabelOf(x)) {
        ShowLabelText(w, label);
        ApplyColors(w);
      } else {
        x->SetLabel(LabelText(w->text));
      }
      break;
    case Change::Visible:
      if (w->kind != WindowKind::Dialog) x->Show(w->visible);
      break;
    case Change::Enabled:
      x->Enable(w->enabled);
      ApplyColors(w);
      break;
    case Change::Check:
      if (auto* b = dynamic_cast<wxCheckBox*>(x)) b->SetValue(w->check == BST_CHECKED);
      else if (auto* r = dynamic_cast<wxRadioButton*>(x)) ShowRadioGroup(w, r);
      break;
    case Change::Items:
    case Change::Selection:
      if (auto* ch = dynamic_cast<wxChoice*>(x)) {
        if (what == Change::Items) {
          ch->Clear();
          for (const std::string& s : w->items) ch->Append(ToWx(s));
        }
        ch->SetSelection(w->selection);
      } else if (w->kind == WindowKind::Tab) {
        SyncNotebook(w);
      }
      break;
    case Change::Tabs: SyncNotebook(w); break;
    case Change::Rect: x->SetSize(ToRect(w->rect)); break;
    case Change::Rows:
      if (auto* l = dynamic_cast<wxListCtrl*>(x)) {
        l->ClearAll();
        for (size_t i = 0; i < w->columns.size(); ++i) {
          l->InsertColumn(i, ToWx(w->columns[i].heading), wxLIST_FORMAT_LEFT, ColumnWidth(l, w->columns[i]));
        }
        for (size_t r = 0; r < w->rows.size(); ++r) {
          l->InsertItem(r, ToWx(w->rows[r].empty() ? "" : w->rows[r][0]));
          for (size_t k = 1; k < w->rows[r].size() && k < w->columns.size(); ++k) {
            l->SetItem(r, k, ToWx(w->rows[r][k]));
          }
        }
      }
      break;
    case Change::Colors: ApplyColors(w); break;
    case Change::Bitmap:
      if (auto* s = dynamic_cast<wxStaticBitmap*>(x)) s->SetBitmap(ResourceBitmap(w->bitmap));
      break;
    case Change::Time:
      if (auto* d = dynamic_cast<wxDatePickerCtrl*>(x)) d->SetValue(wxDateTime(w->time));
      break;
    case Change::Progress:
      if (auto* g = dynamic_cast<wxGauge*>(x)) {
        g->SetRange(std::max(1, w->rangeHigh - w->rangeLow));
        g->SetValue(w->position - w->rangeLow);
      }
      break;
    case Change::Icon:
      if (auto* t = dynamic_cast<wxTopLevelWindow*>(x)) {
        wxIcon icon;
        icon.CopyFromBitmap(ResourceBitmap(w->icon));
        t->SetIcon(icon);
      }
      break;
    case Change::Repaint:
      ApplyColors(w);
      x->Refresh();
      break;
  }
  p->syncing = false;
}

bool HandleCalendarKey(Window* picker, wxKeyEvent& ev) {
  WxPeer* p = PeerOf(picker);
  auto* d = p ? dynamic_cast<wxDatePickerCtrl*>(p->window) : nullptr;
  wxComboCtrl* combo = d ? ComboOf(d) : nullptr;
  wxCalendarCtrl* calendar = d ? d->GetCalendar() : nullptr;
  if (!combo || !calendar || !combo->IsPopupShown() || ev.HasAnyModifiers()) return false;
  wxDateTime day = calendar->GetDate();
  switch (ev.GetKeyCode()) {
    case WXK_LEFT: day -= wxDateSpan::Day(); break;
    case WXK_RIGHT: day += wxDateSpan::Day(); break;
    case WXK_UP: day -= wxDateSpan::Week(); break;
    case WXK_DOWN: day += wxDateSpan::Week(); break;
    case WXK_PAGEUP: day -= wxDateSpan::Month(); break;
    case WXK_PAGEDOWN: day += wxDateSpan::Month(); break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // Closing the calendar puts its day into the picker's text; the dialog does not
      // see the key.
      combo->Dismiss();
      UserPickDate(picker, day.GetYear(), day.GetMonth() + 1, day.GetDay());
      return true;
    case WXK_ESCAPE:
      // The calendar goes back to the picker's date before it closes, so nothing changes.
      calendar->SetDate(wxDateTime(picker->time).GetDateOnly());
      combo->Dismiss();
      return true;
    default: return false;
  }
  calendar->SetDate(day);
  return true;
}

wxDialog*& OpenChooser() {
  static wxDialog* open = nullptr;
  return open;
}

std::string ShownText(Window* w) {
  WxPeer* p = PeerOf(w);
  auto* d = p ? dynamic_cast<wxDatePickerCtrl*>(p->window) : nullptr;
  wxComboCtrl* combo = d ? ComboOf(d) : nullptr;
  return combo ? FromWx(combo->GetValue()) : w->text;
}

void SyncNotebook(Window* tab) {
  WxPeer* p = PeerOf(tab);
  if (!p) return;
  auto* nb = static_cast<wxNotebook*>(p->window);
  Window* sheet = tab->parent;
  std::vector<wxWindow*> wanted;
  for (const TabItem& t : tab->tabs) {
    wxWindow* page = nullptr;
    for (auto& c : sheet->children) {
      bool named = reinterpret_cast<LPARAM>(c.get()) == t.param ||
                   (t.sheetPage && static_cast<const void*>(c->handler) == t.sheetPage);
      if (c->isPage && named && PeerOf(c.get())) {
        page = PeerOf(c.get())->window;
      }
    }
    if (!page) {
      auto& slot = p->placeholders[t.sheetPage ? t.sheetPage : reinterpret_cast<const void*>(t.param)];
      if (!slot) slot = new wxPanel(nb);
      page = slot;
    }
    wanted.push_back(page);
  }
  p->syncing = true;
  // Change the notebook as little as possible: drop what is not wanted, then put each
  // wanted page at its place.
  for (size_t j = nb->GetPageCount(); j-- > 0;) {
    if (std::find(wanted.begin(), wanted.end(), nb->GetPage(j)) == wanted.end()) nb->RemovePage(j);
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (i < nb->GetPageCount() && nb->GetPage(i) == wanted[i]) continue;
    for (size_t k = i + 1; k < nb->GetPageCount(); ++k) {
      if (nb->GetPage(k) == wanted[i]) {
        nb->RemovePage(k);
        break;
      }
    }
    // GTK hides the tab of a hidden page.
    wanted[i]->Show();
    nb->InsertPage(i, wanted[i], ToWx(tab->tabs[i].text));
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (FromWx(nb->GetPageText(i)) != tab->tabs[i].text) nb->SetPageText(i, ToWx(tab->tabs[i].text));
  }
  if (tab->selection >= 0 && tab->selection < static_cast<int>(wanted.size())) {
    nb->ChangeSelection(tab->selection);
    // The page coming to the front asks its colours again, as a repaint would.
    if (Window* shown = WindowOfWx(wanted[tab->selection]); shown && shown->isPage) ApplyPageColors(shown);
  }
  // Pages without a tab stay out of sight.
  for (auto& c : sheet->children) {
    if (!c->isPage || !PeerOf(c.get())) continue;
    wxWindow* pw = PeerOf(c.get())->window;
    if (std::find(wanted.begin(), wanted.end(), pw) == wanted.end()) pw->Hide();
  }
  p->syncing = false;
}

void ForgetPeers(Window* w) {
  for (auto& c : w->children) ForgetPeers(c.get());
  if (WxPeer* p = PeerOf(w)) {
    Owners().erase(p->window);
    delete p;
    w->peer = nullptr;
  }
}
