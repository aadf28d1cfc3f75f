// Where page 1 gets its key card and folders from: the key server, the file dialog, the
// folder browser, and the certificate settings dialog that names the certificate-mode
// folder.
#include <openssl/crypto.h>

#include "app/helpers/file_utils.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/safe_name.h"
#include "app/key_server/key_server_client.h"
#include "app/settings/config.h"
#include "app/sheet/browse_folder.h"
#include "app/sheet/cert_dialog.h"
#include "app/sheet/key_generation_page.h"
#include "app/sheet/pass_dialog.h"
#include "platform/resources/string_table.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"

namespace {

// Shown when the server call fails without an error text of its own.
constexpr int kNoCardNoError = 324;
constexpr int kUnsafeCodes = 326;

// Clears the card text and its three codes together, so no part of a card outlives a failure.
void DropKeyCard(Config* config) {
  config->keyCardText.clear();
  config->keyCardSD.clear();
  config->keyCardAP.clear();
  config->keyCardOP.clear();
}

// The path up to and including its last '/', or empty when there is none; "keys/card.dat" gives
// "keys/".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool CMyPropertyPage1::LoadKeyCardFromServer(std::string& detail) {
  // Pulls login and password from the edits into the Config first; DoDataExchange also trims them.
  UpdateData(TRUE);
  Config* config = Config::Instance();
  // On this early return the card fields are not dropped; FetchKeyCardNow drops them after its
  // message.
  if (config->cardLogin.empty() || config->cardPassword.empty()) {
    detail = LoadResString(221);
    return false;
  }
  CWaitCursor wait;
  CGetKeyCardDlg client(config->cardLogin, config->cardPassword.view());
  int result = client.GetKeyCard(config->keyCardText, config->keyCardSD, config->keyCardAP,
                                 config->keyCardOP);
  // A success code with an empty card text counts as a failure too.
  if (result != 0 || config->keyCardText.empty()) {
    // A card or codes from a reply that also failed are never used.
    DropKeyCard(config);
    detail = client.m_errorText.empty() ? LoadResString(kNoCardNoError) : client.m_errorText;
    // Pushes the Config back into the controls after the card was dropped.
    UpdateData(FALSE);
    return false;
  }
  return true;
}

void CMyPropertyPage1::FetchKeyCardNow() {
  std::string reason;
  if (LoadKeyCardFromServer(reason)) {
    // With a card in hand, the login and password edits are disabled.
    for (int id : {1072, 1076}) {
      if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(FALSE);
    }
  } else {
    MessageBoxA(m_hWnd, LoadResString(183) + "\n" + reason, LoadResString(142), MB_ICONERROR);
    DropKeyCard(Config::Instance());
  }
  SetFolderLabel();
}

FileResult CMyPropertyPage1::SaveKeyCardFiles(const std::string& path) {
  Config* config = Config::Instance();
  // The codes come from the server: they name files only when they cannot lead out of
  // the folder.
  if (!IsSafeName(config->keyCardOP) || !IsSafeName(config->keyCardAP)) {
    return FileResult::Failure(LoadResString(kUnsafeCodes));
  }
  // Both files go into the folder part of `path`, not to `path` itself.
  std::string folder = FolderOf(path);
  // The card file is named after OP and becomes the Config's card file; the info file is named
  // after AP and lists SD, AP and OP one per line.
  std::string cardFile = JoinPath(folder, config->keyCardOP + "_keycard.dat");
  // A failed card write returns before the Config or the info file is touched.
  if (FileResult written = WriteStringToFile(cardFile, config->keyCardText); !written) {
    return written;
  }
  config->CardKeyFile = cardFile;
  std::string info = "SD=" + config->keyCardSD + "\nAP=" + config->keyCardAP +
                     "\nOP=" + config->keyCardOP + "\n";
  return WriteStringToFile(JoinPath(folder, config->keyCardAP + "_keycard.info"), info);
}

void CMyPropertyPage1::ShowCertificateStatus(CColorStatic& label) {
  // Green when the subject fields 1, 2, 4, 5 and 6 are all filled, dark red otherwise.
  bool complete = IsCertificateComplete(Config::Instance()->cert);
  label.SetTextColor(complete ? RGB(0, 127, 0) : RGB(127, 0, 0));
  label.SetWindowText(LoadResString(complete ? 232 : 233));
}

bool CMyPropertyPage1::AskPasswordIntoEdit(CEdit& edit, int mode) {
  // Asks only when the edit is empty; true only after a password was entered and OK pressed.
  if (!edit.GetWindowText().empty()) return false;
  CPassDialog dialog(this);
  dialog.mode = mode;
  if (dialog.DoModal() != IDOK) return false;
  // The dialog's text is converted from the ANSI code page to UTF-8 before it goes into the edit.
  edit.SetWindowText(AnsiToUtf8(dialog.text.view()));
  return true;
}

void CMyPropertyPage1::OnBrowseKeyCard() {
  int kept = m_cardPicture.SetBitmap(136);
  std::string start;
  GetControlText(&m_keyCardFile, start);
  // A folder gets a trailing '/' and then a "*.dat" pattern, so the dialog opens in it showing
  // card files; any other start is passed as it is.
  if (IsDirectory(start) && (start.empty() || start.back() != '/')) start += '/';
  if (!start.empty() && start.back() == '/') start += "*.dat";
  CFileDialog dialog(true, {}, start,
                     OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                         OFN_FILEMUSTEXIST,
                     LoadResString(144), this);
  dialog.m_title = LoadResString(143);
  if (dialog.DoModal() == IDOK) {
    Config* config = Config::Instance();
    std::string path = dialog.GetPathName();
    m_keyCardFile.SetWindowText(path);
    // Picking a file also sets the save folder to its folder and loads the card text before the
    // label is redrawn.
    config->CardKeyFile = path;
    m_folder.SetWindowText(FolderOf(path));
    config->keyCardText = ReadFileToString(config->CardKeyFile);
    UpdateSaveToLabel();
  }
  m_cardPicture.SetBitmap(kept);
}

void CMyPropertyPage1::OnBrowseSaveFolder() {
  BrowseForFolder(&m_folderPicture, &m_folder);
  UpdateSaveToLabel();
}

void CMyPropertyPage1::OnCertificateSetup() {
  Config* config = Config::Instance();
  // The dialog edits a copy; the Config's certificate changes only on OK, after which the generate
  // button and the folder name are refreshed.
  CCertDialog dialog(config->cert, KeyFormatLabel(), nullptr);
  if (dialog.DoModal() == IDOK) {
    config->cert = dialog.info;
    RefreshGenerateButton();
    UpdateSaveToLabel();
  }
  // Reads the controls back into the Config whether or not OK was pressed.
  UpdateData(TRUE);
}
