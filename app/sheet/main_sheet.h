// The program's main window: a modal property sheet of up to four pages whose one
// action button performs the active page's action and leaves the sheet open.
#pragma once

#include <memory>
#include <string>

#include "app/helpers/key_folder_look.h"
#include "app/sheet/pages.h"
#include "platform/files/files.h"
#include "platform/ui/property_sheet.h"

class DeviceChangeWatcher;
class SecureString;
struct KeyHandle;

class CMyPropertySheet : public CPropertySheet {
 public:
  explicit CMyPropertySheet(CWnd* parent = nullptr);
  ~CMyPropertySheet() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  virtual BOOL OnDeviceChange(UINT event, uintptr_t data) override;
  LRESULT OnRefreshDevices(WPARAM, LPARAM);

  void BroadcastStorageMode(int locationIndex);
  void ShowImportPage(int enabled);
  void UpdateGenerateButton();
  void PostAdminTokenFlag(bool flag);

  // The records of the key-generation run: the key-card information file in the key
  // folder the run looked at, and the sibling program's configuration file `configFile`
  // (as the run found it spelled), which then names the key folder's files as the look
  // found them. A failed write is reported; a key-card information file that appeared or
  // was changed since the look stays (WriteFileAsFound).
  [[nodiscard]] FileResult WriteKeyCardInfo(const KeyFolderLook& folder);
  [[nodiscard]] FileResult WriteClientConfig(const std::string& configFile, const std::string& keyFolder,
                                             const KeyFolderLook& look, unsigned networkSerial);

  // The four page actions.
  void GenerateKeys();
  void OnImportKey();
  void OnShowTokenKeys();
  void OnDefaultOptions();

  // Run helpers (main_sheet.cpp). Not started by the sibling program; the user
  // identifier plays no part.
  static bool IsStandaloneStart(const std::string& userId);
  // Whether the run writes the key-path registry value: started by the sibling program,
  // the key-name box ticked, or an identifier without an API prefix.
  static bool NeedsKeyRegistryEntry(const std::string& userId);

  // The public-key import (import_public_key.cpp): the key file of the import page
  // (resourceId 0) or a built-in key, into the key folder's store or onto page 1's
  // token. An empty text on success, otherwise the message; it shows only the
  // confirmation of a file import. The key folder's files are named as `look` found them,
  // when the caller looked at the folder already.
  [[nodiscard]] std::string ImportPublicKey(KeyHandle* signer, unsigned resourceId,
                                            const SecureString& phrase, const std::string& folder,
                                            unsigned* importedSerial, const KeyFolderLook* look = nullptr);

  CMyPropertyPage1 page1;
  CMyPropertyPage2 page2;
  CMyPropertyPage3 page3;
  CMyPropertyPage4 page4;
  int icon = 128;

 private:
  std::unique_ptr<DeviceChangeWatcher> devices_;
};

// The one sheet, for the pages and utilities; set by the sheet's constructor.
CMyPropertySheet* TheSheet();

// The program's version as "%u.%u.%u.%u": the sheet's caption.
std::string GetFileVersionString();
