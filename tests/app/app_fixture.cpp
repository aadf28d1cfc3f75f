#include "tests/app/app_fixture.h"

#include "platform/ui/property_sheet.h"

std::vector<std::string> TabTexts(CWnd& sheet) {
  std::vector<std::string> out;
  auto* tabs = static_cast<CTabCtrl*>(sheet.GetDlgItem(AFX_IDC_TAB_CONTROL));
  for (int i = 0; tabs && i < tabs->GetItemCount(); ++i) {
    TCITEM item;
    item.mask = TCIF_TEXT;
    item.cchTextMax = 100;
    (void)tabs->GetItem(i, &item);
    out.push_back(item.text);
  }
  return out;
}
