/*
 * Runs the public key import page. The constructor maps clicks on the two pictures, phrase edits
 * and the sheet's storage-mode message to handlers. Init fills the file and folder edits from the
 * shared Config, and destroy writes them back cut to 259 characters. Location 0 (files) shows the
 * folder row; any other index hides it and swaps the phrase label.
 */
#include "app/sheet/import_page.h"

#include "app/settings/config.h"
#include "app/sheet/browse_folder.h"
#include "app/sheet/dialog_items.h"
#include "app/sheet/main_sheet.h"
#include "app/sheet/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/data_exchange.h"

namespace {

enum : int {
  kPhraseEdit = 1007,
  kFolderPicture = 1013,
  kFolderEdit = 1011,
  kWaitLabel = 1040,
  kFilePicture = 1027,
  kFileEdit = 1021,
  kPhraseLabel = 1031,
  kFolderLabel = 1030,
};

// The longest code phrase, in characters, that OnPhraseChange lets the edit keep.
constexpr int kPhraseLimit = 32;
// The paths go back to the settings as at most this many characters.
constexpr size_t kSavedPathLength = 259;
constexpr int kFileDialogBitmap = 136;
constexpr uint32_t kFileDialogFlags =
    OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

// The first `count` characters of a UTF-8 text.
std::string CutToCharacters(const std::string& text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, and the cut
    // falls before the start of character number count+1. For "aé b" with count 2 the starts are
    // bytes 0, 1 and 3, so the text is cut at 3, giving "aé". A text of no more than count
    // characters comes back whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace

CMyPropertyPage2::CMyPropertyPage2() : CPropertyPage(105) {
  Map().Message(WMU_STORAGE_MODE, [this](WPARAM w, LPARAM l) { return OnStorageModeChanged(w, l); });
  Map().Command(STN_CLICKED, kFilePicture, [this] { OnBrowseKeyFile(); });
  Map().Command(STN_CLICKED, kFolderPicture, [this] { OnBrowseFolder(); });
  Map().Command(EN_CHANGE, kPhraseEdit, [this] { OnPhraseChange(); });
}

CMyPropertyPage2::~CMyPropertyPage2() {
  editBrush_.DeleteObject();
  faceBrush_.DeleteObject();
}

void CMyPropertyPage2::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kPhraseEdit, m_phrase);
  DDX_Control(dx, kFolderPicture, m_folderPicture);
  DDX_Control(dx, kFolderEdit, m_folder);
  DDX_Control(dx, kWaitLabel, m_wait);
  DDX_Control(dx, kFilePicture, m_filePicture);
  DDX_Control(dx, kFileEdit, m_file);
}

BOOL CMyPropertyPage2::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The brushes are made only once; a second OnInitDialog on the same object keeps the existing
  // ones, and the destructor frees them.
  if (!editBrush_.IsCreated()) editBrush_.CreateSolidBrush(RGB(255, 255, 255));
  if (!faceBrush_.IsCreated()) faceBrush_.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  const Config* config = Config::Instance();
  m_file.SetWindowText(config->importKeyFile);
  m_folder.SetWindowText(config->ImpKeyFolder);
  return TRUE;
}

BOOL CMyPropertyPage2::OnSetActive() {
  SetSheetButton(LoadResString(161), 2);
  return CPropertyPage::OnSetActive();
}

void CMyPropertyPage2::OnBrowseKeyFile() {
  // SetBitmap returns the bitmap it replaced, which is put back once the dialog closes.
  const int shown = m_filePicture.SetBitmap(kFileDialogBitmap);
  // The start path is cut to the same length as the saved paths.
  CFileDialog dialog(true, {}, CutToCharacters(m_file.GetWindowText(), kSavedPathLength),
                     kFileDialogFlags, LoadResString(153));
  dialog.m_title = LoadResString(154);
  // On cancel the edit keeps its text.
  if (dialog.DoModal() == IDOK) m_file.SetWindowText(dialog.GetPathName());
  m_filePicture.SetBitmap(shown);
}

void CMyPropertyPage2::OnBrowseFolder() { BrowseForFolder(&m_folderPicture, &m_folder); }

void CMyPropertyPage2::OnPhraseChange() {
  LimitFieldLength(&m_phrase, kPhraseLimit, LoadResString(275));
  UpdateData(TRUE);
}

LRESULT CMyPropertyPage2::OnStorageModeChanged(WPARAM locationIndex, LPARAM) {
  storageMode = static_cast<int>(locationIndex);
  const bool files = storageMode == 0;
  SetDlgItemText(kPhraseLabel, LoadResString(files ? 252 : 212));
  for (int id : {kFolderLabel, kFolderEdit, kFolderPicture}) ShowDlgItem(this, id, files ? SW_SHOW : SW_HIDE);
  return 0;
}

void CMyPropertyPage2::OnDestroy() {
  Config* config = Config::Instance();
  config->ImpKeyFolder = CutToCharacters(m_folder.GetWindowText(), kSavedPathLength);
  config->importKeyFile = CutToCharacters(m_file.GetWindowText(), kSavedPathLength);
  CPropertyPage::OnDestroy();
}

HBRUSH CMyPropertyPage2::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
  // Edits get the white brush; every other control gets the button-face colour as text background
  // and fill.
  if (kind == CTLCOLOR_EDIT) return editBrush_;
  dc->SetBkColor(faceBrush_.Color());
  return faceBrush_;
}
