// The key-generation run behind "Generate" on the first page.
#include "app/main_sheet.h"

void CMyPropertySheet::GenerateKeys() { ReportNotAvailable(); }
