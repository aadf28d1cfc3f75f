// The public-key import run behind "Import" on the import page.
#include "app/main_sheet.h"

void CMyPropertySheet::OnImportKey() { ReportNotAvailable(); }
