// The certificate settings dialog behind page 1's "Setup": validity, serial number and
// subject of the certificate that certificate mode makes. It edits a copy; the caller
// takes `info` back after OK.
#pragma once

#include <ctime>
#include <string>

#include "app/settings/cert_info.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

// Template 277.
class CCertDialog : public CDialog {
 public:
  // `info` with its serial number one higher (never past the largest int); `algorithm` is
  // the signature algorithm shown.
  CCertDialog(CertInfo info, const char* algorithm, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* dx) override;

  CertInfo info;
  std::string algorithm;

 private:
  CDateTimeCtrl from_;
  CDateTimeCtrl till_;
  CComboBox country_;
  std::time_t fromTime_ = 0;
  std::time_t tillTime_ = 0;
  std::string countryText_;
  std::string fields_[11];  // subject fields 1 to 11
  int serial_ = 0;
};
