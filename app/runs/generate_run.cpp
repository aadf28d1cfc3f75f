// The key-generation run behind "Generate" on the first page.
#include "app/runs/key_generation_run.h"
#include "app/sheet/main_sheet.h"

void CMyPropertySheet::GenerateKeys() {
  KeyGenerationRun run(*this);
  run.Run();
}
