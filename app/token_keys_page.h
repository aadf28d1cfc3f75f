// The page of the keys on a token: laid out from its template; it sets the sheet's action button as it
// becomes active.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"

// Keys on a token, template 139.
class CMyPropertyPage3 : public CPropertyPage {
 public:
  CMyPropertyPage3();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void RefreshTokenDevices();

  CListCtrl m_publicKeys;
  CListCtrl m_privateKeys;
  CComboBox m_devices;
  int refreshes = 0;
};
