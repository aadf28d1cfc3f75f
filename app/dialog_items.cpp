/*
 * Sets the sheet's OK button text and enables it, then stores the page in Config, even when there
 * is no sheet.
 */
#include "app/dialog_items.h"

#include "app/config.h"
#include "app/main_sheet.h"
#include "platform/ui/window.h"

void SetSheetButton(const std::string& text, int page) {
  if (CMyPropertySheet* sheet = TheSheet()) {
    if (CWnd* ok = sheet->GetDlgItem(IDOK)) {
      ok->SetWindowText(text);
      ok->EnableWindow(TRUE);
    }
  }
  Config::Instance()->currentPage = page;
}
