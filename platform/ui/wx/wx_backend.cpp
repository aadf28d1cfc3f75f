#include "platform/ui/wx/wx_backend.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/user_input.h"
#include "platform/ui/window_tree.h"
#include "platform/ui/wx/wx_control_map.h"
#include "platform/ui/wx/wx_message_box.h"
#include "platform/ui/wx/wx_paint.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

COLORREF FromColour(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

wxColour FaceColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

WPARAM VirtualKey(int code) {
  switch (code) {
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_F1: return VK_F1;
    default: return 0;
  }
}

WPARAM ArrowKey(int code) {
  switch (code) {
    case WXK_LEFT: return VK_LEFT;
    case WXK_UP: return VK_UP;
    case WXK_RIGHT: return VK_RIGHT;
    case WXK_DOWN: return VK_DOWN;
    default: return 0;
  }
}

// Tab and Shift+Tab in template order among the controls of one dialog or page. The
// toolkit's own walk knows nothing of the framework's radio groups (it can leave the page
// from a group's second button), so the framework's order and tab stops decide.
bool MoveFocusInTemplateOrder(Window* focus, bool forward) {
  WxPeer* own = PeerOf(focus);
  // A sheet's own tab strip and buttons keep the toolkit's walk, which also leads into
  // the page.
  if (!focus->parent || focus->parent->isSheet || !own || own->window != wxWindow::FindFocus()) return false;
  auto& kids = focus->parent->children;
  auto at = std::find_if(kids.begin(), kids.end(), [focus](auto& c) { return c.get() == focus; });
  if (at == kids.end()) return false;
  auto takes = [](Window* w) {
    WxPeer* p = PeerOf(w);
    return w->kind != WindowKind::Dialog && p && p->window && p->window->CanAcceptFocusFromKeyboard();
  };
  Window* next = nullptr;
  if (forward) {
    for (auto it = std::next(at); it != kids.end() && !next; ++it) {
      if (takes(it->get())) next = it->get();
    }
  } else {
    for (auto it = at; it != kids.begin() && !next;) {
      --it;
      if (takes(it->get())) next = it->get();
    }
  }
  if (!next) return false;  // past the last control: the toolkit takes the focus on
  PeerOf(next)->window->SetFocus();
  return true;
}

// The key handling of every top-level window: Ctrl+Tab between a sheet's pages, arrows
// inside radio groups, and the keys the program filters (Escape, Enter, F1).
void HandleKey(Window* top, wxKeyEvent& ev) {
  if (!IsWindow(top)) {
    ev.Skip();
    return;
  }
  Window* focus = WindowOfWx(wxWindow::FindFocus());
  if (!focus || focus->TopLevel() != top) focus = top;
  int code = ev.GetKeyCode();
  if (code == WXK_TAB && ev.ControlDown() && !ev.AltDown()) {
    if (!UserNextPage(focus, ev.ShiftDown() ? -1 : 1)) ev.Skip();
    return;
  }
  if (code == WXK_TAB && !ev.ControlDown() && !ev.AltDown()) {
    if (!MoveFocusInTemplateOrder(focus, !ev.ShiftDown())) ev.Skip();
    return;
  }
  if (focus->kind == WindowKind::DateTime && HandleCalendarKey(focus, ev)) return;
  WPARAM key = VirtualKey(code);
  if (!key && focus->kind == WindowKind::RadioButton && !ev.HasAnyModifiers()) key = ArrowKey(code);
  if (!key) {
    ev.Skip();
    return;
  }
  HWND after = UserKey(focus, key);
  if (after != focus && IsWindow(after)) {
    if (WxPeer* p = PeerOf(after)) p->window->SetFocus();
  }
}

class FrameworkTimer : public wxTimer {
 public:
  FrameworkTimer(HWND w, uintptr_t id) : w_(w), id_(id) {}
  void Notify() override { FireTimer(w_, id_); }

 private:
  HWND w_;
  uintptr_t id_;
};

class WxBackend : public UiBackend {
 public:
  WxBackend() {
    // Dialog units come from the templates' font, as the system derives them: the
    // average width of the Latin letters and the height of a line.
    wxBitmap canvas(8, 8);
    wxMemoryDC dc(canvas);
    dc.SetFont(DialogFont());
    wxCoord width = 0, height = 0;
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, &height);
    base_ = CSize{std::max<int>((width / 26 + 1) / 2, 4), std::max<int>(height, 8)};
    // The tab control's frame around a page, with the same font on its tabs.
    wxFrame probe(nullptr, wxID_ANY, "");
    wxNotebook nb(&probe, wxID_ANY);
    nb.SetFont(DialogFont());
    nb.AddPage(new wxPanel(&nb), "Tab");
    wxSize page(200, 100);
    wxSize whole = nb.CalcSizeFromPage(page);
    int side = std::max(0, (whole.x - page.x) / 2);
    int extraY = std::max(0, whole.y - page.y);
    frame_ = CRect{side, std::max(extraY - side, 0), side, std::min(side, extraY)};
  }

  CSize DialogBaseUnits() override { return base_; }
  CRect TabFrame() override { return frame_; }
  COLORREF SysColor(int index) override {
    switch (index) {
      case COLOR_BTNFACE: return FromColour(FaceColour());
      case COLOR_WINDOW: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
      case COLOR_HIGHLIGHT: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
      case COLOR_BTNSHADOW: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
      case COLOR_BTNHIGHLIGHT: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
      case COLOR_3DDKSHADOW: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW));
      case COLOR_3DLIGHT: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));
      default: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    }
  }

  void Created(HWND w) override {
    if (w->isPage) {
      WxPeer* sheetTab = nullptr;
      Window* tab = nullptr;
      for (auto& c : w->parent->children) {
        if (c->kind == WindowKind::Tab) tab = c.get();
      }
      sheetTab = PeerOf(tab);
      if (!sheetTab) return;
      // The tab made for this page already shows a stand-in panel: it becomes the page.
      wxWindow* panel = nullptr;
      auto stand = sheetTab->placeholders.find(static_cast<const void*>(w->handler));
      if (stand != sheetTab->placeholders.end()) {
        panel = stand->second;
        sheetTab->placeholders.erase(stand);
      } else {
        panel = new wxPanel(sheetTab->window, wxID_ANY);
      }
      // Pages wear the dialog face, not the notebook's white.
      panel->SetBackgroundColour(FaceColour());
      panel->SetFont(DialogFont());
      Adopt(w, panel);
      CreateControls(w, panel);
      SyncNotebook(tab);
      return;
    }
    if (w->parent) return;
    wxWindow* owner = PeerOf(w->owner) ? PeerOf(w->owner)->window : nullptr;
    auto* dlg = new wxDialog(owner, wxID_ANY, ToWx(w->text), wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE);
    dlg->SetFont(DialogFont());
    dlg->SetBackgroundColour(FaceColour());
    dlg->SetClientSize(w->rect.Width(), w->rect.Height());
    dlg->SetBackgroundStyle(wxBG_STYLE_PAINT);
    Adopt(w, dlg);
    CreateControls(w, dlg);
    dlg->Bind(wxEVT_PAINT, [w, dlg](wxPaintEvent&) {
      wxAutoBufferedPaintDC dc(dlg);
      dc.SetBackground(wxBrush(dlg->GetBackgroundColour()));
      dc.Clear();
      WxPaintSink sink(dc);
      if (IsWindow(w)) PaintWindow(w, sink);
    });
    dlg->Bind(wxEVT_CLOSE_WINDOW, [w](wxCloseEvent& ev) {
      if (ev.CanVeto()) ev.Veto();
      if (IsWindow(w)) UserClose(w);
    });
    dlg->Bind(wxEVT_CHAR_HOOK, [w](wxKeyEvent& ev) { HandleKey(w, ev); });
    dlg->CentreOnScreen();
  }

  void Destroying(HWND w) override {
    WxPeer* p = PeerOf(w);
    if (!p) return;
    wxWindow* x = p->window;
    ForgetPeers(w);
    if (!w->parent) x->Destroy();
  }

  void Changed(HWND w, Change what) override {
    if (what == Change::Visible && !w->parent) return;  // top-levels show in RunModal
    SyncPeer(w, what);
  }

  void RunModal(HWND w) override {
    WxPeer* p = PeerOf(w);
    if (!p) return;
    auto* dlg = static_cast<wxDialog*>(p->window);
    if (p->endedEarly) return;
    dlg->ShowModal();
  }

  void EndModal(HWND w) override {
    WxPeer* p = PeerOf(w);
    if (!p) return;
    auto* dlg = static_cast<wxDialog*>(p->window);
    if (dlg->IsModal()) dlg->EndModal(wxID_OK);
    else p->endedEarly = true;
  }

  void Posted() override {
    if (pumpScheduled_) return;
    pumpScheduled_ = true;
    wxTheApp->CallAfter([this] {
      pumpScheduled_ = false;
      PumpPostedMessages();
    });
  }

  void TimerChanged(HWND w, uintptr_t id, UINT elapse, bool running) override {
    auto key = std::make_pair(w, id);
    timers_.erase(key);
    if (!running) return;
    auto t = std::make_unique<FrameworkTimer>(w, id);
    t->Start(static_cast<int>(std::max<UINT>(elapse, 1)));
    timers_[key] = std::move(t);
  }

  int ShowMessageBox(const MessageBoxRequest& r) override {
    WxMessageBox box(OwnerOf(r.owner), r);
    return box.Run();
  }

  std::optional<std::string> ShowFileDialog(const FileDialogRequest& r) override {
    wxString wildcard;
    for (const auto& [name, pattern] : r.filters) {
      if (!wildcard.empty()) wildcard += "|";
      wildcard += ToWx(name) + "|" + (pattern == "*.*" ? wxString("*") : ToWx(pattern));
    }
    namespace fs = std::filesystem;
    fs::path initial(r.initialPath);
    std::error_code ec;
    wxString dir, file;
    if (fs::is_directory(initial, ec)) dir = ToWx(initial.string());
    else {
      dir = ToWx(initial.parent_path().string());
      std::string name = initial.filename().string();
      if (name.find('*') == std::string::npos) file = ToWx(name);
    }
    long style = r.open ? wxFD_OPEN : wxFD_SAVE;
    if (r.mustExist) style |= wxFD_FILE_MUST_EXIST;
    wxFileDialog dlg(OwnerOf(r.owner), ToWx(r.title), dir, file,
                     wildcard.empty() ? wxString("*") : wildcard, style);
    if (RunChooser(dlg) != wxID_OK) return std::nullopt;
    return FromWx(dlg.GetPath());
  }

  std::optional<std::string> ShowFolderDialog(const FolderDialogRequest& r) override {
    wxDirDialog dlg(OwnerOf(r.owner), ToWx(r.title), ToWx(r.initialFolder), wxDD_DEFAULT_STYLE);
    if (RunChooser(dlg) != wxID_OK) return std::nullopt;
    return FromWx(dlg.GetPath());
  }

  void SetWaitCursor(bool on) override {
    if (on) wxBeginBusyCursor();
    else if (wxIsBusy()) wxEndBusyCursor();
  }

 private:
  static void Adopt(Window* w, wxWindow* x) {
    auto* p = new WxPeer;
    p->window = x;
    w->peer = p;
    RegisterOwner(x, w);
  }
  static void RegisterOwner(wxWindow* x, Window* w);
  static int RunChooser(wxDialog& chooser) {
    OpenChooser() = &chooser;
    int answer = chooser.ShowModal();
    OpenChooser() = nullptr;
    return answer;
  }
  wxWindow* OwnerOf(HWND owner) {
    for (Window* w = owner; w && IsWindow(w); w = w->parent) {
      if (WxPeer* p = PeerOf(w->TopLevel())) return p->window;
    }
    return nullptr;
  }

  CSize base_;
  CRect frame_;
  bool pumpScheduled_ = false;
  std::map<std::pair<HWND, uintptr_t>, std::unique_ptr<FrameworkTimer>> timers_;
};

}  // namespace

void RegisterWxOwner(wxWindow* x, Window* w);

void WxBackend::RegisterOwner(wxWindow* x, Window* w) { RegisterWxOwner(x, w); }

class TrovaxWxApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

namespace {

// What the toolkit draws speaks the interface's language: the process locale from the
// environment gives the dates, the calendar and the system's choosers, and the toolkit's
// catalog in the interface's language gives its button labels. A locale that is not
// installed leaves the toolkit's locale at C.UTF-8, without a word.
void UseInterfaceLanguage() {
  {
    wxLogNull quiet;
    if (!wxUILocale::UseDefault()) std::setlocale(LC_ALL, "C.UTF-8");
  }
  // Numbers are written and read the C way in every language.
  std::setlocale(LC_NUMERIC, "C");
  bool russian = DialogLanguage() == "ru";
  // An English interface keeps the toolkit's English whatever language the environment names.
  if (!russian) std::setlocale(LC_MESSAGES, "C.UTF-8");
  auto* translations = new wxTranslations;
  translations->SetLanguage(russian ? wxLANGUAGE_RUSSIAN : wxLANGUAGE_ENGLISH_US);
  translations->AddStdCatalog();
  wxTranslations::Set(translations);
}

}  // namespace

int RunWithWxBackend(int argc, char** argv, const std::function<int()>& body) {
  wxApp::SetInstance(new TrovaxWxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "trovax: cannot open the display\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  UseInterfaceLanguage();
  wxInitAllImageHandlers();
  InstallCompactStyle();
  int code = 0;
  {
    WxBackend backend;
    SetUiBackend(&backend);
    auto controlMap = StartControlMap();
    code = body();
    SetUiBackend(nullptr);
  }
  wxEntryCleanup();
  return code;
}
