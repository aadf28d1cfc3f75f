// The key generation page: laid out from its template; it sets the sheet's action button as it
// becomes active.
#pragma once

#include <string>

#include "app/color_static.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"

// Key generation, template 104.
class CMyPropertyPage1 : public CPropertyPage {
 public:
  CMyPropertyPage1();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnStorageModeChanged(WPARAM locationIndex, LPARAM);
  void RefreshLocationCombo();

  CComboBox m_country;
  CComboBox m_location;
  CComboBox m_keyLength;
  CStatic m_wait;
  CStatic m_folderPicture;
  CStatic m_cardPicture;
  CColorStatic m_phraseStrength;
  CColorStatic m_pfxStrength;
  CColorStatic m_phraseRepeat;
  CColorStatic m_pfxRepeat;
  std::string locationText;
  int storageMode = 0;  // the last location index the sheet posted
};
