#include "platform/shell/open_failures.h"

#include <string>

#include "platform/resources/string_table.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"

void ReportCannotOpen(unsigned textId, std::string_view name) {
  // The name is put in as text, never read as a format.
  std::string text = LoadResString(textId);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  CWinApp* app = AfxGetApp();
  MessageBoxA(nullptr, text, app ? std::string_view(app->m_pszAppName) : std::string_view(), MB_OK | MB_ICONWARNING);
}
