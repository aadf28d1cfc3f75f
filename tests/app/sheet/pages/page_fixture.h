// The sheet on a headless screen with fresh settings, a fixed clock (2024-01-05 09:07:03
// UTC) and a temporary current folder; a test runs its steps inside the sheet's loop.
#pragma once

#include <functional>
#include <string>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "tests/app/app_fixture.h"

inline constexpr uint32_t kFixedNow = 1704445623;  // 2024-01-05 09:07:03 UTC

class PageTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a sheet with `steps` in its loop, then closes it with "Exit".
  void Run(std::function<void(CMyPropertySheet&)> steps);

  // Page 1's control `id`, as the user sees it.
  HWND Item(CMyPropertySheet& sheet, int id) { return sheet.page1.m_hWnd->Child(id); }
  bool Visible(CMyPropertySheet& sheet, int id);
  bool Enabled(CMyPropertySheet& sheet, int id);
  // Adds a pretend token entry to page 1's location list (the engines list none here).
  void AddTokenEntry(CMyPropertySheet& sheet, const std::string& label);

  Config* config = Config::Instance();
  TempDir cwd;

 private:
  std::string savedCwd_;
  std::string savedTz_;
  bool hadTz_ = false;
};
