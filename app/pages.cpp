#include "app/pages.h"

#include "app/config.h"
#include "app/main_sheet.h"
#include "app/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

namespace {
constexpr int kCountryNames[] = {145, 227, 147, 162, 276};
}

void SetSheetButton(const std::string& text, int page) {
  if (CMyPropertySheet* sheet = TheSheet()) {
    if (CWnd* ok = sheet->GetDlgItem(IDOK)) {
      ok->SetWindowText(text);
      ok->EnableWindow(TRUE);
    }
  }
  Config::Instance()->currentPage = page;
}

// --- page 1 ------------------------------------------------------------------------------

CMyPropertyPage1::CMyPropertyPage1() : CPropertyPage(104) {
  Map().Message(WMU_STORAGE_MODE, [this](WPARAM w, LPARAM l) { return OnStorageModeChanged(w, l); });
}

void CMyPropertyPage1::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, 1061, m_country);
  DDX_Control(dx, 1041, m_wait);
  DDX_Control(dx, 1013, m_folderPicture);
  DDX_Control(dx, 1003, m_cardPicture);
  DDX_Control(dx, 1001, m_location);
  DDX_Control(dx, 1024, m_keyLength);
  DDX_Control(dx, 1058, m_phraseStrength);
  DDX_Control(dx, 1064, m_pfxStrength);
  DDX_Control(dx, 1034, m_phraseRepeat);
  DDX_Control(dx, 1038, m_pfxRepeat);
  Config* config = Config::Instance();
  DDX_Text(dx, 1072, config->cardLogin);
  DDX_Text(dx, 1076, config->cardPassword);
  DDX_Radio(dx, 1068, config->keyCardSource);
  DDX_CBString(dx, 1001, locationText);
}

BOOL CMyPropertyPage1::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  Config* config = Config::Instance();
  m_keyLength.AddString("1024");
  m_keyLength.AddString("2048");
  m_keyLength.SetCurSel(config->keyLength == -1 ? 1 : config->keyLength);
  RefreshLocationCombo();
  m_location.SetCurSel(config->engine == -1 ? 0 : config->engine);
  if (!config->tokensAvailable) {
    m_location.ShowWindow(SW_HIDE);
    if (CWnd* label = GetDlgItem(1045)) label->ShowWindow(SW_HIDE);
  }
  for (int id : kCountryNames) m_country.AddString(LoadResString(id));
  m_country.SetCurSel(config->country);
  SetDlgItemText(1011, config->TrovaxFolder);
  SetDlgItemText(1002, config->CardKeyFile);
  UpdateData(FALSE);
  return TRUE;
}

BOOL CMyPropertyPage1::OnSetActive() {
  SetSheetButton(LoadResString(160), 1);
  if (CMyPropertySheet* sheet = TheSheet()) sheet->UpdateGenerateButton();
  return CPropertyPage::OnSetActive();
}

LRESULT CMyPropertyPage1::OnStorageModeChanged(WPARAM locationIndex, LPARAM) {
  storageMode = static_cast<int>(locationIndex);
  return 0;
}

void CMyPropertyPage1::RefreshLocationCombo() {
  std::string kept = locationText;
  m_location.ResetContent();
  m_location.AddString(LoadResString(158));
  if (!kept.empty()) m_location.SelectString(-1, kept);
  UpdateData(TRUE);
}

// --- page 2 ------------------------------------------------------------------------------

CMyPropertyPage2::CMyPropertyPage2() : CPropertyPage(105) {
  Map().Message(WMU_STORAGE_MODE, [this](WPARAM w, LPARAM l) { return OnStorageModeChanged(w, l); });
}

void CMyPropertyPage2::DoDataExchange(CDataExchange*) {}

BOOL CMyPropertyPage2::OnSetActive() {
  SetSheetButton(LoadResString(161), 2);
  return CPropertyPage::OnSetActive();
}

LRESULT CMyPropertyPage2::OnStorageModeChanged(WPARAM locationIndex, LPARAM) {
  storageMode = static_cast<int>(locationIndex);
  return 0;
}

// --- page 3 ------------------------------------------------------------------------------

CMyPropertyPage3::CMyPropertyPage3() : CPropertyPage(139) {
  Map().Message(WMU_STORAGE_MODE, [](WPARAM, LPARAM) { return LRESULT{0}; });
}

void CMyPropertyPage3::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, 1044, m_publicKeys);
  DDX_Control(dx, 1043, m_privateKeys);
  DDX_Control(dx, 1104, m_devices);
}

BOOL CMyPropertyPage3::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  for (CListCtrl* list : {&m_privateKeys, &m_publicKeys}) {
    list->InsertColumn(0, LoadResString(224), LVCFMT_LEFT, 90);
    list->InsertColumn(1, LoadResString(156), LVCFMT_LEFT, 190);
    list->InsertColumn(2, LoadResString(157), LVCFMT_LEFT, 150);
  }
  RefreshTokenDevices();
  return TRUE;
}

BOOL CMyPropertyPage3::OnSetActive() {
  SetSheetButton(LoadResString(155), 3);
  return CPropertyPage::OnSetActive();
}

void CMyPropertyPage3::RefreshTokenDevices() { ++refreshes; }

// --- page 4 ------------------------------------------------------------------------------

CMyPropertyPage4::CMyPropertyPage4() : CPropertyPage(140) {}

BOOL CMyPropertyPage4::OnSetActive() {
  SetSheetButton(LoadResString(159), 4);
  return CPropertyPage::OnSetActive();
}
