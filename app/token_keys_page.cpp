/*
 * The token-keys page built from template 139. The constructor answers WMU_STORAGE_MODE with 0.
 * The data exchange binds the device box and both key lists. Initialisation gives both lists the
 * same three columns, then refreshes the devices. Activation sets the sheet's button.
 */
#include "app/token_keys_page.h"

#include "app/config.h"
#include "app/dialog_items.h"
#include "app/main_sheet.h"
#include "app/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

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
  // Both lists share one column layout, 90, 190 and 150 wide.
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

// This only counts the calls in `refreshes`.
void CMyPropertyPage3::RefreshTokenDevices() { ++refreshes; }
