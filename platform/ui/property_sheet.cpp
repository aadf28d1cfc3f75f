#include "platform/ui/property_sheet.h"

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/window_tree.h"

namespace {

const char* ButtonText(int id) {
  bool ru = DialogLanguage() == "ru";
  switch (id) {
    case IDOK: return ru ? "ОК" : "OK";
    case IDCANCEL: return ru ? "Отмена" : "Cancel";
    default: return ru ? "Применить" : "Apply";
  }
}

}  // namespace

BOOL CPropertyPage::OnSetActive() {
  if (firstSetActive_) firstSetActive_ = false;
  else UpdateData(FALSE);
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

CPropertySheet::CPropertySheet(std::string_view caption, CWnd* parent, UINT selectPage)
    : caption_(caption), parent_(parent), startPage_(selectPage) {}

CPropertySheet::~CPropertySheet() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindowTree(Detach());
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  pages_.push_back(page);
  if (m_hWnd) {
    TCITEM item;
    item.mask = TCIF_TEXT | TCIF_PARAM;
    const DialogTemplate* t = FindDialogTemplate(page->TemplateId());
    item.text = t ? t->caption : std::string();
    int at = GetTabControl()->InsertItem(GetTabControl()->GetItemCount(), item);
    if (at >= 0) GetTabControl()->m_hWnd->tabs[at].sheetPage = page;
  }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

CTabCtrl* CPropertySheet::GetTabControl() const {
  return m_hWnd ? static_cast<CTabCtrl*>(GetDlgItem(AFX_IDC_TAB_CONTROL)) : nullptr;
}

void CPropertySheet::SetTitle(std::string_view caption) {
  caption_ = std::string(caption);
  if (m_hWnd) SetWindowText(caption);
}

void CPropertySheet::BuildFrame(HWND owner) {
  auto frame = std::make_unique<Window>(WindowKind::Dialog, 0, nullptr);
  frame->isSheet = true;
  frame->owner = owner;
  frame->text = caption_;
  frame->visible = false;
  int cx = 0, cy = 0;
  for (CPropertyPage* p : pages_) {
    if (const DialogTemplate* t = FindDialogTemplate(p->TemplateId())) {
      cx = std::max(cx, t->cx);
      cy = std::max(cy, t->cy);
    }
  }
  CRect page = DialogUnitsToPixels(0, 0, cx, cy);
  CRect margin = DialogUnitsToPixels(0, 0, 7, 7);
  CRect button = DialogUnitsToPixels(0, 0, 50, 14);
  CRect gap = DialogUnitsToPixels(0, 0, 4, 4);
  CRect tabFrame = GetUiBackend().TabFrame();
  int m = margin.Width();

  auto tab = std::make_unique<Window>(WindowKind::Tab, AFX_IDC_TAB_CONTROL, frame.get());
  tab->rect = CRect{m, m, m + page.Width() + tabFrame.left + tabFrame.right,
                    m + page.Height() + tabFrame.top + tabFrame.bottom};
  pageRect_ = CRect{tab->rect.left + tabFrame.left, tab->rect.top + tabFrame.top,
                    tab->rect.left + tabFrame.left + page.Width(),
                    tab->rect.top + tabFrame.top + page.Height()};
  for (CPropertyPage* p : pages_) {
    const DialogTemplate* t = FindDialogTemplate(p->TemplateId());
    tab->tabs.push_back(TabItem{t ? t->caption : std::string(), -1, 0, 0, p});
  }
  int clientWidth = tab->rect.right + m;
  // The bottom strip holds the buttons and leaves room for a logo at its left.
  int strip = std::max(button.Height() + 2 * m, 40);
  int clientHeight = tab->rect.bottom + strip;
  int buttonTop = tab->rect.bottom + (strip - button.Height()) / 2;
  frame->children.push_back(std::move(tab));

  std::vector<int> ids = {IDOK, IDCANCEL};
  if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) ids.push_back(ID_APPLY_NOW);
  // Right-aligned, and made left to right: the order of the children is the Tab order.
  int count = static_cast<int>(ids.size());
  int left = clientWidth - m - count * button.Width() - (count - 1) * gap.Width();
  for (int id : ids) {
    auto b = std::make_unique<Window>(WindowKind::PushButton, id, frame.get());
    b->style = (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | StyleTabStop;
    b->text = ButtonText(id);
    b->rect = CRect{left, buttonTop, left + button.Width(), buttonTop + button.Height()};
    if (id == ID_APPLY_NOW) b->enabled = false;
    left += button.Width() + gap.Width();
    frame->children.push_back(std::move(b));
  }
  frame->rect = CRect{0, 0, clientWidth, clientHeight};
  HWND w = AdoptTopLevel(std::move(frame));
  Attach(w);
  GetUiBackend().Created(w);
}

int CPropertySheet::TabOf(const CPropertyPage* page) const {
  CTabCtrl* tab = GetTabControl();
  if (!tab) return -1;
  for (int i = 0; i < tab->GetItemCount(); ++i) {
    const TabItem& t = tab->m_hWnd->tabs[i];
    if (page->m_hWnd && t.param == reinterpret_cast<LPARAM>(page->m_hWnd)) return i;
    if (t.sheetPage == page) return i;
  }
  return -1;
}

bool CPropertySheet::CreatePage(CPropertyPage* page) {
  CRect place = pageRect_;
  if (!page->CreateFromTemplate(m_hWnd, &place, true)) return false;
  page->m_hWnd->visible = false;
  // The page's tab carries the page's window from now on.
  CTabCtrl* tab = GetTabControl();
  int index = TabOf(page);
  if (tab && index >= 0 && tab->m_hWnd->tabs[index].param == 0) {
    TCITEM item;
    item.mask = TCIF_PARAM;
    item.lParam = reinterpret_cast<LPARAM>(page->m_hWnd);
    (void)tab->SetItem(index, item);
  }
  return true;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
  return SetActivePage(GetPageIndex(page));
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    startPage_ = static_cast<UINT>(index);
    return TRUE;
  }
  if (index == active_) return TRUE;
  if (CPropertyPage* old = GetActivePage()) {
    if (old->m_hWnd && !old->OnKillActive()) return FALSE;
    if (old->m_hWnd) old->ShowWindow(SW_HIDE);
  }
  CPropertyPage* page = pages_[index];
  if (!page->m_hWnd && !CreatePage(page)) return FALSE;
  active_ = index;
  if (CTabCtrl* tab = GetTabControl()) tab->SetCurSel(TabOf(page));
  page->ShowWindow(SW_SHOW);
  page->OnSetActive();
  return TRUE;
}

void CPropertySheet::OnTabPicked(int tab) {
  CTabCtrl* tabs = GetTabControl();
  if (!tabs || tab < 0 || tab >= tabs->GetItemCount()) return;
  TCITEM item;
  item.mask = TCIF_PARAM;
  (void)tabs->GetItem(tab, &item);
  // The tab names its page by the page's window, else by the page it was made for.
  const void* madeFor = tabs->m_hWnd->tabs[tab].sheetPage;
  int index = -1;
  for (int i = 0; i < GetPageCount() && index < 0; ++i) {
    if (pages_[i]->m_hWnd && reinterpret_cast<LPARAM>(pages_[i]->m_hWnd) == item.lParam) index = i;
  }
  for (int i = 0; i < GetPageCount() && index < 0; ++i) {
    if (pages_[i] == madeFor) index = i;
  }
  if (index < 0) index = tab;
  if (!SetActivePage(index) || active_ != index) {
    if (CPropertyPage* p = GetActivePage()) tabs->SetCurSel(TabOf(p));
  }
}

BOOL CPropertySheet::OnInitDialog() {
  int start = startPage_ < pages_.size() ? static_cast<int>(startPage_) : 0;
  SetActivePage(start);
  return TRUE;
}

int CPropertySheet::DoModal() {
  if (pages_.empty()) return -1;
  HWND owner = parent_ && parent_->m_hWnd ? parent_->m_hWnd : GetActiveWindow();
  BuildFrame(owner);
  result_ = -1;
  modal_ = true;
  RunModalWindow(m_hWnd, modal_, [this] { SendMessage(WM_INITDIALOG); });
  active_ = -1;
  for (CPropertyPage* p : pages_) p->firstSetActive_ = true;
  return result_;
}

void CPropertySheet::EndDialog(int result) {
  result_ = result;
  if (modal_) {
    modal_ = false;
    if (m_hWnd) GetUiBackend().EndModal(m_hWnd);
  }
}

BOOL CPropertySheet::DefaultCommand(WPARAM wParam, LPARAM) {
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  int id = static_cast<int>(LOWORD(wParam));
  if (id == IDCANCEL) {
    CPropertyPage* page = GetActivePage();
    if (page && !page->OnQueryCancel()) return TRUE;
    for (CPropertyPage* p : pages_) {
      if (p->m_hWnd) p->OnReset();
    }
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (id == IDOK || id == ID_APPLY_NOW) {
    CPropertyPage* page = GetActivePage();
    if (page && !page->OnKillActive()) return TRUE;
    for (CPropertyPage* p : pages_) {
      if (p->m_hWnd && !p->OnApply()) return TRUE;
    }
    if (id == IDOK) EndDialog(IDOK);
    return TRUE;
  }
  return FALSE;
}

void CPropertySheet::OnClose() {
  HWND cancel = m_hWnd ? m_hWnd->Child(IDCANCEL) : nullptr;
  SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || !msg) return FALSE;
  return HandleDialogKey(m_hWnd, *msg) ? TRUE : FALSE;
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHEET_TAB_PICKED) {
    OnTabPicked(static_cast<int>(wParam));
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
