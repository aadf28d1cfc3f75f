// Windows: the state of every window and control (`Window`, what a window handle
// names) and the handler objects (`CWnd` and its kin) that receive their messages.
// Everything lives in our objects; a backend only mirrors it on screen.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"
#include "platform/ui/win_types.h"

class CWnd;
class CDataExchange;

enum class WindowKind {
  Dialog,
  Label,
  GroupBox,
  PushButton,
  CheckBox,
  RadioButton,
  Edit,
  ComboBox,
  ListView,
  DateTime,
  Progress,
  Picture,
  Tab,
};

// What changed in a window, for the backend's mirror.
enum class Change {
  Text, Visible, Enabled, Check, Items, Selection, Rect, Rows, Tabs, Colors, Bitmap, Time,
  Progress, Icon, Repaint,
};

struct ListColumn {
  std::string heading;
  int width = 0;
  int format = LVCFMT_LEFT;
};

struct TabItem {
  std::string text;
  int image = -1;
  LPARAM param = 0;
  UINT state = 0;
  const void* sheetPage = nullptr;  // the page a sheet made this tab for
};

// One window or control: what a HWND names.
class Window {
 public:
  Window(WindowKind kind, int id, Window* parent);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowKind kind;
  int id;
  Window* parent;
  Window* owner = nullptr;  // top-level windows: the window they belong to
  std::vector<std::unique_ptr<Window>> children;
  uint32_t style = 0;  // ItemStyle bits, and the button style in the low nibble
  std::string text;
  CRect rect;  // pixels, in the parent's client coordinates (screen for top-levels)
  bool visible = true;
  bool enabled = true;
  int templateId = 0;     // dialogs: the template they were made from
  bool isSheet = false;   // a property sheet's frame
  bool isPage = false;    // a property page inside a sheet
  std::string fontFace;   // dialogs
  int fontSize = 8;

  int check = BST_UNCHECKED;               // buttons
  std::vector<std::string> items;          // combo boxes
  int selection = -1;                      // combo boxes, list views, tabs
  int limit = 0;                           // edits: 0 means no limit
  std::vector<ListColumn> columns;         // list views
  std::vector<std::vector<std::string>> rows;
  std::vector<TabItem> tabs;               // tab controls
  std::time_t time = 0;                    // date-time pickers
  int rangeLow = 0, rangeHigh = 100, position = 0;  // progress bars
  int bitmap = 0;                          // pictures
  int icon = 0;                            // dialogs: the caption icon
  COLORREF paintedText = RGB(0, 0, 0);     // colours from the last control-colour answer
  COLORREF paintedBack = RGB(255, 255, 255);
  int repaints = 0;                        // immediate redraws so far

  CWnd* handler = nullptr;           // the object that handles its messages
  std::unique_ptr<CWnd> wrapper;     // the stand-in handler when nothing is attached
  void* peer = nullptr;              // the backend's mirror

  Window* Child(int childId) const;
  Window* TopLevel();
  void Changed(Change what);
};

// Whether `window` still exists.
bool IsWindow(HWND window);

// Builds a dialog window and its controls from a template; positions are converted
// from dialog units with the backend's base units.
std::unique_ptr<Window> BuildFromTemplate(const DialogTemplate& dialog, Window* parent);

// The pixel rectangle of a dialog-unit rectangle.
CRect DialogUnitsToPixels(int x, int y, int cx, int cy);

// The handler object of a window: the attached one or its stand-in.
CWnd* HandlerOf(HWND window);

// Sends a message to a window's handler now.
LRESULT SendMessageTo(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// A message map: the handlers of one object, keyed by message or by command source.
class MessageMap {
 public:
  using CommandHandler = std::function<void()>;
  using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

  void Command(unsigned code, int id, CommandHandler handler);
  void CommandRange(unsigned code, int firstId, int lastId, CommandHandler handler);
  void Message(UINT message, MessageHandler handler);

  [[nodiscard]] bool DispatchCommand(unsigned code, int id) const;
  [[nodiscard]] bool DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                     LRESULT& result) const;

 private:
  struct CommandEntry {
    unsigned code;
    int firstId, lastId;
    CommandHandler handler;
  };
  struct MessageEntry {
    UINT message;
    MessageHandler handler;
  };
  std::vector<CommandEntry> commands_;
  std::vector<MessageEntry> messages_;
};

inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_CTLCOLOR = 0x0019;
inline constexpr int GWL_STYLE = -16;

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Binds this object to an existing window (what DDX_Control does).
  void Attach(HWND window);
  HWND Detach();
  static CWnd* FromHandle(HWND window) { return HandlerOf(window); }

  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;
  uint32_t GetStyle() const;
  long GetWindowLong(int index) const;

  // Setting an edit's text fires its EN_CHANGE, like the system's controls.
  void SetWindowText(std::string_view text);
  std::string GetWindowText() const;
  int GetWindowTextLength() const;
  void SetDlgItemText(int id, std::string_view text);
  std::string GetDlgItemText(int id) const;

  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void GetWindowRect(CRect* rect) const;  // in the parent's client coordinates
  void GetClientRect(CRect* rect) const;
  void MoveWindow(const CRect& rect, BOOL repaint = TRUE);
  void ScreenToClient(CRect*) const {}  // window rects are already client coordinates

  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  int GetCheckedRadioButton(int firstId, int lastId) const;

  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  BOOL RedrawWindow(UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  void SetIcon(int iconId, BOOL big);
  BOOL DestroyWindow();

  uintptr_t SetTimer(uintptr_t id, UINT elapse);
  BOOL KillTimer(uintptr_t id);

  int MessageBox(std::string_view text, std::string_view caption = {}, UINT type = MB_OK);

  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnDestroy() {}
  virtual void OnPaint() {}
  virtual void OnClose();
  virtual void OnTimer(uintptr_t) {}
  virtual BOOL OnDeviceChange(UINT, uintptr_t) { return FALSE; }
  // The parent's answer to a control's colour request; the default lets the control
  // answer itself (reflection) and otherwise leaves the system's colours.
  virtual HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
  // The reflected colour request, answered by controls that colour themselves.
  virtual HBRUSH CtlColor(CDC*, UINT) { return nullptr; }

 protected:
  MessageMap& Map() { return map_; }
  const MessageMap& Map() const { return map_; }
  // What the window does with a command that no handler took.
  virtual BOOL DefaultCommand(WPARAM, LPARAM) { return FALSE; }

 private:
  MessageMap map_;
};
