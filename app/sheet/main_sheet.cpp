/*
 * Runs the program's main property sheet. The constructor registers the one sheet for TheSheet and
 * adds the pages. OnInitDialog shows page 1 and applies the stored storage mode and import-tab
 * choice. OnCommand turns the OK button into the active page's action. Device-change notices come
 * back to the active window as WMU_REFRESH_DEVICES, which rebuilds the device lists of pages 1 and
 * 3.
 */
#include "app/sheet/main_sheet.h"

#include "app/helpers/run_helpers.h"
#include "app/settings/config.h"
#include "app/sheet/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/shell/device_notices.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/program_version.h"
#include "platform/ui/window_tree.h"

namespace {

// A function-local static holds the sheet; it stays nullptr until a sheet is constructed, so
// callers of TheSheet such as the options page check for null.
CMyPropertySheet*& SheetPointer() {
  static CMyPropertySheet* sheet = nullptr;
  return sheet;
}

constexpr int kImportTabText = 213;  // "Public key importation"
constexpr int kKeyLengthList = 1024;
constexpr int kKeyLengthLabel = 1046;

}  // namespace

CMyPropertySheet* TheSheet() { return SheetPointer(); }

std::string GetFileVersionString() { return ProgramFileVersion(); }

CMyPropertySheet::CMyPropertySheet(CWnd* parent) : CPropertySheet(GetFileVersionString(), parent, 0) {
  SheetPointer() = this;
  Map().Message(WMU_REFRESH_DEVICES, [this](WPARAM w, LPARAM l) { return OnRefreshDevices(w, l); });
  AddPage(&page1);
  AddPage(&page2);
  // Page 3 is added only when tokens are available; the other calls on page3 below check the same
  // flag. PSH_NOAPPLYNOW drops the Apply button.
  if (Config::Instance()->tokensAvailable) AddPage(&page3);
  AddPage(&page4);
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
}

CMyPropertySheet::~CMyPropertySheet() = default;

BOOL CMyPropertySheet::OnInitDialog() {
  BOOL result = CPropertySheet::OnInitDialog();
  // Activating each page in turn, page 4 first and page 1 last, leaves page 1 as the page shown.
  SetActivePage(&page4);
  if (Config::Instance()->tokensAvailable) SetActivePage(&page3);
  SetActivePage(&page2);
  SetActivePage(&page1);
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);
  if (CWnd* ok = GetDlgItem(IDOK)) {
    CRect r;
    ok->GetWindowRect(&r);
    ScreenToClient(&r);
    // The OK button grows 20 pixels to the left while keeping its right edge, and Cancel gets the
    // text of string 264.
    r.left -= 20;
    ok->MoveWindow(r);
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->SetWindowText(LoadResString(264));
  }
  // Config::engine is passed as the location index, so the pages start in the stored storage mode;
  // ShowImportPage then hides or restores tab 1 and the key-length controls by
  // Config::extendedInt.
  BroadcastStorageMode(Config::Instance()->engine);
  ShowImportPage(Config::Instance()->extendedInt);
  // The system here sends no device-change notices to windows: a watcher of the USB
  // devices sends them instead.
  devices_ = std::make_unique<DeviceChangeWatcher>(m_hWnd, [] { return UsbDeviceSnapshot(); });
  return result;
}

BOOL CMyPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Mapped command handlers run first; only an unhandled BN_CLICKED from a push-type button whose
  // id is IDOK goes on.
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  auto* control = reinterpret_cast<HWND>(lParam);
  if (!control || HIWORD(wParam) != BN_CLICKED) return FALSE;
  CWnd* button = HandlerOf(control);
  if (!button) return FALSE;
  LRESULT code = button->SendMessage(WM_GETDLGCODE);
  if (!(code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON))) return FALSE;
  // The low four bits hold the button type, so a click from a check box or radio button stops
  // here.
  uint32_t style = button->GetStyle() & 0xF;
  if (style != BS_PUSHBUTTON && style != BS_DEFPUSHBUTTON && style != BS_USERBUTTON &&
      style != BS_OWNERDRAW) {
    return FALSE;
  }
  if (LOWORD(wParam) != IDOK) return FALSE;
  CPropertyPage* active = GetActivePage();
  if (active == &page1) GenerateKeys();
  else if (active == &page2) OnImportKey();
  else if (active == &page3) OnShowTokenKeys();
  else if (active == &page4) OnDefaultOptions();
  // TRUE is returned whichever page is active, so the OK click is consumed here and the sheet
  // stays open after the action.
  return TRUE;
}

void CMyPropertySheet::OnPaint() {
  CPaintDC dc(this);
  CBitmap logo;
  // Without bitmap 130 nothing is drawn. Otherwise its 140 by 36 pixels go 10 pixels from the
  // left, flush with the bottom of the client area.
  if (!logo.LoadBitmap(130)) return;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(&logo);
  CRect client;
  GetClientRect(&client);
  dc.BitBlt(10, client.Height() - 36, 140, 36, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}

BOOL CMyPropertySheet::OnDeviceChange(UINT, uintptr_t) {
  // The refresh is posted rather than run here, so the device lists are rebuilt only after this
  // notice has returned.
  if (HWND active = GetActiveWindow()) PostMessageTo(active, WMU_REFRESH_DEVICES, 0, 0);
  return TRUE;
}

LRESULT CMyPropertySheet::OnRefreshDevices(WPARAM, LPARAM) {
  page1.RefreshLocationCombo();
  if (Config::Instance()->tokensAvailable) page3.RefreshTokenDevices();
  return 0;
}

// Page 4 is never told; page 3 receives the message but its handler ignores it.
void CMyPropertySheet::BroadcastStorageMode(int locationIndex) {
  page1.PostMessage(WMU_STORAGE_MODE, static_cast<WPARAM>(locationIndex), 0);
  page2.PostMessage(WMU_STORAGE_MODE, static_cast<WPARAM>(locationIndex), 0);
  if (Config::Instance()->tokensAvailable) {
    page3.PostMessage(WMU_STORAGE_MODE, static_cast<WPARAM>(locationIndex), 0);
  }
}

void CMyPropertySheet::ShowImportPage(int enabled) {
  CTabCtrl* tabs = GetTabControl();
  if (!tabs) return;
  TCITEM item;
  item.mask = TCIF_TEXT;
  item.cchTextMax = 100;
  std::string tab1 = tabs->GetItem(1, &item) ? item.text : std::string();
  std::string importText = LoadResString(kImportTabText);
  if (!enabled) {
    if (tab1 == importText) tabs->DeleteItem(1);
    if (CWnd* c = page1.GetDlgItem(kKeyLengthList)) c->ShowWindow(SW_HIDE);
    if (CWnd* c = page1.GetDlgItem(kKeyLengthLabel)) c->ShowWindow(SW_HIDE);
    // With the controls hidden, the key length is pinned: Config::keyLength becomes 1 and list
    // entry 1 is selected.
    Config::Instance()->keyLength = 1;
    page1.m_keyLength.SetCurSel(1);
  } else {
    if (tab1 != importText) {
      TCITEM insert;
      insert.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM | TCIF_STATE;
      insert.text = importText;
      insert.cchTextMax = 22;
      insert.dwState = 0;
      insert.iImage = -1;
      insert.lParam = reinterpret_cast<LPARAM>(page2.m_hWnd);
      tabs->InsertItem(1, insert);
    }
    if (CWnd* c = page1.GetDlgItem(kKeyLengthLabel)) c->ShowWindow(SW_SHOW);
    if (CWnd* c = page1.GetDlgItem(kKeyLengthList)) c->ShowWindow(SW_SHOW);
  }
}

void CMyPropertySheet::UpdateGenerateButton() {
  CWnd* ok = GetDlgItem(IDOK);
  if (!ok) return;
  const Config* config = Config::Instance();
  // Certificate mode waits for complete certificate settings.
  ok->EnableWindow(config->keyCardSource == 2 && !IsCertificateComplete(config->cert) ? FALSE : TRUE);
}

void CMyPropertySheet::PostAdminTokenFlag(bool flag) {
  page1.PostMessage(WMU_ADMIN_TOKEN_SIGN, flag ? 1 : 0, 0);
}

void CMyPropertySheet::OnDefaultOptions() { page4.RestoreDefaultOptions(); }

bool CMyPropertySheet::IsStandaloneStart(const std::string& /*userId*/) {
  return !Config::Instance()->startedByQuentrix;
}

bool CMyPropertySheet::NeedsKeyRegistryEntry(const std::string& userId) {
  const Config* config = Config::Instance();
  // A standalone start with the key-name box clear and an identifier with an API prefix is the
  // only case that yields false.
  return config->startedByQuentrix || config->useKeyName || !HasApiPrefix(userId);
}
