/*
 * Dialog 138 asks for one secret. OnInitDialog titles it by mode and empties text, and OnOK copies
 * the edit into the wiping text buffer and closes with IDOK.
 */
#include "app/sheet/pass_dialog.h"

#include <openssl/crypto.h>

#include <string>

#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

namespace {

constexpr int kPasswordDialog = 138;
constexpr int kPasswordEdit = 1002;
constexpr unsigned kTokenPasswordTitle = 205;  // "Enter Token password"
constexpr unsigned kCodePhraseTitle = 206;     // "Enter code phrase"

}  // namespace

CPassDialog::CPassDialog(CWnd* parent) : CDialog(kPasswordDialog, parent) {}

CPassDialog::~CPassDialog() = default;

void CPassDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kPasswordEdit, m_edit);
}

BOOL CPassDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Emptied on each showing, so a reused dialog closed with Cancel never returns an earlier entry.
  text.clear();
  SetWindowText(LoadResString(mode ? kTokenPasswordTitle : kCodePhraseTitle));
  return TRUE;
}

void CPassDialog::OnOK() {
  std::string typed = m_edit.GetWindowText();
  text.assign(typed);
  OPENSSL_cleanse(typed.data(), typed.size());
  EndDialog(IDOK);
}
