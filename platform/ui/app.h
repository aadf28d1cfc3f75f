// The application object: the program's one CWinApp, its command line and names, its
// message filter and the commands that no window takes (Help).
#pragma once

#include <string>

#include "platform/ui/window.h"

class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // Every key message passes here before it reaches its window; the default offers it
  // to the windows from the focus up to the top-level window (the dialog keys).
  virtual BOOL PreTranslateMessage(MSG* msg);
  // A command that no window handled.
  virtual BOOL OnCmdMsg(UINT id);

  void SetRegistryKey(std::string_view company) { m_pszRegistryKey = std::string(company); }

  CWnd* m_pMainWnd = nullptr;
  std::string m_lpCmdLine;       // the arguments without the program name
  std::string m_pszAppName;      // the program file's base name unless given
  std::string m_pszExeName;
  std::string m_pszRegistryKey;

 protected:
  MessageMap& Map() { return map_; }

 private:
  MessageMap map_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The program's name: the application object's, else the program file's base name.
std::string ApplicationName();

// The program's start: records the command line and names, runs InitInstance; the
// program's exit code.
int AfxWinMain(int argc, char** argv);
// The same for a command line already split off (tests).
int AfxWinMain(std::string_view programPath, std::string_view commandLine);
