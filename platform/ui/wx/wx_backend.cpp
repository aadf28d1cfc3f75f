#include "platform/ui/wx/wx_backend.h"

#include <wx/dcbuffer.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/settings.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/user_input.h"
#include "platform/ui/window_tree.h"
#include "platform/ui/wx/wx_paint.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

COLORREF FromColour(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

WPARAM VirtualKey(int code) {
  switch (code) {
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_F1: return VK_F1;
    default: return 0;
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
    // The dialog base units and the tab control's frame of this desktop's font and theme.
    wxFrame probe(nullptr, wxID_ANY, "");
    wxSize units = probe.ConvertDialogToPixels(wxSize(4, 8));
    base_ = CSize{std::max(units.x, 4), std::max(units.y, 8)};
    wxNotebook nb(&probe, wxID_ANY);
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
      case COLOR_BTNFACE: return FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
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
      Adopt(w, panel);
      CreateControls(w, panel);
      SyncNotebook(tab);
      return;
    }
    if (w->parent) return;
    wxWindow* owner = PeerOf(w->owner) ? PeerOf(w->owner)->window : nullptr;
    auto* dlg = new wxDialog(owner, wxID_ANY, ToWx(w->text), wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE);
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
    dlg->Bind(wxEVT_CHAR_HOOK, [w](wxKeyEvent& ev) {
      WPARAM key = VirtualKey(ev.GetKeyCode());
      if (!key || !IsWindow(w)) {
        ev.Skip();
        return;
      }
      Window* focus = WindowOfWx(wxWindow::FindFocus());
      if (!focus || focus->TopLevel() != w) focus = w;
      UserKey(focus, key);
    });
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
    long style = 0;
    switch (r.type & MB_TYPEMASK) {
      case MB_OKCANCEL:
      case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
      case MB_YESNO: style = wxYES_NO; break;
      case MB_YESNOCANCEL:
      case MB_ABORTRETRYIGNORE: style = wxYES_NO | wxCANCEL; break;
      default: style = wxOK; break;
    }
    switch (r.type & MB_ICONMASK) {
      case MB_ICONERROR: style |= wxICON_ERROR; break;
      case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
      case MB_ICONWARNING: style |= wxICON_WARNING; break;
      case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
      default: break;
    }
    if (r.type & MB_DEFBUTTON2) style |= wxNO_DEFAULT;
    wxMessageDialog box(OwnerOf(r.owner), ToWx(r.text), ToWx(r.caption), style);
    if ((r.type & MB_TYPEMASK) == MB_RETRYCANCEL) box.SetOKCancelLabels("Retry", "Cancel");
    if ((r.type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE) box.SetYesNoCancelLabels("Abort", "Retry", "Ignore");
    int answer = box.ShowModal();
    UINT set = r.type & MB_TYPEMASK;
    switch (answer) {
      case wxID_YES: return set == MB_ABORTRETRYIGNORE ? IDABORT : IDYES;
      case wxID_NO: return set == MB_ABORTRETRYIGNORE ? IDRETRY : IDNO;
      case wxID_CANCEL: return set == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
      default: return set == MB_RETRYCANCEL ? IDRETRY : IDOK;
    }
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
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dlg.GetPath());
  }

  std::optional<std::string> ShowFolderDialog(const FolderDialogRequest& r) override {
    wxDirDialog dlg(OwnerOf(r.owner), ToWx(r.title), ToWx(r.initialFolder), wxDD_DEFAULT_STYLE);
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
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

int RunWithWxBackend(int argc, char** argv, const std::function<int()>& body) {
  wxApp::SetInstance(new TrovaxWxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "trovax: cannot open the display\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  wxInitAllImageHandlers();
  int code = 0;
  {
    WxBackend backend;
    SetUiBackend(&backend);
    code = body();
    SetUiBackend(nullptr);
  }
  wxEntryCleanup();
  return code;
}
