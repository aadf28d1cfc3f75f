/*
 * Runs the shell folder browser for a page's folder edit, opening it on the edit's current text
 * and swapping the icon's bitmap while it is open.
 */
#include "app/sheet/browse_folder.h"

#include <optional>

#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/shell/folders.h"
#include "platform/ui/controls.h"

namespace {

constexpr int kBrowsingBitmap = 134;
constexpr unsigned kBrowseTitle = 152;  // "Select path to generated keys"

}  // namespace

int BrowseFolderCallback(FolderBrowserStart* browser, UINT message, LPARAM /*value*/,
                         LPARAM data) {
  if (browser && message == BFFM_INITIALIZED && data)
    browser->selection = reinterpret_cast<const char*>(data);
  return 0;
}

void BrowseForFolder(CStatic* icon, CWnd* edit) {
  if (!edit) return;
  const int previous = icon ? icon->SetBitmap(kBrowsingBitmap) : 0;
  const std::string current = edit->GetWindowText();
  FolderBrowserStart start;
  // The callback is called directly with the edit's text, which fills start.selection before the
  // browser opens.
  BrowseFolderCallback(&start, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>(current.c_str()));
  CMyPropertySheet* sheet = TheSheet();
  std::optional<std::string> chosen = ShellBrowseForFolder(
      sheet ? sheet->GetSafeHwnd() : nullptr, LoadResString(kBrowseTitle), start.selection);
  if (chosen && !chosen->empty()) edit->SetWindowText(*chosen);
  // The previous bitmap comes back whether the user chose a folder or cancelled.
  if (icon) icon->SetBitmap(previous);
}
