// Dialogs made from templates: modal (DoModal) or as a child window (pages).
#pragma once

#include "platform/ui/window.h"

class CDialog : public CWnd {
 public:
  explicit CDialog(int templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Creates the window, runs its modal loop, destroys it; the EndDialog result, or -1
  // when the program has no such template.
  virtual int DoModal();
  void EndDialog(int result);
  int TemplateId() const { return templateId_; }
  bool IsModalRunning() const { return modal_; }

  BOOL OnInitDialog() override;  // loads the controls from the members
  virtual void OnOK();           // saves the controls; ends with IDOK when that worked
  virtual void OnCancel();       // ends with IDCANCEL
  // Dialog keys of a top-level dialog: Escape presses Cancel, Enter the default button.
  BOOL PreTranslateMessage(MSG* msg) override;

  // Makes the window and its controls from the template as a child of `parent`, or as a
  // top-level window owned by it when this is not a child template; sends
  // WM_INITDIALOG. False when the template is missing.
  [[nodiscard]] bool CreateFromTemplate(HWND parent, const CRect* place = nullptr,
                                        bool asPage = false);

 protected:
  BOOL DefaultCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;
  CWnd* parent_;

 private:
  int templateId_;
  bool modal_ = false;
  int result_ = -1;
};

// Escape, Enter and the like for a top-level dialog window; true when the key was used.
bool HandleDialogKey(HWND dialog, const MSG& msg);
