#include "app/sheet/dialog_items.h"

#include <openssl/crypto.h>

#include "app/helpers/run_helpers.h"
#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/text/utf8.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

void ShowDlgItem(CWnd* parent, int id, int showCommand) {
  if (!parent) return;
  if (CWnd* item = parent->GetDlgItem(id)) item->ShowWindow(showCommand);
}

void SetDlgItemCaption(CWnd* parent, int id, std::string_view text) {
  if (!parent) return;
  if (CWnd* item = parent->GetDlgItem(id)) item->SetWindowText(text);
}

namespace {

// The byte length of the first `characters` UTF-8 characters of `text`, or npos when it
// has no more than that many. A malformed byte counts as one character.
size_t PrefixOfCharacters(std::string_view text, size_t characters) {
  size_t pos = 0;
  for (size_t n = 0; pos < text.size(); ++n) {
    if (n == characters) return pos;
    Utf8Char c = DecodeUtf8At(text, pos);
    pos += c.length ? c.length : 1;
  }
  return std::string_view::npos;
}

}  // namespace

void LimitFieldLength(CWnd* edit, int maxLength, const std::string& format) {
  if (!edit || maxLength < 0) return;
  std::string text = edit->GetWindowText();
  const size_t cut = PrefixOfCharacters(text, size_t(maxLength));
  if (cut != std::string_view::npos) edit->SetWindowText(std::string_view(text).substr(0, cut));
  // The field may hold a code phrase or a password.
  OPENSSL_cleanse(text.data(), text.size());
  if (cut == std::string_view::npos) return;
  MessageBoxA(nullptr, FormatText(format.c_str(), maxLength), LoadResString(142), MB_ICONWARNING);
}

void SetSheetButton(const std::string& text, int page) {
  if (CMyPropertySheet* sheet = TheSheet()) {
    if (CWnd* ok = sheet->GetDlgItem(IDOK)) {
      ok->SetWindowText(text);
      ok->EnableWindow(TRUE);
    }
  }
  Config::Instance()->currentPage = page;
}
