#include "platform/ui/app.h"

#include <errno.h>

namespace {
CWinApp*& CurrentApp() {
  static CWinApp* app = nullptr;
  return app;
}
}  // namespace

CWinApp::CWinApp(const char* appName) {
  if (appName) m_pszAppName = appName;
  CurrentApp() = this;
}

CWinApp::~CWinApp() {
  if (CurrentApp() == this) CurrentApp() = nullptr;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  for (Window* w = msg->hwnd; w && IsWindow(w); w = w->parent) {
    CWnd* h = HandlerOf(w);
    if (h && h->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

BOOL CWinApp::OnCmdMsg(UINT id) { return map_.DispatchCommand(BN_CLICKED, static_cast<int>(id)); }

CWinApp* AfxGetApp() { return CurrentApp(); }

std::string ApplicationName() {
  CWinApp* app = AfxGetApp();
  if (app && !app->m_pszAppName.empty()) return app->m_pszAppName;
  return program_invocation_short_name;
}

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

int AfxWinMain(std::string_view programPath, std::string_view commandLine) {
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  std::string path(programPath);
  size_t slash = path.find_last_of('/');
  app->m_pszExeName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (app->m_pszAppName.empty()) app->m_pszAppName = app->m_pszExeName;
  app->m_lpCmdLine = std::string(commandLine);
  if (!app->InitInstance()) return app->ExitInstance();
  return app->ExitInstance();
}

int AfxWinMain(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return AfxWinMain(argc > 0 ? argv[0] : "", line);
}
