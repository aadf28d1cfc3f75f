// The public key importation page: the file with the public key to import, the code
// phrase of the secret key that certifies it (the token's password when the keys are on
// a token) and the folder with the secret key and the store. The sheet's "Import" action
// reads its edits and shows its wait label while it works.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_sheet.h"

// Public key importation, template 105.
class CMyPropertyPage2 : public CPropertyPage {
 public:
  CMyPropertyPage2();
  ~CMyPropertyPage2() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnDestroy() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override;

  void OnBrowseKeyFile();
  void OnBrowseFolder();
  void OnPhraseChange();
  LRESULT OnStorageModeChanged(WPARAM locationIndex, LPARAM);

  CEdit m_phrase;
  CStatic m_folderPicture;
  CEdit m_folder;
  CStatic m_wait;
  CStatic m_filePicture;
  CEdit m_file;
  int storageMode = 0;  // the last location index the sheet posted

 private:
  CBrush editBrush_;
  CBrush faceBrush_;
};
