// Dialog data exchange: moving values between a window's controls and its members.
// Loading sets the controls; saving reads and checks them, and a failed check shows
// the framework's message and stops the exchange (UpdateData then returns FALSE).
#pragma once

#include <ctime>
#include <string>

#include "base/secure_buffer.h"
#include "platform/ui/window.h"

struct DataExchangeFailure {};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate ? TRUE : FALSE) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  // The control that the last exchange addressed (where a failure leaves the focus).
  HWND PrepareCtrl(int id);
  HWND LastCtrl() const { return last_; }
  [[noreturn]] void Fail();

 private:
  HWND last_ = nullptr;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// The same for a secret; no copy of it is left behind.
void DDX_Text(CDataExchange* dx, int id, SecureString& value);
// A signed decimal integer; anything else fails with "Enter an integer.".
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The radio group that begins at `id` (up to the next group start): the index of the
// checked button, -1 when none is.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// Saving reads the control's text; loading selects the first entry that begins with the
// value (ignoring case) and leaves anything that is not a list alone.
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
void DDX_DateTimeCtrl(CDataExchange* dx, int id, std::time_t& value);
// Saving fails with "Enter no more than %d characters." for a longer text; loading
// limits what the user can type.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);
