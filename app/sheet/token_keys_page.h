// The page of the keys on a token: the user picks a token device and types its password;
// the sheet's "Show" fills one list with the token's private keys and one with its public
// keys. The page keeps its device list current; the sheet's "Show" checks the token and
// the password and calls ListTokenKeys.
#pragma once

#include <string>
#include <vector>

#include "app/helpers/key_devices.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_sheet.h"
#include "signature/frame/secure_buffer.h"

// Keys on a token, template 139.
class CMyPropertyPage3 : public CPropertyPage {
 public:
  CMyPropertyPage3();
  ~CMyPropertyPage3() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override;

  // Fills both lists with the keys of the selected device's token, logged in with `pin`
  // (UTF-8); reports its failures itself, in one box.
  void ListTokenKeys(const SecureString& pin);
  // Rebuilds the device list, keeping the selected device when it is still listed, else
  // selecting the first one.
  void RefreshTokenDevices();
  void OnDeviceSelChange();
  // At most 32 characters.
  void OnPasswordChange();

  // The device of the selected entry, or nullptr when nothing is selected.
  [[nodiscard]] const KeyDevice* SelectedDevice() const;

  CStatic m_wait;           // 1042
  CListCtrl m_publicKeys;   // 1044
  CListCtrl m_privateKeys;  // 1043
  CComboBox m_devices;      // 1104
  // The text of the selected device entry, as of the last data exchange.
  std::string selectedDevice;
  // The token devices in the order of the device list: devices[i] is entry i. Equal
  // labels stay separate devices.
  std::vector<KeyDevice> devices;
  CEdit m_password;         // 1105
  // The password as of the last data exchange; the sheet wipes it after each "Show".
  SecureString password;
  int refreshes = 0;

 private:
  // The listing itself: the failure text, or "" when both lists are filled.
  std::string ListKeysOfSelectedDevice(const SecureString& pin);

  CBrush editBrush_;
  CBrush faceBrush_;
};
