// The public key importation page: laid out from its template; it sets the sheet's action button as it
// becomes active.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"

// Public key importation, template 105.
class CMyPropertyPage2 : public CPropertyPage {
 public:
  CMyPropertyPage2();
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnStorageModeChanged(WPARAM locationIndex, LPARAM);
  int storageMode = 0;
};
