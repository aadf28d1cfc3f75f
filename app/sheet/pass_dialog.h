// A small dialog that asks for a code phrase or a token password.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "signature/frame/secure_buffer.h"

class CPassDialog : public CDialog {
 public:
  explicit CPassDialog(CWnd* parent = nullptr);
  ~CPassDialog() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  int mode = 0;        // 0 code phrase, otherwise token password (the title says which)
  CEdit m_edit;        // 1002
  SecureString text;   // what was entered, after OK

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};
