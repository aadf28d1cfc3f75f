// The key generation page: country, key-card source, where the keys go, key length, the
// code phrase and PFX password, the link choice and the key name. It performs no
// generation itself: the sheet's "Generate" runs the key-generation run, which reads the
// page through the members below and through Config.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/helpers/key_devices.h"
#include "app/settings/cert_info.h"
#include "app/sheet/color_static.h"
#include "platform/files/files.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_sheet.h"

// Key generation, template 104.
class CMyPropertyPage1 : public CPropertyPage {
 public:
  // Every start begins with the key card from the server (Config::keyCardSource 0).
  CMyPropertyPage1();
  ~CMyPropertyPage1() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnDestroy() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override;

  // --- what the runs read ---------------------------------------------------------
  // The selection of the location list: 0 key files, n >= 1 the token device
  // devices[n - 1]; -1 when nothing is selected (a selected token was removed).
  [[nodiscard]] int GetLocationIndex() const;
  // 1024 when the key-length list selects "1024"; 2048 otherwise, also with no selection.
  [[nodiscard]] int GetKeyBits() const;
  // 0 "No", 1 "Yes", -1 neither checked.
  [[nodiscard]] int GetLinkChoice() const;
  // The token device of location index `locationIndex` (devices[index - 1]); nullptr for
  // "file", a negative index or one past the list.
  [[nodiscard]] const KeyDevice* DeviceAt(int locationIndex) const;
  // The device of the selected location, or nullptr (see DeviceAt).
  [[nodiscard]] const KeyDevice* SelectedDevice() const { return DeviceAt(GetLocationIndex()); }

  // Re-derives the controls from the choices, copies the choices into Config and drops
  // the held key card; the run calls it first.
  void UpdateControls();
  // Fetches the key card and codes into Config; false with the reason in `detail`.
  [[nodiscard]] bool LoadKeyCardFromServer(std::string& detail);
  // After a successful run: drops the card, empties login and password, renews the key
  // name. Always true.
  bool ResetLoginFields();
  // Rebuilds the location list from the token devices, keeping the selected entry when
  // it is still listed.
  void RefreshLocationCombo();
  LRESULT OnStorageModeChanged(WPARAM locationIndex, LPARAM);
  // Label 1032: the folder the keys will go to.
  void UpdateSaveToLabel();
  // The signature algorithm shown in the certificate settings: "RSA\sha1" for a device of
  // engine 5, "RSA\sha256" otherwise.
  [[nodiscard]] const char* KeyFormatLabel() const;

  // --- handlers and their parts ----------------------------------------------------
  void EnableBySource(int source);
  void OnLocationChanged();
  void SetFolderLabel();
  void ShowRepeatField();
  void ShowCertificateSetup();
  void ShowPfxFields(int locationIndex);
  void RefreshGenerateButton();
  void SetPhraseGroupCaption();
  void OnBrowseKeyCard();
  void OnBrowseSaveFolder();
  void OnCertificateSetup();
  void OnKeyNameCheck();

  // The code-phrase fields: a 32-character cap, the first rule the phrase misses, and
  // whether the two copies agree.
  void OnCodePhraseChange();
  void OnCodePhraseRepeatChange();
  void OnPfxPasswordChange();
  void OnPfxRepeatChange();
  void ShowPhraseStrength(std::string_view phrase, CColorStatic& label);

  // Kept for completeness; nothing in the program calls them.
  void FetchKeyCardNow();
  [[nodiscard]] FileResult SaveKeyCardFiles(const std::string& path);
  void ShowCertificateStatus(CColorStatic& label);
  // Asks for a phrase (mode 0) or token password when the edit is empty; true when one
  // was typed into it.
  bool AskPasswordIntoEdit(CEdit& edit, int mode);

  CComboBox m_country;        // 1061
  CStatic m_wait;             // 1041, shown while a token generates
  CEdit m_phraseRepeat;       // 1009
  CEdit m_phrase;             // 1007
  CEdit m_pfxRepeat;          // 1028
  CEdit m_pfx;                // 1022
  CEdit m_folder;             // 1011
  CEdit m_keyCardFile;        // 1002
  CStatic m_folderPicture;    // 1013
  CStatic m_cardPicture;      // 1003
  CComboBox m_location;       // 1001
  CComboBox m_keyLength;      // 1024
  CColorStatic m_phraseStrength;  // 1058
  CColorStatic m_pfxStrength;     // 1064
  CColorStatic m_phraseMatch;     // 1034
  CColorStatic m_pfxMatch;        // 1038

  // The text of the selected location entry, as of the last data exchange.
  std::string locationText;
  // Label 1032 as of the last saving exchange: in certificate mode the key folder the run
  // uses. Empty there when no folder can be named; saveToError then says why.
  std::string saveToText;
  std::string saveToError;
  // The token devices in the order of the location list: devices[i] is entry i + 1.
  // Equal labels stay separate devices; look devices up by position (DeviceAt).
  std::vector<KeyDevice> devices;

 private:
  void SelectLocation(int index);
  void ExchangeLocation(CDataExchange* dx);
  void SetDefaultKeyName();

  CBrush whiteBrush_;
  CBrush faceBrush_;
};

// The name of the certificate-mode key folder, or why there is none.
struct KeyFolderName {
  std::string path;
  std::string error;  // the message to show when path is empty
  explicit operator bool() const { return !path.empty(); }
};

// "<base>/<CN>_<YYMMDD>" of today's date, or that name with the first of 1..126 appended
// that is no existing folder. Refused: an empty base, a common name that is no safe
// folder name, and a name whose every numbered variant is taken.
[[nodiscard]] KeyFolderName MakeKeyFolderName(const std::string& base, const CertInfo& cert);

// Subject fields L, O, CN, SN and G are all filled in.
[[nodiscard]] bool IsCertificateComplete(const CertInfo& cert);

// The date-time of the key name as "%B %d, %Y %H:%M:%S" with English month names,
// whatever the language: "January 05, 2024 09:07:03".
[[nodiscard]] std::string KeyNameTime(std::time_t when);
