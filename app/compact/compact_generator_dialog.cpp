/*
 * Sets up the compact generator dialog and the helpers it rests on. The presets come from the
 * built-in texts or a scoped override and are checked once in the constructor, so no dialog is
 * built for unfilled ones. OnDestinationChanged and OnPasswordUpdate keep the destination list,
 * the password fields and the Generate button consistent, and device changes rerun them. After a
 * successful OnOK, a one-second timer drives OnCountdown through CountdownTimerProc, and the last
 * tick ends the dialog through the WM_QUIT handler.
 */
#include "app/compact/compact_generator_dialog.h"

#include <cstdlib>

#include "app/drawing/text_progress_ctrl.h"
#include "app/helpers/file_utils.h"
#include "app/helpers/run_helpers.h"
#include "app/settings/config.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"

// Placeholders until the program is made for one participant.
const char PresetUserId[256] = "FALLOUT USER_ID";
const char PresetKeyId[256] = "FALLOUT KEY_ID";

// Shared, not per dialog: starting at 6, the exit button shows (5) down to (1), and the sixth tick
// quits.
int ExitCountdown = 6;

namespace {

enum : unsigned {
  kTextError = 142,
  kTextFile = 158,
  kTextGenerate = 160,
  kTextPasswordsEqual = 259,
  kTextTokenPhrase = 260,
  kTextPassword = 261,
  kTextDataInput = 262,
  kTextPasswordGiven = 263,
  kTextExit = 264,
  kTextNotPatched = 400,
};

// An identifier of a key document: at most this many characters.
constexpr size_t kMaxUserIdLength = 20;

// Empty unless a ScopedCompactPresets is alive; a function-local static, so it exists before its
// first use.
std::optional<CompactPresets>& PresetOverride() {
  static std::optional<CompactPresets> presets;
  return presets;
}

// The identifier names the key folder: no separators, no "." or "..", no control
// characters, and no longer than a key document holds.
bool UsableAsFolderName(const std::string& name) {
  if (name.empty() || name.size() > kMaxUserIdLength || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    // Control characters and both separators are refused, so the name stays a single path element.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

std::string EnvironmentFolder(const char* name) {
  const char* value = std::getenv(name);
  // Only absolute values count; an unset, empty or relative variable gives an empty string, which
  // the caller skips.
  return value && *value == '/' ? std::string(value) : std::string();
}

}  // namespace

CompactPresets CurrentPresets() {
  if (PresetOverride()) return *PresetOverride();
  return CompactPresets{PresetUserId, PresetKeyId};
}

// Keeps whatever override was in force, so nested scopes restore in reverse order as they are
// destroyed.
ScopedCompactPresets::ScopedCompactPresets(CompactPresets presets) : previous_(PresetOverride()) {
  PresetOverride() = std::move(presets);
}

ScopedCompactPresets::~ScopedCompactPresets() { PresetOverride() = std::move(previous_); }

std::optional<uint32_t> PresetSerial(const std::string& keyId) {
  // Ten digits are the most a 32-bit value needs, so the 64-bit sum cannot overflow; leading zeros
  // pass ("0042" gives 42), while "4294967296" is refused.
  if (keyId.empty() || keyId.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (char c : keyId) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool PresetsFilled(const CompactPresets& presets) {
  // The placeholders share their first seven characters, "FALLOUT"; any pair that still matches
  // there counts as unfilled.
  if (presets.userId.compare(0, 7, presets.keyId, 0, 7) == 0) return false;
  return PresetSerial(presets.keyId) && UsableAsFolderName(presets.userId);
}

std::optional<std::string> CompactBaseFolder() {
  // The profile folder, the documents folder (made when missing), the local data folder.
  if (std::string home = EnvironmentFolder("HOME"); !home.empty() && IsDirectory(home)) return home;
  std::string documents = EnvironmentFolder("XDG_DOCUMENTS_DIR");
  std::string data = EnvironmentFolder("XDG_DATA_HOME");
  // Only this folder is created when missing; if creating it fails, the data folder is tried.
  if (!documents.empty() && CreateDirectoryPath(documents)) return documents;
  if (!data.empty() && IsDirectory(data)) return data;
  return std::nullopt;
}

void CountdownTimerProc(HWND window, UINT, uintptr_t, uint32_t) {
  // Posted rather than handled here, so the tick runs from the dialog's own message queue.
  if (CWnd* w = CWnd::FromHandle(window)) w->PostMessage(WMU_COUNTDOWN_TICK);
}

LightTrovax::LightTrovax(CWnd* parent) : CDialog(276, parent), presets_(CurrentPresets()) {
  if (!PresetsFilled(presets_)) {
    // No owner window, since the dialog does not exist yet; the throw then stops construction.
    MessageBoxA(nullptr, LoadResString(kTextNotPatched), LoadResString(kTextError), MB_OK);
    throw PresetsNotFilled();
  }
  Map().Command(CBN_SELCHANGE, kDestination, [this] { OnDestinationChanged(); });
  Map().Command(EN_UPDATE, kPassword, [this] { OnPasswordUpdate(); });
  Map().Command(EN_UPDATE, kRepeat, [this] { OnPasswordUpdate(); });
  Map().Command(BN_CLICKED, kGenerate, [this] { OnOK(); });
  Map().Command(BN_CLICKED, kExit, [this] { OnCancel(); });
  Map().Message(WMU_COUNTDOWN_TICK, [this](WPARAM w, LPARAM l) { return OnCountdown(w, l); });
  Map().Message(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
    // Ticks of any other timer are ignored.
    if (id == kCountdownTimer) CountdownTimerProc(m_hWnd, WM_TIMER, id, 0);
    return 0;
  });
  // The program's message loop ends with the quit message; here that is this dialog's.
  Map().Message(WM_QUIT, [this](WPARAM, LPARAM) -> LRESULT {
    EndDialog(IDCANCEL);
    return 0;
  });
}

LightTrovax::~LightTrovax() = default;

void LightTrovax::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kPassword, m_password);
  DDX_Control(dx, kRepeat, m_repeat);
  DDX_Control(dx, kProgress, m_progress);
  DDX_Control(dx, kDestination, m_destination);
}

BOOL LightTrovax::OnInitDialog() {
  CDialog::OnInitDialog();
  RefillDestinations();
  SetWindowText(
      FormatText("%s %s:%s", GetWindowText().c_str(), presets_.userId.c_str(), presets_.keyId.c_str()));
  SetDlgItemText(kGenerate, LoadResString(kTextGenerate));
  SetDlgItemText(kExit, LoadResString(kTextExit));
  // Generate stays off until OnPasswordUpdate finds the fields complete.
  if (CWnd* generate = GetDlgItem(kGenerate)) generate->EnableWindow(FALSE);
  // Binding to this computer defaults to No.
  CheckRadioButton(kLinkYes, kLinkNo, kLinkNo);
  // OnPasswordUpdate sets 0 or 1, and OnOK sets 2 and then 4.
  m_progress.SetRange(0, 4);
  return TRUE;
}

void LightTrovax::OnDestroy() {
  KillTimer(kCountdownTimer);
  CDialog::OnDestroy();
}

void LightTrovax::RefillDestinations() {
  int selected = m_destination.GetCurSel();
  // The old index is kept across the refill; with nothing selected, GetCurSel is negative and
  // counts as the file entry.
  if (selected < 0) selected = 0;
  devices.clear();
  m_destination.ResetContent();
  m_destination.AddString(LoadResString(kTextFile));
  if (Config::Instance()->tokensAvailable) {
    for (const KeyDevice& device : ListKeyDevices()) {
      m_destination.AddString(DeviceLabel(device));
      devices.push_back(device);
    }
  }
  // If the token entry at that index is gone, the selection falls back to entry 0, the file.
  m_destination.SetCurSel(selected < m_destination.GetCount() ? selected : 0);
  // With only the file entry listed, there is nothing to choose.
  m_destination.EnableWindow(devices.empty() ? FALSE : TRUE);
}

const KeyDevice* LightTrovax::SelectedDevice() {
  const int selected = m_destination.GetCurSel();
  // Entry 0 is the file and entry i maps to devices[i - 1]; with two devices, only 1 and 2 give
  // one.
  if (selected < 1 || static_cast<size_t>(selected) > devices.size()) return nullptr;
  return &devices[static_cast<size_t>(selected - 1)];
}

SecureString LightTrovax::EditText(int id) {
  SecureString text;
  CDataExchange dx(this, true);
  DDX_Text(&dx, id, text);
  return text;
}

bool LightTrovax::DestinationIsToken() { return m_destination.GetCurSel() > 0; }

void LightTrovax::ShowError(const std::string& text) {
  (void)m_progress.SendMessage(PBM_SETSTATE, PBST_ERROR);
  (void)m_progress.SendMessage(PBM_SETBKCOLOR, 0, RGB(255, 255, 255));
  (void)m_progress.SendMessage(PBM_SETBARCOLOR, 0, 0x0000FF);
  SetDlgItemText(kStatus, text);
  UpdateData(FALSE);
}

void LightTrovax::OnPasswordUpdate() {
  SecureString password = EditText(kPassword);
  SecureString repeat = EditText(kRepeat);
  const bool token = DestinationIsToken();
  // A token PIN is typed once; files need the repeat to match, so "abc" and "abd" keep Generate
  // off.
  const bool complete = !password.empty() && (token || password == repeat);
  CWnd* generate = GetDlgItem(kGenerate);
  if (complete) {
    m_progress.SetPos(1);
    if (generate) generate->EnableWindow(TRUE);
    SetDlgItemText(kStatus, LoadResString(token ? kTextPasswordGiven : kTextPasswordsEqual));
  } else {
    m_progress.SetPos(0);
    SetDlgItemText(kStatus, LoadResString(kTextDataInput));
    if (generate) generate->EnableWindow(FALSE);
  }
}

void LightTrovax::OnDestinationChanged() {
  const int show = DestinationIsToken() ? SW_HIDE : SW_SHOW;
  // The token road has no binding choice and no repeat field, so these controls are hidden.
  for (int id : {kLinkLabel, kLinkNo, kLinkYes, kRepeatLabel, kRepeat}) {
    if (CWnd* c = GetDlgItem(id)) c->ShowWindow(show);
  }
  SetDlgItemText(kPasswordLabel, LoadResString(DestinationIsToken() ? kTextTokenPhrase : kTextPassword));
  OnPasswordUpdate();
}

BOOL LightTrovax::OnDeviceChange(UINT event, uintptr_t data) {
  // A device plugged in or pulled out rebuilds the list, then reapplies the field layout and
  // button state for whatever entry is now selected.
  RefillDestinations();
  OnDestinationChanged();
  return CDialog::OnDeviceChange(event, data);
}

LRESULT LightTrovax::OnCountdown(WPARAM, LPARAM) {
  --ExitCountdown;
  if (ExitCountdown <= 0) {
    KillTimer(kCountdownTimer);
    // The constructor's WM_QUIT handler turns this into EndDialog.
    PostMessage(WM_QUIT);
    return 0;
  }
  SetDlgItemText(kExit, FormatText("%s (%d)", LoadResString(kTextExit).c_str(), ExitCountdown));
  return 0;
}
