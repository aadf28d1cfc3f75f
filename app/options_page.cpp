#include "app/options_page.h"

#include "app/config.h"
#include "app/dialog_items.h"
#include "app/main_sheet.h"
#include "app/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

CMyPropertyPage4::CMyPropertyPage4() : CPropertyPage(140) {}

BOOL CMyPropertyPage4::OnSetActive() {
  SetSheetButton(LoadResString(159), 4);
  return CPropertyPage::OnSetActive();
}
