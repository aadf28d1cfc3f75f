/*
 * The key generation page binds its controls and three Config fields by control id. On first
 * display it fills the key length, location and country lists from Config. It also records the
 * location index the sheet sends. The location list keeps its chosen text across rebuilds through
 * locationText.
 */
#include "app/key_generation_page.h"

#include "app/config.h"
#include "app/dialog_items.h"
#include "app/main_sheet.h"
#include "app/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

namespace {
// String ids of the country list, in the order Config::country indexes it.
constexpr int kCountryNames[] = {145, 227, 147, 162, 276};
}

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
  // These three fields exchange data directly with the shared Config instance, not with page
  // members.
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
  // A keyLength of -1 selects the second entry, "2048"; any other stored value is used as the list
  // index.
  m_keyLength.SetCurSel(config->keyLength == -1 ? 1 : config->keyLength);
  RefreshLocationCombo();
  // An engine of -1 selects the first entry, text 158.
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
  // The text is copied first because ResetContent empties the list; UpdateData(TRUE) afterwards
  // stores the reselected text back into locationText.
  std::string kept = locationText;
  m_location.ResetContent();
  m_location.AddString(LoadResString(158));
  if (!kept.empty()) m_location.SelectString(-1, kept);
  UpdateData(TRUE);
}
