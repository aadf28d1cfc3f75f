// The four wizard pages as the sheet holds them: each laid out from its template, each
// setting the sheet's action button as it becomes active.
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

// Public key importation, template 105.
class CMyPropertyPage2 : public CPropertyPage {
 public:
  CMyPropertyPage2();
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnStorageModeChanged(WPARAM locationIndex, LPARAM);
  int storageMode = 0;
};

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

// Options, template 140.
class CMyPropertyPage4 : public CPropertyPage {
 public:
  CMyPropertyPage4();
  BOOL OnSetActive() override;
};

// The sheet's action button gets `text` and is enabled; `page` becomes the current page
// number (what Help opens).
void SetSheetButton(const std::string& text, int page);
