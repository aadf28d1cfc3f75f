// The compact generator on the headless screen: filled presets, a home folder and a
// registry file of the test's own, the key library started on engine 0 alone.
#pragma once

#include <optional>
#include <string>

#include "app/compact/compact_generator_dialog.h"
#include "tests/app/app_fixture.h"

inline constexpr const char* kUserId = "ALICE01";
inline constexpr const char* kKeyId = "12345678";
inline constexpr uint32_t kSerial = 12345678;

class CompactTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The dialog, created (not modal); its controls by id.
  LightTrovax& Open();
  HWND Item(int id) { return dialog_->m_hWnd->Child(id); }
  std::string Text(int id) { return dialog_->GetDlgItemText(id); }
  // Types the two passwords and presses "Generate".
  void Generate(const std::string& password, const std::string& repeat);
  std::string KeyFolder() const { return home.file(kUserId); }
  // The key-path value of today, if any.
  std::optional<std::string> KeyPathValue() const;

  TempDir home;
  ScopedCompactPresets presets{{kUserId, kKeyId}};
  std::optional<std::string> savedHome_;
  std::unique_ptr<LightTrovax> dialog_;
};

// The key library over the software engine only, so no installed token module joins in.
void StartSoftwareEngineOnly();
