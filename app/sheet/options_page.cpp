/*
 * Keeps the options page and Config in step. OnInitDialog fills the boxes and proxy edits from
 * Config, every click or edit change writes back at once, and OnDestroy saves the boxes a last
 * time. The enhanced-mode and admin-token boxes also reach the sheet, which shows or hides the
 * import tab or posts the flag to page 1. TheSheet may be null, so each call through it is
 * guarded.
 */
#include "app/sheet/options_page.h"

#include <openssl/crypto.h>

#include "app/settings/config.h"
#include "app/sheet/dialog_items.h"
#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

namespace {

// Character caps of the three proxy edits; each change handler pairs its cap with a message
// string.
constexpr int kProxyAddressLimit = 260;
constexpr int kProxyLoginLimit = 32;
constexpr int kProxyPasswordLimit = 32;

bool Checked(const CButton& box) { return box.GetCheck() == BST_CHECKED; }
int CheckOf(int value) { return value ? BST_CHECKED : BST_UNCHECKED; }

}  // namespace

CMyPropertyPage4::CMyPropertyPage4() : CPropertyPage(140) {
  whiteBrush_.CreateSolidBrush(RGB(255, 255, 255));
  faceBrush_.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  MessageMap& map = Map();
  // These six boxes only save; enhanced mode, proxy use and the admin token have handlers of their
  // own that also save.
  for (int id : {1047, 1049, 1051, 1055, 1057, 1063}) {
    map.Command(BN_CLICKED, id, [this] { SaveOptions(); });
  }
  map.Command(BN_CLICKED, 1053, [this] { OnEnhancedModeClick(); });
  map.Command(BN_CLICKED, 1060, [this] { OnUseProxyClick(); });
  map.Command(BN_CLICKED, 1062, [this] { OnAdminTokenClick(); });
  map.Command(EN_CHANGE, 1075, [this] { OnProxyAddressChange(); });
  map.Command(EN_CHANGE, 1089, [this] { OnProxyLoginChange(); });
  map.Command(EN_CHANGE, 1090, [this] { OnProxyPasswordChange(); });
}

CMyPropertyPage4::~CMyPropertyPage4() {
  whiteBrush_.DeleteObject();
  faceBrush_.DeleteObject();
}

void CMyPropertyPage4::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, 1053, m_enhancedMode);
  DDX_Control(dx, 1063, m_saveCardPath);
  DDX_Control(dx, 1051, m_importKeys);
  DDX_Control(dx, 1057, m_savePath);
  DDX_Control(dx, 1047, m_subfolder);
  DDX_Control(dx, 1049, m_openFolder);
  DDX_Control(dx, 1055, m_copyToImport);
  DDX_Control(dx, 1060, m_useProxy);
  DDX_Control(dx, 1075, m_proxyAddress);
  DDX_Control(dx, 1089, m_proxyLogin);
  DDX_Control(dx, 1090, m_proxyPassword);
  DDX_Control(dx, 1062, m_adminToken);
}

BOOL CMyPropertyPage4::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  Config* config = Config::Instance();
  m_subfolder.SetCheck(CheckOf(config->addKeyCard2Path));
  m_openFolder.SetCheck(CheckOf(config->openFolder));
  m_savePath.SetCheck(CheckOf(config->savePath));
  m_saveCardPath.SetCheck(CheckOf(config->saveCardPath));
  m_copyToImport.SetCheck(CheckOf(config->copyPath));
  m_importKeys.SetCheck(CheckOf(config->importKey));
  m_enhancedMode.SetCheck(CheckOf(config->extendedInt));
  m_useProxy.SetCheck(CheckOf(config->useProxy));
  m_adminToken.SetCheck(CheckOf(config->useAdminToken));
  // Each edit's change handler copies its own text back into Config.
  m_proxyAddress.SetWindowText(config->proxyAddress);
  m_proxyLogin.SetWindowText(config->proxyLogin);
  m_proxyPassword.SetWindowText(config->proxyPassword.view());
  // Brings the proxy edits' enabled state in line with the box. It also runs SaveOptions, which
  // writes the values just loaded back unchanged.
  OnUseProxyClick();
  // The admin-token box is always cleared and hidden, whatever Config::useAdminToken holds; Config
  // itself is not changed here.
  m_adminToken.SetCheck(BST_UNCHECKED);
  m_adminToken.ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL CMyPropertyPage4::OnSetActive() {
  SetSheetButton(LoadResString(159), 4);
  return CPropertyPage::OnSetActive();
}

void CMyPropertyPage4::SaveOptions() {
  Config* config = Config::Instance();
  config->copyPath = Checked(m_copyToImport);
  config->importKey = Checked(m_importKeys);
  config->openFolder = Checked(m_openFolder);
  config->addKeyCard2Path = Checked(m_subfolder);
  config->savePath = Checked(m_savePath);
  config->saveCardPath = Checked(m_saveCardPath);
  config->extendedInt = Checked(m_enhancedMode);
  config->useProxy = Checked(m_useProxy);
}

void CMyPropertyPage4::RestoreDefaultOptions() {
  // Four boxes are checked and three cleared. Only extendedInt is written to Config directly here;
  // the boxes reach Config through the next SaveOptions, at the latest in OnDestroy.
  for (CButton* box : {&m_openFolder, &m_importKeys, &m_subfolder, &m_copyToImport}) {
    box->SetCheck(BST_CHECKED);
  }
  for (CButton* box : {&m_savePath, &m_saveCardPath, &m_enhancedMode}) box->SetCheck(BST_UNCHECKED);
  Config::Instance()->extendedInt = 0;
  CMyPropertySheet* sheet = TheSheet();
  // With enhanced mode off, the import tab and key-length controls go, and the pages drop back to
  // location 0, the key files.
  if (sheet) sheet->ShowImportPage(0);
  if (sheet) sheet->BroadcastStorageMode(0);
  m_useProxy.SetCheck(BST_UNCHECKED);
  // As at initialisation, the edits' change handlers carry the cleared texts into Config.
  m_proxyAddress.SetWindowText("");
  m_proxyLogin.SetWindowText("");
  m_proxyPassword.SetWindowText("");
}

// These read the boxes live rather than Config, so the run sees exactly what the user sees.
bool CMyPropertyPage4::IsSubfolderOptionChecked() const { return Checked(m_subfolder); }
bool CMyPropertyPage4::IsCopyToImportOptionChecked() const { return Checked(m_copyToImport); }
bool CMyPropertyPage4::IsImportKeysOptionChecked() const { return Checked(m_importKeys); }
bool CMyPropertyPage4::IsOpenFolderOptionChecked() const { return Checked(m_openFolder); }

void CMyPropertyPage4::OnEnhancedModeClick() {
  // extendedInt is set before ShowImportPage is given it; SaveOptions then writes the same value
  // again.
  Config::Instance()->extendedInt = Checked(m_enhancedMode);
  if (CMyPropertySheet* sheet = TheSheet()) sheet->ShowImportPage(Config::Instance()->extendedInt);
  SaveOptions();
}

void CMyPropertyPage4::OnUseProxyClick() {
  SaveOptions();
  // The three proxy edits are usable only while the box is ticked; their contents stay when they
  // are disabled.
  BOOL enable = Checked(m_useProxy) ? TRUE : FALSE;
  m_proxyAddress.EnableWindow(enable);
  m_proxyLogin.EnableWindow(enable);
  m_proxyPassword.EnableWindow(enable);
}

void CMyPropertyPage4::OnAdminTokenClick() {
  Config::Instance()->useAdminToken = Checked(m_adminToken);
  // Page 1 gets the flag by a posted message, so it acts on it only after this click returns.
  if (CMyPropertySheet* sheet = TheSheet()) sheet->PostAdminTokenFlag(Checked(m_adminToken));
  SaveOptions();
}

void CMyPropertyPage4::OnProxyAddressChange() {
  LimitFieldLength(&m_proxyAddress, kProxyAddressLimit, LoadResString(254));
  Config::Instance()->proxyAddress = m_proxyAddress.GetWindowText();
}

void CMyPropertyPage4::OnProxyLoginChange() {
  LimitFieldLength(&m_proxyLogin, kProxyLoginLimit, LoadResString(255));
  Config::Instance()->proxyLogin = m_proxyLogin.GetWindowText();
}

void CMyPropertyPage4::OnProxyPasswordChange() {
  LimitFieldLength(&m_proxyPassword, kProxyPasswordLimit, LoadResString(275));
  // The text is copied into Config's proxyPassword, then the temporary is overwritten with
  // OPENSSL_cleanse so no plain copy stays in freed memory.
  std::string text = m_proxyPassword.GetWindowText();
  Config::Instance()->proxyPassword = text;
  OPENSSL_cleanse(text.data(), text.size());
}

void CMyPropertyPage4::OnDestroy() {
  // Saves before the base class tears the page down, while the boxes still hold their check
  // states.
  SaveOptions();
  CPropertyPage::OnDestroy();
}

HBRUSH CMyPropertyPage4::OnCtlColor(CDC* dc, CWnd* control, UINT) {
  // Edits get the white brush; every other control is painted on the button-face colour.
  if (control && control->m_hWnd && control->m_hWnd->kind == WindowKind::Edit) return whiteBrush_;
  dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
  return faceBrush_;
}
