// Shows the main sheet with all four pages, then each dialog, on the wx backend and
// checks their layout and the keyboard; keeps one screenshot per page and dialog. One
// run per language.
// Usage: gui_layout_check <folder for the screenshots>
// The language, registry file and folders come from the environment (gui_layout.sh).
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/wx/wx_backend.h"
#include "platform/ui/wx/wx_peers.h"
#include "tests/app/sheet/layout/keyboard_check.h"
#include "tests/app/sheet/layout/layout_rules.h"

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// The pop-up and child dialogs, each shown on its own.
constexpr int kDialogs[] = {106, 138, 276, 277};

int g_faults = 0;

// Lets the toolkit lay out and paint.
void Settle() {
  for (int i = 0; i < 15; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(20);
  }
}

void Report(const std::string& where, const std::vector<std::string>& faults) {
  for (const std::string& f : faults) {
    std::fprintf(stderr, "gui_layout: %s %s: %s\n", DialogLanguage().c_str(), where.c_str(), f.c_str());
    ++g_faults;
  }
}

// Keeps a screenshot of `window` and checks the face colour of `dialog` in it.
void Screenshot(wxWindow* window, Window* dialog, const std::string& folder, const std::string& name) {
  wxRect r = window->GetScreenRect();
  std::string file = folder + "/layout-" + DialogLanguage() + "-" + name + ".png";
  std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                        std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                        " +repage '" + file + "'";
  if (std::system(command.c_str()) != 0) {
    Report(name, {"no screenshot " + file});
    return;
  }
  wxImage shot(ToWx(file), wxBITMAP_TYPE_PNG);
  Report(name, CheckDialogFace(dialog, shot, r.GetPosition()));
}

void CheckPages(CMyPropertySheet& sheet, const std::string& folder) {
  Report("sheet", CheckSheetFrame(sheet.m_hWnd, kScreenWidth, kScreenHeight));
  Report("sheet", CheckDialogLayout(sheet.m_hWnd));
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    CPropertyPage* page = sheet.GetPage(i);
    sheet.SetActivePage(page);
    Settle();
    std::string name = std::to_string(page->TemplateId());
    if (sheet.GetActivePage() != page || !PeerOf(page->m_hWnd)) {
      Report(name, {"the page could not be shown"});
      continue;
    }
    Report(name, CheckDialogLayout(page->m_hWnd));
    Screenshot(PeerOf(sheet.m_hWnd)->window, page->m_hWnd, folder, name);
  }
}

void CheckDialogs(CWnd& owner, const std::string& folder) {
  for (int id : kDialogs) {
    std::string name = std::to_string(id);
    CDialog dialog(id);
    if (!dialog.CreateFromTemplate(owner.m_hWnd) || !PeerOf(dialog.m_hWnd)) {
      Report(name, {"the dialog could not be made"});
      continue;
    }
    wxWindow* window = PeerOf(dialog.m_hWnd)->window;
    window->Show();
    Settle();
    Report(name, CheckDialogLayout(dialog.m_hWnd));
    wxSize size = window->GetSize();
    if (size.x > kScreenWidth || size.y > kScreenHeight) {
      Report(name, {"the dialog of " + std::to_string(size.x) + "x" + std::to_string(size.y) +
                    " does not fit the screen"});
    }
    Screenshot(window, dialog.m_hWnd, folder, name);
    dialog.DestroyWindow();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_layout_check <screenshot folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  SetDialogLanguage(CurrentUiLanguage() == UiLanguage::Russian ? "ru" : "en");
  int code = RunWithWxBackend(argc, argv, [&] {
    // Every page on: the token page and the import page of the enhanced interface.
    Config* config = Config::Instance();
    config->tokensAvailable = 1;
    config->extendedInt = 1;
    CMyPropertySheet sheet;
    wxTheApp->CallAfter([&] {
      Settle();
      CheckPages(sheet, folder);
      CheckDialogs(sheet, folder);
      Report("keyboard", CheckSheetKeyboard(sheet));
      sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    return 0;
  });
  if (code != 0) return code;
  std::fprintf(stderr, "gui_layout: %s: %d faults\n", DialogLanguage().c_str(), g_faults);
  return g_faults == 0 ? 0 : 1;
}
