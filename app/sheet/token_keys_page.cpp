/*
 * Lists the private and public keys held on a token device. RefreshTokenDevices rebuilds the
 * device combo and the devices vector in the same order. ListTokenKeys, given the PIN, selects the
 * token bearing the chosen device's name, sets the PIN and fills the two list controls. KeyList
 * wraps one engine listing call and closes its handles when it goes out of scope. Any failure
 * empties both lists and is shown in a message box.
 */
#include "app/sheet/token_keys_page.h"

#include <algorithm>
#include <cstring>

#include "app/helpers/run_helpers.h"
#include "app/helpers/token_device_slot.h"
#include "app/helpers/token_key_sets.h"
#include "app/settings/config.h"
#include "app/sheet/dialog_items.h"
#include "app/sheet/sheet_messages.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "signature/frame/library.h"

namespace {

enum : int {
  kWaitLabel = 1042,
  kPrivateList = 1043,
  kPublicList = 1044,
  kDeviceCombo = 1104,
  kPasswordEdit = 1105,
};

constexpr int kPasswordLimit = 32;
// The listing shows at most this many keys of each kind.
constexpr int kListedKeys = 100;

// The token's keys of one kind: the engine's count or negative code; the handles are
// closed once their rows are written.
class KeyList {
 public:
  // The engine fills up to kListedKeys handles and returns the number of keys or a negative error
  // code.
  KeyList(int engine, int command) : keys_(kListedKeys) {
    result_ = CryptoEngineControl(engine, command, keys_.data(), kListedKeys);
  }
  ~KeyList() {
    // Every slot of the vector is closed, so the handles are released on each early return of the
    // listing.
    for (KeyHandle& key : keys_) (void)CloseKey(&key);
  }
  KeyList(const KeyList&) = delete;
  KeyList& operator=(const KeyList&) = delete;

  int result() const { return result_; }

  void AddRows(CListCtrl& list, const std::string& deviceText) {
    // A negative result gives no rows, and a count above 100 is cut to 100.
    const int count = std::min(result_, kListedKeys);
    for (int i = 0; i < count; ++i) {
      KeyHandle& key = keys_[size_t(i)];
      const int row = list.InsertItem(list.GetItemCount(), deviceText);
      // strnlen bounds the identifier by its buffer, so an unterminated field is not read past its
      // end.
      list.SetItemText(row, 1, std::string(key.userId, strnlen(key.userId, sizeof key.userId)));
      list.SetItemText(row, 2, FormatText("%i", static_cast<int>(key.serial)));
      (void)CloseKey(&key);
    }
  }

 private:
  std::vector<KeyHandle> keys_;
  int result_ = 0;
};

std::string ListFailure(int code) {
  return FormatText(LoadResString(204).c_str(), LoadResString(380).c_str(), code);
}

}  // namespace

CMyPropertyPage3::CMyPropertyPage3() : CPropertyPage(139) {
  // The storage-mode broadcast is accepted and ignored; this page keeps its own device choice.
  Map().Message(WMU_STORAGE_MODE, [](WPARAM, LPARAM) { return LRESULT{0}; });
  Map().Command(CBN_SELCHANGE, kDeviceCombo, [this] { OnDeviceSelChange(); });
  Map().Command(EN_CHANGE, kPasswordEdit, [this] { OnPasswordChange(); });
}

CMyPropertyPage3::~CMyPropertyPage3() {
  editBrush_.DeleteObject();
  faceBrush_.DeleteObject();
}

void CMyPropertyPage3::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kWaitLabel, m_wait);
  DDX_Control(dx, kPublicList, m_publicKeys);
  DDX_Control(dx, kPrivateList, m_privateKeys);
  DDX_Control(dx, kDeviceCombo, m_devices);
  DDX_CBString(dx, kDeviceCombo, selectedDevice);
  DDX_Control(dx, kPasswordEdit, m_password);
  DDX_Text(dx, kPasswordEdit, password);
}

BOOL CMyPropertyPage3::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (!editBrush_.IsCreated()) editBrush_.CreateSolidBrush(RGB(255, 255, 255));
  if (!faceBrush_.IsCreated()) faceBrush_.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  // Both lists get the same three columns, device, user identifier and serial, matching the cells
  // AddRows writes.
  for (CListCtrl* list : {&m_privateKeys, &m_publicKeys}) {
    list->InsertColumn(0, LoadResString(224), LVCFMT_LEFT, 90);
    list->InsertColumn(1, LoadResString(156), LVCFMT_LEFT, 190);
    list->InsertColumn(2, LoadResString(157), LVCFMT_LEFT, 150);
  }
  RefreshTokenDevices();
  return TRUE;
}

BOOL CMyPropertyPage3::OnSetActive() {
  SetSheetButton(LoadResString(155), 3);
  return CPropertyPage::OnSetActive();
}

HBRUSH CMyPropertyPage3::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
  if (kind == CTLCOLOR_EDIT) return editBrush_;
  dc->SetBkColor(faceBrush_.Color());
  return faceBrush_;
}

const KeyDevice* CMyPropertyPage3::SelectedDevice() const {
  // Null before the combo window exists, or when the selection is -1 or past the end of devices,
  // which mirrors the combo entry by entry.
  const int selected = m_devices.m_hWnd ? m_devices.GetCurSel() : -1;
  if (selected < 0 || size_t(selected) >= devices.size()) return nullptr;
  return &devices[size_t(selected)];
}

void CMyPropertyPage3::RefreshTokenDevices() {
  ++refreshes;
  // The selected label is saved before the combo is emptied. Example: with "A" kept and only "B"
  // and "C" now listed, "B", entry 0, becomes selected.
  const std::string kept = selectedDevice;
  devices.clear();
  m_devices.ResetContent();
  if (Config::Instance()->tokensAvailable) {
    for (const KeyDevice& device : ListKeyDevices()) {
      m_devices.AddString(DeviceLabel(device));
      devices.push_back(device);
    }
  }
  // The same entry when it is still listed (labels match whole, never by a prefix that
  // another device's label shares), else the first.
  int selected = kept.empty() ? CB_ERR : m_devices.FindStringExact(-1, kept);
  // An empty list leaves CB_ERR, which clears the selection; UpdateData then copies the combo text
  // into selectedDevice.
  if (selected == CB_ERR && m_devices.GetCount() > 0) selected = 0;
  m_devices.SetCurSel(selected);
  UpdateData(TRUE);
}

void CMyPropertyPage3::OnDeviceSelChange() { UpdateData(TRUE); }

void CMyPropertyPage3::OnPasswordChange() {
  LimitFieldLength(&m_password, kPasswordLimit, LoadResString(275));
  UpdateData(TRUE);
}

void CMyPropertyPage3::ListTokenKeys(const SecureString& pin) {
  m_privateKeys.DeleteAllItems();
  m_publicKeys.DeleteAllItems();
  // The wait label is painted at once, before the listing below holds this thread until the engine
  // answers.
  m_wait.ShowWindow(SW_SHOW);
  UpdateWindow();
  const std::string failure = ListKeysOfSelectedDevice(pin);
  if (!failure.empty()) {
    // Half a listing would pass for the token's keys.
    m_privateKeys.DeleteAllItems();
    m_publicKeys.DeleteAllItems();
    MessageBoxA(m_hWnd, failure, LoadResString(142), MB_ICONEXCLAMATION);
  }
  m_wait.ShowWindow(SW_HIDE);
  UpdateWindow();
}

std::string CMyPropertyPage3::ListKeysOfSelectedDevice(const SecureString& pin) {
  const KeyDevice* device = SelectedDevice();
  if (!device) return LoadResString(172);
  const int engine = device->engine;
  // Only the token that bears the chosen device's name is listed, wherever it now is.
  const int index = FindTokenIndex(*device);
  if (index < 0 || CryptoEngineControl(engine, CmdSelectSlot, index) != 0) return LoadResString(172);
  (void)CryptoEngineControl(engine, CmdSetPin, pin.c_str());

  KeyList secretKeys(engine, CmdListSecretKeys);
  const int secrets = secretKeys.result();
  // ERR_WRONG_PHRASE gets TokenPinFailureText; a missing token, an unselectable slot or an engine
  // that is not ready gets message 172.
  if (secrets == ERR_WRONG_PHRASE) return TokenPinFailureText(engine, *device);
  if (secrets == ERR_ENGINE_NOT_READY) return LoadResString(172);
  if (secrets < 0) return ListFailure(secrets);
  // With no private keys, one row with the device and text 207 stands in the list instead of
  // leaving it blank.
  if (secrets == 0) {
    const int row = m_privateKeys.InsertItem(0, selectedDevice);
    m_privateKeys.SetItemText(row, 1, LoadResString(207));
  }
  secretKeys.AddRows(m_privateKeys, selectedDevice);

  // Public keys are listed only after the private listing has succeeded, and an empty public list
  // gets no placeholder row.
  KeyList publicKeys(engine, CmdListPublicKeys);
  if (publicKeys.result() == ERR_ENGINE_NOT_READY) return LoadResString(172);
  if (publicKeys.result() < 0) return ListFailure(publicKeys.result());
  publicKeys.AddRows(m_publicKeys, selectedDevice);
  return {};
}
