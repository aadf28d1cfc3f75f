#include "platform/ui/message_box.h"

#include <string>

#include "platform/ui/app.h"
#include "platform/ui/backend.h"
#include "platform/ui/window_tree.h"

int MessageBoxA(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  MessageBoxRequest request;
  request.owner = IsWindow(owner) ? owner : GetActiveWindow();
  request.text = std::string(text);
  // A box is never without a caption: an empty one shows the program's name, as the
  // framework's own boxes have it.
  request.caption = caption.empty() ? ApplicationName() : std::string(caption);
  request.type = type;
  SystemBoxScope scope;
  return GetUiBackend().ShowMessageBox(request);
}

int AfxMessageBox(std::string_view text, UINT type) {
  CWinApp* app = AfxGetApp();
  HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
  return MessageBoxA(owner, text, ApplicationName(), type);
}
