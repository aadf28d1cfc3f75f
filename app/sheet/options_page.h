// The options page: the persistent choices as check boxes and the proxy settings of the
// key-server exchange. Every change goes straight into Config; the run reads four of the
// boxes from the page itself.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_sheet.h"

// Options, template 140.
class CMyPropertyPage4 : public CPropertyPage {
 public:
  CMyPropertyPage4();
  ~CMyPropertyPage4() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnDestroy() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override;

  // The check states of the eight visible boxes into Config (the admin-token box is not
  // copied).
  void SaveOptions();
  // What "Default" does.
  void RestoreDefaultOptions();

  // What the key-generation run reads, from the boxes as they are now.
  [[nodiscard]] bool IsSubfolderOptionChecked() const;
  [[nodiscard]] bool IsCopyToImportOptionChecked() const;
  [[nodiscard]] bool IsImportKeysOptionChecked() const;
  [[nodiscard]] bool IsOpenFolderOptionChecked() const;

  void OnEnhancedModeClick();
  void OnUseProxyClick();
  void OnAdminTokenClick();
  void OnProxyAddressChange();
  void OnProxyLoginChange();
  void OnProxyPasswordChange();

  CButton m_enhancedMode;   // 1053
  CButton m_saveCardPath;   // 1063
  CButton m_importKeys;     // 1051
  CButton m_savePath;       // 1057
  CButton m_subfolder;      // 1047
  CButton m_openFolder;     // 1049
  CButton m_copyToImport;   // 1055
  CButton m_useProxy;       // 1060
  CEdit m_proxyAddress;     // 1075
  CEdit m_proxyLogin;       // 1089
  CEdit m_proxyPassword;    // 1090
  CButton m_adminToken;     // 1062, kept hidden

 private:
  CBrush whiteBrush_;
  CBrush faceBrush_;
};
