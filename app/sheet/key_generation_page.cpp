/*
 * Runs the key generation page. The constructor maps the control notifications and the sheet's
 * storage-mode message to handlers. UpdateControls is the common path: it reads the controls into
 * the shared Config, applies the country rule, enables fields by key card source, redraws the
 * save-to label, drops any card held and replays the storage-mode handler. That handler shows or
 * hides the link choice, repeat phrase, certificate setup and PFX fields by location, where index
 * 0 is file storage, and by source.
 */
#include "app/sheet/key_generation_page.h"

#include <ctime>

#include "app/helpers/file_utils.h"
#include "app/helpers/run_helpers.h"
#include "app/settings/config.h"
#include "app/sheet/dialog_items.h"
#include "app/sheet/main_sheet.h"
#include "app/sheet/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"
#include "signature/frame/clock.h"

namespace {

// String ids of the country names in list order; list indexes 3 and 4 are the countries without a
// key server.
constexpr int kCountryNames[] = {145, 227, 147, 162, 276};
constexpr int kCountryStore = 3;
constexpr int kCountryStoreTest = 4;

// Values of config->keyCardSource as DDX_Radio stores them for the group that begins at
// kRadioServer.
constexpr int kSourceServer = 0;
constexpr int kSourceFile = 1;
constexpr int kSourceCertificate = 2;

// Control ids of the template.
constexpr int kLogin = 1072, kPassword = 1076, kCardEdit = 1002, kCardPicture = 1003;
constexpr int kCountryList = 1061, kRadioServer = 1068, kRadioFile = 1067, kRadioCert = 1071;
constexpr int kFolderEdit = 1011, kFolderPicture = 1013, kFolderLabel = 1030;
constexpr int kLinkLabel = 1081, kLinkNo = 1079, kLinkYes = 1080;
constexpr int kSetupButton = 1097, kSetupLabel = 1048;
constexpr int kPfxGroup = 1096, kPhraseGroup = 1101;
constexpr int kKeyNameCheck = 1087, kKeyNameEdit = 1088, kSaveTo = 1032;
constexpr int kLocationLabel = 1045;

// Drops leading and trailing whitespace; an all-blank text gives an empty view, and "  ab \n"
// gives "ab".
std::string_view Trimmed(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

void Enable(CWnd* page, int id, bool enable) {
  if (CWnd* c = page->GetDlgItem(id)) c->EnableWindow(enable ? TRUE : FALSE);
}

}  // namespace

// Local time as "Month DD, YYYY hh:mm:ss" with an English month name; the % 12 keeps the table
// index in range.
std::string KeyNameTime(std::time_t when) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d, %04d %02d:%02d:%02d", kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

CMyPropertyPage1::CMyPropertyPage1() : CPropertyPage(104) {
  // Each new page starts from the server source, whatever the Config held.
  Config::Instance()->keyCardSource = kSourceServer;
  whiteBrush_.CreateSolidBrush(RGB(255, 255, 255));
  faceBrush_.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  MessageMap& map = Map();
  map.Command(CBN_SELCHANGE, 1001, [this] { OnLocationChanged(); });
  map.Command(CBN_SELCHANGE, 1024, [this] { UpdateControls(); });
  map.Command(BN_CLICKED, kCardPicture, [this] { OnBrowseKeyCard(); });
  map.Command(BN_CLICKED, kFolderPicture, [this] { OnBrowseSaveFolder(); });
  map.Command(CBN_SELCHANGE, kCountryList, [this] { UpdateControls(); });
  // All three radios go through UpdateControls, which rereads the source through DDX_Radio.
  for (int id : {kRadioFile, kRadioServer, kRadioCert}) {
    map.Command(BN_CLICKED, id, [this] { UpdateControls(); });
  }
  map.Command(EN_CHANGE, 1007, [this] { OnCodePhraseChange(); });
  map.Command(EN_CHANGE, 1009, [this] { OnCodePhraseRepeatChange(); });
  map.Command(EN_CHANGE, 1022, [this] { OnPfxPasswordChange(); });
  map.Command(EN_CHANGE, 1028, [this] { OnPfxRepeatChange(); });
  map.Command(BN_CLICKED, kKeyNameCheck, [this] { OnKeyNameCheck(); });
  map.Message(WMU_STORAGE_MODE, [this](WPARAM w, LPARAM l) { return OnStorageModeChanged(w, l); });
  map.Command(BN_CLICKED, kSetupButton, [this] { OnCertificateSetup(); });
}

CMyPropertyPage1::~CMyPropertyPage1() {
  whiteBrush_.DeleteObject();
  faceBrush_.DeleteObject();
}

void CMyPropertyPage1::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kCountryList, m_country);
  DDX_Control(dx, 1041, m_wait);
  DDX_Control(dx, 1009, m_phraseRepeat);
  DDX_Control(dx, 1007, m_phrase);
  DDX_Control(dx, 1028, m_pfxRepeat);
  DDX_Control(dx, 1022, m_pfx);
  DDX_Control(dx, kFolderEdit, m_folder);
  DDX_Control(dx, kCardEdit, m_keyCardFile);
  DDX_Control(dx, kFolderPicture, m_folderPicture);
  DDX_Control(dx, kCardPicture, m_cardPicture);
  DDX_Control(dx, 1001, m_location);
  DDX_Control(dx, 1024, m_keyLength);
  DDX_Control(dx, 1058, m_phraseStrength);
  DDX_Control(dx, 1064, m_pfxStrength);
  DDX_Control(dx, 1034, m_phraseMatch);
  DDX_Control(dx, 1038, m_pfxMatch);
  Config* config = Config::Instance();
  DDX_Text(dx, kLogin, config->cardLogin);
  DDX_Text(dx, kPassword, config->cardPassword);
  DDX_Radio(dx, kRadioServer, config->keyCardSource);
  ExchangeLocation(dx);
  DDX_CBString(dx, kSaveTo, saveToText);  // a label: only ever read
  // Login and password are trimmed on every exchange, in either direction.
  config->cardLogin = std::string(Trimmed(config->cardLogin));
  config->cardPassword = Trimmed(config->cardPassword.view());
}

// The location list by its text. Loading keeps a selection that already shows the text
// and otherwise selects the first entry equal to it (ignoring case): a device whose
// label merely begins with the text is another device.
void CMyPropertyPage1::ExchangeLocation(CDataExchange* dx) {
  // Nothing happens before the combo box exists.
  if (!dx->PrepareCtrl(1001) || !m_location.m_hWnd) return;
  if (dx->m_bSaveAndValidate) {
    locationText = m_location.GetWindowText();
    return;
  }
  int current = m_location.GetCurSel();
  if (current >= 0 && CompareNoCase(m_location.GetLBText(current), locationText) == 0) return;
  // FindStringExact with -1 searches from the first entry; no match leaves the selection as it is.
  int found = m_location.FindStringExact(-1, locationText);
  if (found != CB_ERR) m_location.SetCurSel(found);
}

BOOL CMyPropertyPage1::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  Config* config = Config::Instance();
  m_keyLength.AddString("1024");
  m_keyLength.AddString("2048");
  // keyLength is the list index (0 for 1024, 1 for 2048); -1 means unset and selects 2048.
  m_keyLength.SetCurSel(config->keyLength == -1 ? 1 : config->keyLength);

  CheckDlgButton(kKeyNameCheck, BST_CHECKED);
  SetDefaultKeyName();

  RefreshLocationCombo();
  // A stored location that names no listed device (the token is gone, or no token
  // library loaded) is "file".
  int location = config->engine;
  // engine is an index into the list: 0 is file storage and 1 onwards are devices.
  if (location < 0 || location >= m_location.GetCount()) location = 0;
  m_location.SetCurSel(location);
  // Without a token library the list holds only the file entry, so the list and its label are
  // hidden.
  if (!config->tokensAvailable) {
    m_location.ShowWindow(SW_HIDE);
    ShowDlgItem(this, kLocationLabel, SW_HIDE);
  }

  for (int id : kCountryNames) m_country.AddString(LoadResString(id));
  m_country.SetCurSel(config->country);

  m_folder.SetWindowText(config->TrovaxFolder);
  m_keyCardFile.SetWindowText(config->CardKeyFile);
  // A stored card file that no longer exists is replaced by one FindKeyCardFile finds; if none is
  // found the old path stays in the edit.
  if (!FileExists(config->CardKeyFile)) {
    std::string found = FindKeyCardFile();
    if (!found.empty()) {
      config->CardKeyFile = found;
      m_keyCardFile.SetWindowText(found);
    }
  }
  // The Config is pushed into the controls before UpdateControls reads them back.
  UpdateData(FALSE);
  UpdateControls();
  return TRUE;
}

BOOL CMyPropertyPage1::OnSetActive() {
  SetSheetButton(LoadResString(160), 1);
  if (CMyPropertySheet* sheet = TheSheet()) sheet->UpdateGenerateButton();
  return CPropertyPage::OnSetActive();
}

int CMyPropertyPage1::GetLocationIndex() const { return m_location.GetCurSel(); }

// Any selection other than index 0, including none, means 2048 bits.
int CMyPropertyPage1::GetKeyBits() const { return m_keyLength.GetCurSel() == 0 ? 1024 : 2048; }

int CMyPropertyPage1::GetLinkChoice() const {
  if (IsDlgButtonChecked(kLinkNo) == BST_CHECKED) return 0;
  if (IsDlgButtonChecked(kLinkYes) == BST_CHECKED) return 1;
  return -1;
}

const KeyDevice* CMyPropertyPage1::DeviceAt(int locationIndex) const {
  // Index n maps to devices[n-1]; devices stays parallel to the list entries after the file entry,
  // which has no device.
  if (locationIndex < 1 || locationIndex > static_cast<int>(devices.size())) return nullptr;
  return &devices[static_cast<size_t>(locationIndex - 1)];
}

void CMyPropertyPage1::UpdateControls() {
  UpdateData(TRUE);
  Config* config = Config::Instance();
  int country = m_country.GetCurSel();
  if (country == kCountryStore || country == kCountryStoreTest) {
    // These countries have no key server: the card comes from a file.
    CheckDlgButton(kRadioFile, BST_CHECKED);
    CheckDlgButton(kRadioCert, BST_UNCHECKED);
    CheckDlgButton(kRadioServer, BST_UNCHECKED);
    Enable(this, kRadioCert, false);
    Enable(this, kRadioServer, false);
    Enable(this, kFolderPicture, true);
    Enable(this, kFolderEdit, true);
    // Rereads the controls so keyCardSource picks up the forced file radio.
    UpdateData(TRUE);
  } else {
    Enable(this, kRadioCert, true);
    Enable(this, kRadioServer, true);
  }
  config->HardArchor = GetLinkChoice();
  config->country = country;
  config->engine = m_location.GetCurSel();
  config->keyLength = m_keyLength.GetCurSel();
  EnableBySource(config->keyCardSource);
  UpdateSaveToLabel();
  // Any control change drops a card already fetched or loaded, so it has to be loaded again after
  // the change.
  config->keyCardText.clear();
  config->keyCardSD.clear();
  config->keyCardAP.clear();
  config->keyCardOP.clear();
  // Replays the location handler so the location-dependent fields match the selection read above.
  OnStorageModeChanged(static_cast<WPARAM>(config->engine), 0);
  if (CMyPropertySheet* sheet = TheSheet()) sheet->UpdateGenerateButton();
  config->useKeyName = IsDlgButtonChecked(kKeyNameCheck) == BST_CHECKED;
  config->keyName = GetDlgItemText(kKeyNameEdit);
  UpdateData(TRUE);
}

void CMyPropertyPage1::EnableBySource(int source) {
  // All source-dependent controls are disabled first; server then enables login, password and
  // country, file enables the card edit, its picture and country, and certificate leaves them all
  // off.
  for (int id : {kLogin, kPassword, kCardEdit, kCardPicture, kCountryList}) Enable(this, id, false);
  switch (source) {
    case kSourceServer:
      for (int id : {kLogin, kPassword, kCountryList}) Enable(this, id, true);
      break;
    case kSourceFile:
      for (int id : {kCardEdit, kCardPicture, kCountryList}) Enable(this, id, true);
      break;
    default:
      break;
  }
}

void CMyPropertyPage1::OnLocationChanged() {
  UpdateControls();
  // Only this path passes the index to the sheet; OnStorageModeChanged does not call
  // BroadcastStorageMode, so a received index is not sent on again.
  if (CMyPropertySheet* sheet = TheSheet()) sheet->BroadcastStorageMode(m_location.GetCurSel());
}

void CMyPropertyPage1::SelectLocation(int index) {
  // An unchanged selection leaves the Config and locationText as they are.
  if (m_location.GetCurSel() == index) return;
  // An index that names no entry (a stale one) is "file", so the page shows where the
  // keys really go.
  if (index < 0 || index >= m_location.GetCount()) index = 0;
  m_location.SetCurSel(index);
  Config::Instance()->engine = index;
  // locationText follows the selection so that a reload of the list can find the same device
  // again.
  locationText = m_location.GetWindowText();
}

LRESULT CMyPropertyPage1::OnStorageModeChanged(WPARAM locationIndex, LPARAM) {
  SelectLocation(static_cast<int>(locationIndex));
  // The index actually selected after the range check; 0 shows the link choice, the repeat phrase
  // and the phrase strength.
  int index = m_location.GetCurSel();
  for (int id : {kLinkLabel, kLinkNo, kLinkYes}) {
    ShowDlgItem(this, id, index == 0 ? SW_SHOW : SW_HIDE);
  }
  SetFolderLabel();
  ShowRepeatField();
  ShowCertificateSetup();
  ShowPfxFields(index);
  OnCodePhraseChange();
  OnPfxPasswordChange();
  RefreshGenerateButton();
  m_phraseStrength.ShowWindow(index == 0 ? SW_SHOW : SW_HIDE);
  SetPhraseGroupCaption();
  // In certificate mode a link choice is needed, so "no" is checked when neither button is.
  if (Config::Instance()->keyCardSource == kSourceCertificate && GetLinkChoice() == -1) {
    CheckDlgButton(kLinkNo, BST_CHECKED);
  }
  return 0;
}

void CMyPropertyPage1::SetFolderLabel() {
  bool certificate = Config::Instance()->keyCardSource == kSourceCertificate;
  // Four labels: file storage or device, each with a certificate and a non-certificate wording.
  int id = m_location.GetCurSel() == 0 ? (certificate ? 240 : 208) : (certificate ? 241 : 211);
  SetDlgItemText(kFolderLabel, LoadResString(id));
}

void CMyPropertyPage1::ShowRepeatField() {
  bool files = m_location.GetCurSel() == 0;
  m_phraseRepeat.ShowWindow(files ? SW_SHOW : SW_HIDE);
  m_phraseMatch.ShowWindow(files ? SW_SHOW : SW_HIDE);
  if (files) m_phraseMatch.SetWindowText(LoadResString(238));
}

void CMyPropertyPage1::ShowCertificateSetup() {
  bool certificate = Config::Instance()->keyCardSource == kSourceCertificate;
  ShowDlgItem(this, kSetupButton, certificate ? SW_SHOW : SW_HIDE);
  ShowDlgItem(this, kSetupLabel, certificate ? SW_SHOW : SW_HIDE);
}

void CMyPropertyPage1::ShowPfxFields(int locationIndex) {
  // The PFX password fields show only for a certificate stored in files.
  bool show = Config::Instance()->keyCardSource == kSourceCertificate && locationIndex == 0;
  for (int id : {kPfxGroup, 1022, 1028, 1038, 1064}) ShowDlgItem(this, id, show ? SW_SHOW : SW_HIDE);
}

void CMyPropertyPage1::RefreshGenerateButton() {
  if (Config::Instance()->keyCardSource != kSourceCertificate) return;
  if (CMyPropertySheet* sheet = TheSheet()) sheet->UpdateGenerateButton();
}

void CMyPropertyPage1::SetPhraseGroupCaption() {
  SetDlgItemText(kPhraseGroup, LoadResString(m_location.GetCurSel() == 0 ? 252 : 253));
}

void CMyPropertyPage1::RefreshLocationCombo() {
  std::string kept = locationText;
  // The current text and index are kept before the list is cleared, to reselect the device
  // afterwards.
  int keptIndex = m_location.GetCurSel();
  devices.clear();
  m_location.ResetContent();
  // Entry 0 is file storage; devices follow in ListKeyDevices order.
  m_location.AddString(LoadResString(158));
  if (Config::Instance()->tokensAvailable) {
    for (const KeyDevice& device : ListKeyDevices()) {
      m_location.AddString(DeviceLabel(device));
      devices.push_back(device);
    }
  }
  // The entry at the old place when it still reads the same (two devices may share a
  // label), else the first entry that reads the same; none when the device is gone.
  if (!kept.empty()) {
    if (keptIndex >= 0 && keptIndex < m_location.GetCount() &&
        CompareNoCase(m_location.GetLBText(keptIndex), kept) == 0) {
      m_location.SetCurSel(keptIndex);
    } else {
      int found = m_location.FindStringExact(-1, kept);
      if (found != CB_ERR) m_location.SetCurSel(found);
    }
  }
  // Reads the list back through ExchangeLocation, so locationText takes the text of the new
  // selection.
  UpdateData(TRUE);
}

const char* CMyPropertyPage1::KeyFormatLabel() const {
  const KeyDevice* device = SelectedDevice();
  // A device with engine 5 signs with SHA-1; file storage and every other device use SHA-256.
  return device && device->engine == 5 ? "RSA\\sha1" : "RSA\\sha256";
}

void CMyPropertyPage1::OnKeyNameCheck() {
  bool ticked = IsDlgButtonChecked(kKeyNameCheck) == BST_CHECKED;
  ShowDlgItem(this, kKeyNameEdit, ticked ? SW_SHOW : SW_HIDE);
}

void CMyPropertyPage1::SetDefaultKeyName() {
  std::string when = KeyNameTime(static_cast<std::time_t>(LibNow()));
  // The default name is string 235 with the current local time put in by FormatText.
  SetDlgItemText(kKeyNameEdit, FormatText(LoadResString(235).c_str(), when.c_str()));
}

// Drops the card and its codes, empties login and password and renews the default key name;
// returns true in every case.
bool CMyPropertyPage1::ResetLoginFields() {
  Config* config = Config::Instance();
  config->keyCardText.clear();
  config->keyCardSD.clear();
  config->keyCardAP.clear();
  config->keyCardOP.clear();
  EnableBySource(config->keyCardSource);
  UpdateSaveToLabel();
  SetDlgItemText(kLogin, "");
  SetDlgItemText(kPassword, "");
  SetDefaultKeyName();
  return true;
}

void CMyPropertyPage1::OnDestroy() {
  Config* config = Config::Instance();
  // Folder, card file and country are saved on close; UpdateControls writes the other settings as
  // they change.
  config->TrovaxFolder = m_folder.GetWindowText();
  config->CardKeyFile = m_keyCardFile.GetWindowText();
  config->country = m_country.GetCurSel();
  CPropertyPage::OnDestroy();
}

HBRUSH CMyPropertyPage1::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
  // Edits, and a control without a window, get the white brush.
  if (!control || !control->m_hWnd || control->m_hWnd->kind == WindowKind::Edit) {
    return whiteBrush_;
  }
  // A CColorStatic sets its own text and background colours on the device context; the background
  // is then reset to button face, so only its text colour shows and the fill is the page's face
  // brush.
  if (auto* coloured = dynamic_cast<CColorStatic*>(control)) coloured->CtlColor(dc, kind);
  dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
  return faceBrush_;
}
