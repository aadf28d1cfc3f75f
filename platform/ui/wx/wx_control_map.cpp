// A map of the controls on screen for scripts that drive the program through its window.
// When TROVAX_UI_MAP names a file, a timer writes there, whenever what is shown changes,
// one line per visible control, tab-separated:
//
//   owner  id  x  y  width  height  state  text
//
// owner is the template id of the dialog or page holding the control, "sheet" for the
// sheet's own buttons, "tab" for the items of a tab strip (id is the item's index) or
// "box" for a message box (id "title", "text", or its buttons "ok", "cancel", "yes",
// "no"); the rectangle is in screen pixels; state holds e (enabled), c (checked) and
// f (focused), and for a message box its serial number after '#', new for each box shown;
// text is a combo box's choice and a list's rows (cells apart by " | "), with its line
// breaks written as \n and its backslashes doubled. The first line is "serial N", counting writes.
// The file is replaced whole (written aside and renamed), so a reader never sees half.
#include "platform/ui/wx/wx_control_map.h"

#include <dlfcn.h>
#include <wx/notebook.h>
#include <wx/timer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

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
    std::string text = c->text;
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

// Message boxes are the toolkit's own dialogs, outside wx: they are read through the
// GTK functions the process has loaded anyway, looked up by name so that nothing more
// is linked.
struct GList {
  void* data;
  GList* next;
  GList* prev;
};
struct Allocation {
  int x, y, width, height;
};

struct Gtk {
  GList* (*listToplevels)();
  void (*listFree)(GList*);
  unsigned long (*messageDialogType)();
  unsigned long (*buttonType)();
  unsigned long (*labelType)();
  unsigned long (*containerType)();
  int (*isA)(void*, unsigned long);
  GList* (*children)(void*);
  int (*isVisible)(void*);
  const char* (*buttonLabel)(void*);
  const char* (*labelText)(void*);
  const char* (*windowTitle)(void*);
  int (*responseFor)(void*, void*);
  int (*translate)(void*, void*, int, int, int*, int*);
  void* (*gdkWindow)(void*);
  void (*origin)(void*, int*, int*);
  void (*allocation)(void*, Allocation*);
  void* (*getData)(void*, const char*);
  void (*setData)(void*, const char*, void*);
  bool ok = false;

  Gtk() {
    bool all = true;
    auto find = [&all](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(RTLD_DEFAULT, name));
      if (!fn) all = false;
    };
    find(listToplevels, "gtk_window_list_toplevels");
    find(listFree, "g_list_free");
    find(messageDialogType, "gtk_message_dialog_get_type");
    find(buttonType, "gtk_button_get_type");
    find(labelType, "gtk_label_get_type");
    find(containerType, "gtk_container_get_type");
    find(isA, "g_type_check_instance_is_a");
    find(children, "gtk_container_get_children");
    find(isVisible, "gtk_widget_is_visible");
    find(buttonLabel, "gtk_button_get_label");
    find(labelText, "gtk_label_get_text");
    find(windowTitle, "gtk_window_get_title");
    find(responseFor, "gtk_dialog_get_response_for_widget");
    find(translate, "gtk_widget_translate_coordinates");
    find(gdkWindow, "gtk_widget_get_window");
    find(origin, "gdk_window_get_origin");
    find(allocation, "gtk_widget_get_allocation");
    find(getData, "g_object_get_data");
    find(setData, "g_object_set_data");
    ok = all;
  }
};

const char* ResponseName(int response) {
  switch (response) {
    case -5: return "ok";
    case -6: return "cancel";
    case -8: return "yes";
    case -9: return "no";
    default: return nullptr;
  }
}

class ControlMap : public wxTimer {
 public:
  explicit ControlMap(std::string path) : path_(std::move(path)) { Start(100); }

  void Notify() override {
    std::string body;
    for (wxWindow* top : wxTopLevelWindows) {
      if (!top->IsShown()) continue;
      Window* w = WindowOfWx(top);
      if (w) MapWindow(w, w->templateId && !w->isSheet ? std::to_string(w->templateId) : "sheet", body);
    }
    MapBoxes(body);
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
  void MapBoxes(std::string& out) {
    if (!gtk_.ok) return;
    GList* tops = gtk_.listToplevels();
    for (GList* t = tops; t; t = t->next) {
      void* dialog = t->data;
      if (!gtk_.isA(dialog, gtk_.messageDialogType()) || !gtk_.isVisible(dialog)) continue;
      // The serial rides on the dialog itself: a new box may take a closed one's address.
      auto serial = reinterpret_cast<uintptr_t>(gtk_.getData(dialog, "trovax-map-serial"));
      if (!serial) {
        serial = ++boxSerial_;
        gtk_.setData(dialog, "trovax-map-serial", reinterpret_cast<void*>(serial));
      }
      std::string state = "e#" + std::to_string(serial);
      int ox = 0, oy = 0;
      gtk_.origin(gtk_.gdkWindow(dialog), &ox, &oy);
      Allocation a{};
      gtk_.allocation(dialog, &a);
      const char* title = gtk_.windowTitle(dialog);
      out += Line("box", "title", wxRect(ox, oy, a.width, a.height), state, title ? title : "");
      std::string text;
      std::string buttons;
      Walk(dialog, dialog, ox, oy, state, text, buttons);
      out += Line("box", "text", wxRect(ox, oy, a.width, a.height), state, text);
      out += buttons;
    }
    gtk_.listFree(tops);
  }

  void Walk(void* dialog, void* widget, int ox, int oy, const std::string& state, std::string& text,
            std::string& buttons) {
    if (!gtk_.isVisible(widget)) return;
    if (gtk_.isA(widget, gtk_.buttonType())) {
      const char* name = ResponseName(gtk_.responseFor(dialog, widget));
      int x = 0, y = 0;
      Allocation a{};
      gtk_.allocation(widget, &a);
      if (name && gtk_.translate(widget, dialog, 0, 0, &x, &y)) {
        const char* label = gtk_.buttonLabel(widget);
        buttons += Line("box", name, wxRect(ox + x, oy + y, a.width, a.height), state, label ? label : "");
      }
      return;
    }
    if (gtk_.isA(widget, gtk_.labelType())) {
      const char* t = gtk_.labelText(widget);
      if (t && *t) text += (text.empty() ? "" : "\n") + std::string(t);
      return;
    }
    if (!gtk_.isA(widget, gtk_.containerType())) return;
    GList* kids = gtk_.children(widget);
    for (GList* k = kids; k; k = k->next) Walk(dialog, k->data, ox, oy, state, text, buttons);
    gtk_.listFree(kids);
  }

  std::string path_;
  std::string last_;
  unsigned long serial_ = 0;
  Gtk gtk_;
  uintptr_t boxSerial_ = 0;
};

}  // namespace

std::unique_ptr<wxTimer> StartControlMap() {
  const char* path = std::getenv("TROVAX_UI_MAP");
  if (!path || !*path) return nullptr;
  return std::make_unique<ControlMap>(path);
}
