#include "platform/ui/dialog.h"

#include "platform/ui/backend.h"
#include "platform/ui/window_tree.h"

CDialog::CDialog(int templateId, CWnd* parent) : parent_(parent), templateId_(templateId) {}

CDialog::~CDialog() {
  // A window still up when its object goes is taken down without messages to it.
  if (m_hWnd && IsWindow(m_hWnd)) {
    HWND w = Detach();
    if (!w->parent) DestroyWindowTree(w);
  }
}

bool CDialog::CreateFromTemplate(HWND parent, const CRect* place, bool asPage) {
  const DialogTemplate* t = FindDialogTemplate(templateId_);
  if (!t) return false;
  std::unique_ptr<Window> built = BuildFromTemplate(*t, asPage ? parent : nullptr);
  HWND w = built.get();
  if (place) w->rect = *place;
  if (asPage) {
    w->isPage = true;
    parent->children.push_back(std::move(built));
  } else {
    w->owner = parent;
    AdoptTopLevel(std::move(built));
  }
  Attach(w);
  GetUiBackend().Created(w);
  SendMessage(WM_INITDIALOG);
  return true;
}

int CDialog::DoModal() {
  HWND owner = parent_ && parent_->m_hWnd ? parent_->m_hWnd : GetActiveWindow();
  if (!CreateFromTemplate(owner)) return -1;
  result_ = -1;
  modal_ = true;
  RunModalWindow(m_hWnd, modal_);
  return result_;
}

void CDialog::EndDialog(int result) {
  result_ = result;
  if (modal_) {
    modal_ = false;
    if (m_hWnd) GetUiBackend().EndModal(m_hWnd);
  } else if (m_hWnd) {
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::DefaultCommand(WPARAM wParam, LPARAM) {
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
  }
}

void CDialog::OnClose() {
  HWND cancel = m_hWnd ? m_hWnd->Child(IDCANCEL) : nullptr;
  SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || m_hWnd->parent || !msg) return FALSE;
  return HandleDialogKey(m_hWnd, *msg) ? TRUE : FALSE;
}

bool HandleDialogKey(HWND dialog, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  if (msg.wParam == VK_ESCAPE) {
    HWND cancel = dialog->Child(IDCANCEL);
    if (cancel && !cancel->enabled) return true;
    SendMessageTo(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(cancel));
    return true;
  }
  if (msg.wParam == VK_RETURN) {
    for (auto& c : dialog->children) {
      if (c->kind == WindowKind::PushButton && (c->style & 0xF) == BS_DEFPUSHBUTTON) {
        if (c->enabled && c->visible) {
          SendMessageTo(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(c->id), BN_CLICKED),
                        reinterpret_cast<LPARAM>(c.get()));
        }
        return true;
      }
    }
  }
  return false;
}
