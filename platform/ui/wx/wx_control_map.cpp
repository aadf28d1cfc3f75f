// A map of the controls on screen for scripts that drive the program through its window.
// When TROVAX_UI_MAP names a file, a timer writes there, whenever what is shown changes,
// one line per visible control, tab-separated:
//
//   owner  id  x  y  width  height  state  text
//
// owner is the template id of the dialog or page holding the control, "sheet" for the
// sheet's own buttons, "tab" for the items of a tab strip (id is the item's index),
// "box" for a message box (id "title", "text", "icon" with the icon's kind as its text,
// or its buttons "ok", "cancel", "yes", "no", "abort", "retry", "ignore"), or "chooser"
// for the system's file or folder chooser (id "title"); the rectangle is in screen
// pixels; state holds e (enabled), c (checked) and f (focused), and for a message box
// its serial number after '#', new for each box shown; text is a combo box's choice, a
// date picker's text as shown and a list's rows (cells apart by " | "), with its line
// breaks written as \n and its backslashes doubled. The first line is "serial N",
// counting writes. The file is replaced whole (written aside and renamed), so a reader
// never sees half.
#include "platform/ui/wx/wx_control_map.h"

#include <wx/notebook.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/wx/wx_message_box.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\t') out += ' ';
    else if (ch != '\r') out += ch;
  }
  return out;
}

std::string Line(const std::string& owner, const std::string& id, const wxRect& r,
                 const std::string& state, const std::string& text) {
  return owner + "\t" + id + "\t" + std::to_string(r.x) + "\t" + std::to_string(r.y) + "\t" +
         std::to_string(r.width) + "\t" + std::to_string(r.height) + "\t" +
         (state.empty() ? "-" : state) + "\t" + Escaped(text) + "\n";
}

// The items of a notebook's tab strip, found by asking the notebook which item lies
// under points along the strip.
void MapTabs(wxNotebook* nb, std::string& out) {
  if (nb->GetPageCount() == 0) return;
  int strip = nb->GetPage(0)->GetPosition().y;
  if (strip <= 4) return;
  int y = strip / 2;
  int width = nb->GetClientSize().x;
  int current = wxNOT_FOUND, start = 0;
  for (int x = 0; x <= width; x += 2) {
    int item = x < width ? nb->HitTest(wxPoint(x, y)) : wxNOT_FOUND;
    if (item == current) continue;
    if (current != wxNOT_FOUND) {
      wxPoint origin = nb->ClientToScreen(wxPoint(start, 0));
      std::string state = static_cast<int>(nb->GetSelection()) == current ? "ec" : "e";
      out += Line("tab", std::to_string(current), wxRect(origin.x, origin.y, x - start, strip), state,
                  FromWx(nb->GetPageText(static_cast<size_t>(current))));
    }
    current = item;
    start = x;
  }
}

void MapWindow(Window* w, const std::string& owner, std::string& out) {
  for (auto& child : w->children) {
    Window* c = child.get();
    WxPeer* p = PeerOf(c);
    if (!p || !p->window || !p->window->IsShownOnScreen()) continue;
    if (c->isPage || c->kind == WindowKind::Dialog) {
      MapWindow(c, std::to_string(c->templateId), out);
      continue;
    }
    std::string state;
    if (c->enabled) state += 'e';
    if (c->check == BST_CHECKED) state += 'c';
    if (wxWindow::FindFocus() == p->window) state += 'f';
    std::string text = c->kind == WindowKind::DateTime ? ShownText(c) : c->text;
    if (c->kind == WindowKind::ComboBox && c->selection >= 0 &&
        static_cast<size_t>(c->selection) < c->items.size()) {
      text = c->items[static_cast<size_t>(c->selection)];
    }
    if (c->kind == WindowKind::ListView) {  // the rows, one a line, cells apart by " | "
      text.clear();
      for (const auto& row : c->rows) {
        if (!text.empty()) text += '\n';
        for (size_t i = 0; i < row.size(); ++i) text += (i ? " | " : "") + row[i];
      }
    }
    out += Line(owner, std::to_string(c->id), p->window->GetScreenRect(), state, text);
    if (c->kind == WindowKind::Tab) MapTabs(static_cast<wxNotebook*>(p->window), out);
  }
}

// A message box: its title, its text, its icon's kind and its buttons.
void MapBox(const WxMessageBox& box, std::string& out) {
  std::string state = "e#" + std::to_string(box.Serial());
  wxRect whole = box.GetScreenRect();
  out += Line("box", "title", whole, state, FromWx(box.GetTitle()));
  out += Line("box", "text", box.Text()->GetScreenRect(), state, box.Message());
  out += Line("box", "icon", whole, state, box.IconKind());
  for (const WxMessageBox::Button& b : box.Buttons()) {
    std::string own = state;
    if (wxWindow::FindFocus() == b.button) own.insert(1, "f");
    out += Line("box", b.name, b.button->GetScreenRect(), own, FromWx(b.button->GetLabelText()));
  }
}

class ControlMap : public wxTimer {
 public:
  explicit ControlMap(std::string path) : path_(std::move(path)) { Start(100); }

  void Notify() override {
    std::string body;
    for (wxWindow* top : wxTopLevelWindows) {
      if (!top->IsShown()) continue;
      if (auto* box = dynamic_cast<WxMessageBox*>(top)) {
        MapBox(*box, body);
      } else if (Window* w = WindowOfWx(top)) {
        MapWindow(w, w->templateId && !w->isSheet ? std::to_string(w->templateId) : "sheet", body);
      }
    }
    if (wxDialog* chooser = OpenChooser(); chooser && chooser->IsShown()) {
      body += Line("chooser", "title", chooser->GetScreenRect(), "e", FromWx(chooser->GetTitle()));
    }
    if (body == last_) return;
    last_ = body;
    std::string text = "serial " + std::to_string(++serial_) + "\n" + body;
    std::string aside = path_ + ".tmp";
    FILE* f = std::fopen(aside.c_str(), "wb");
    if (!f) return;
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written || std::rename(aside.c_str(), path_.c_str()) != 0) last_.clear();
  }

 private:
  std::string path_;
  std::string last_;
  unsigned long serial_ = 0;
};

}  // namespace

std::unique_ptr<wxTimer> StartControlMap() {
  const char* path = std::getenv("TROVAX_UI_MAP");
  if (!path || !*path) return nullptr;
  return std::make_unique<ControlMap>(path);
}
