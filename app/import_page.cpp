/*
 * The import page, built from template 105, sets the sheet's button with text 161 and index 2 each
 * time it becomes active, and stores the location index that WMU_STORAGE_MODE carries.
 */
#include "app/import_page.h"

#include "app/config.h"
#include "app/dialog_items.h"
#include "app/main_sheet.h"
#include "app/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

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
