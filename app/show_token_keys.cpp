// The token key list behind "Show" on the token page.
#include "app/main_sheet.h"

void CMyPropertySheet::OnShowTokenKeys() { ReportNotAvailable(); }
