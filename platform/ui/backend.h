// The screen behind the framework. The framework keeps every window's state itself and
// tells the backend what to mirror; the backend runs modal loops and the system's
// boxes and dialogs. Two exist: the headless one (tests) and the wxWidgets one.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/win_types.h"

enum class Change;

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = MB_OK;
};

struct FileDialogRequest {
  HWND owner = nullptr;
  bool open = true;
  std::string title;
  std::string initialPath;  // a folder, a file, or a folder and a pattern
  std::vector<std::pair<std::string, std::string>> filters;  // (name, pattern)
  bool mustExist = false;
};

struct FolderDialogRequest {
  HWND owner = nullptr;
  std::string title;
  std::string initialFolder;
};

class UiBackend {
 public:
  virtual ~UiBackend() = default;

  // Pixels of 4 horizontal and 8 vertical dialog units.
  virtual CSize DialogBaseUnits() = 0;
  // The space a tab control takes around a page: the page's offset inside the tab
  // control and the size the control needs beyond the page.
  virtual CRect TabFrame() = 0;
  virtual COLORREF SysColor(int index) = 0;

  // A window and its controls exist now (a top-level window or a page).
  virtual void Created(HWND window) = 0;
  // A window and its controls are about to go.
  virtual void Destroying(HWND window) = 0;
  virtual void Changed(HWND window, Change what) = 0;

  // Runs the modal loop of `dialog` until EndModal is called for it.
  virtual void RunModal(HWND dialog) = 0;
  virtual void EndModal(HWND dialog) = 0;
  // A message was posted; the backend has the framework deliver it soon.
  virtual void Posted() = 0;
  virtual void TimerChanged(HWND window, uintptr_t id, UINT elapse, bool running) = 0;

  // The returned id is the button chosen (IDOK, IDYES, ...).
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> ShowFolderDialog(const FolderDialogRequest& request) = 0;
  virtual void SetWaitCursor(bool on) = 0;
};

// The backend in use: the headless one unless a program installs another.
UiBackend& GetUiBackend();
void SetUiBackend(UiBackend* backend);  // nullptr returns to the headless one
// The backend a program or test installed; nullptr when none is.
UiBackend* InstalledUiBackend();
