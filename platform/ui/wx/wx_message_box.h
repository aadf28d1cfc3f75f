// The framework's message box on the wx backend: a dialog of ours rather than the
// toolkit's, so that it shows the icon its type asks for, has its buttons in the order
// the system's boxes have (Yes, No, Cancel), labelled in the toolkit's translation, and
// takes the keys a message box takes.
#pragma once

#include <wx/wx.h>

#include <string>
#include <vector>

#include "platform/ui/backend.h"

class WxMessageBox : public wxDialog {
 public:
  struct Button {
    wxButton* button;
    int answer;        // the framework's IDOK, IDYES, ...
    const char* name;  // "ok", "yes", ... for the control map
  };

  WxMessageBox(wxWindow* owner, const MessageBoxRequest& request);

  // Shows it modally; the framework's id of the button chosen.
  int Run();

  // For the control map: a number of its own for each box shown, the icon's kind
  // ("error", "warning", "question" or "information"), the text as the program gave it
  // (before wrapping) with the control showing it, and the buttons.
  unsigned long Serial() const { return serial_; }
  const char* IconKind() const { return iconKind_; }
  const std::string& Message() const { return message_; }
  const wxStaticText* Text() const { return text_; }
  const std::vector<Button>& Buttons() const { return buttons_; }

 private:
  unsigned long serial_;
  const char* iconKind_ = "information";
  std::string message_;
  wxStaticText* text_ = nullptr;
  std::vector<Button> buttons_;
  int escapeAnswer_ = 0;  // 0: Escape and the close box do nothing
};
