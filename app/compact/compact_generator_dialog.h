// The compact generator: one dialog that makes the key pair of one participant whose
// user identifier and key serial are fixed in the program (the presets), into key files
// in a folder under the user's home or onto a token, imports three of the network's
// public keys, records the key path, opens the folder and then closes the program
// with a countdown. Nothing at the program's start opens it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/helpers/folder_lock.h"
#include "app/helpers/key_devices.h"
#include "app/helpers/key_folder_look.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

// The two preset texts, 256 bytes each, filled in for one participant before the
// program is handed out; the placeholders begin alike, which marks them unfilled.
extern const char PresetUserId[256];
extern const char PresetKeyId[256];

struct CompactPresets {
  std::string userId;
  std::string keyId;
};

// The presets in force: the program's own unless a test put others in place.
[[nodiscard]] CompactPresets CurrentPresets();
class ScopedCompactPresets {
 public:
  explicit ScopedCompactPresets(CompactPresets presets);
  ~ScopedCompactPresets();
  ScopedCompactPresets(const ScopedCompactPresets&) = delete;
  ScopedCompactPresets& operator=(const ScopedCompactPresets&) = delete;

 private:
  std::optional<CompactPresets> previous_;
};

// The serial of a filled preset: a positive decimal number of at most 32 bits, digits
// only. nullopt for anything else.
[[nodiscard]] std::optional<uint32_t> PresetSerial(const std::string& keyId);
// Whether the presets are filled: they do not begin alike (the placeholders do), the
// serial is a positive decimal number, and the user identifier can name a folder.
[[nodiscard]] bool PresetsFilled(const CompactPresets& presets);

// The base folder of the key folder: the home folder, else the documents folder
// (created), else the local data folder; nullopt when none is known.
[[nodiscard]] std::optional<std::string> CompactBaseFolder();

inline constexpr UINT WMU_COUNTDOWN_TICK = WM_USER + 1;
inline constexpr UINT WM_QUIT = 0x0012;

// Counted down after a successful generation; the program quits at 0.
extern int ExitCountdown;

// Thrown when the presets are not filled (after the box that says so).
class PresetsNotFilled : public std::runtime_error {
 public:
  PresetsNotFilled() : std::runtime_error("the presets are not filled") {}
};

class LightTrovax : public CDialog {
 public:
  // The controls of template 276.
  enum Control : int {
    kDestination = 1116,
    kPasswordLabel = 1123,
    kPassword = 1110,
    kRepeatLabel = 1114,
    kRepeat = 1006,
    kLinkLabel = 1124,
    kLinkYes = 1117,
    kLinkNo = 1118,
    kProgress = 1084,
    kStatus = 1112,
    kGenerate = 1115,
    kExit = 1119,
  };
  static constexpr uintptr_t kCountdownTimer = 1;

  explicit LightTrovax(CWnd* parent = nullptr);
  ~LightTrovax() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnDeviceChange(UINT event, uintptr_t data) override;
  void OnDestroy() override;

  void RefillDestinations();
  bool DestinationIsToken();
  // The device of the selected destination; nullptr for "file" or an entry without one.
  const KeyDevice* SelectedDevice();
  // Puts the bar into its error look and the text into the status line; nothing calls it.
  void ShowError(const std::string& text);
  void OnDestinationChanged();
  void OnPasswordUpdate();
  LRESULT OnCountdown(WPARAM, LPARAM);

  CEdit m_password;
  CEdit m_repeat;
  CProgressCtrl m_progress;
  CComboBox m_destination;
  // The token devices in the order of the destination list: devices[i] is entry i + 1.
  // Equal labels stay separate devices; they are looked up by position.
  std::vector<KeyDevice> devices;

 private:
  // An edit's text, leaving no copy of it behind.
  SecureString EditText(int id);
  // Steps of OnOK; each false ends the action (its box, if any, shown). The key folder
  // is made and locked, and a commit an interrupted run left there undone or finished;
  // the lock it returns is held for the rest of the action, or not held when the action
  // ends here.
  FolderLock PrepareKeyFolder(const std::string& folder);
  void ImportNetworkKeys(KeyHandle* secret, const KeyFolderLook& folder);
  void RecordKeyPath(const std::string& baseFolder, const KeyFolderLook& folder, bool token);

  CompactPresets presets_;
};

// The timer callback of the countdown: posts WMU_COUNTDOWN_TICK to its window.
void CountdownTimerProc(HWND window, UINT message, uintptr_t id, uint32_t time);

// --- The two roads and the imports (compact_generator_roads.cpp) -----------------------

// Adds built-in public key `stringId` to the store `store` (a key folder's
// "pubkeys.key"), certified by `signer` (none when null). The error text, "" on success.
[[nodiscard]] std::string ImportBuiltInKeyToFile(KeyHandle* signer, unsigned stringId,
                                                 const std::string& store);

// The roads name the key folder's files as the dialog's look at the folder found them.
// On success a road's error text is what its commit left for the user to hear of (a
// staging folder it could not remove), or empty.
//
// A key pair in software into "secret.key" (protected by the phrase's bytes, bound to
// this computer when `link`), "Public.iks" and the new key added to "pubkeys.key" in the
// folder. The three replace the folder's files as one commit: on failure the folder is
// as it was.
[[nodiscard]] bool GenerateKeysToFiles(KeyHandle* secret, KeyHandle* pub, unsigned serial,
                                       const std::string& userId, const SecureString& phrase,
                                       const KeyFolderLook& folder, bool link, int bits, int* code,
                                       std::string* errorText);

// A key pair on the token, and "Public.iks" in the folder. Whatever holds the new pair's
// label (a pair or one half of one) is replaced after the user's yes; the user's other
// pairs go after a second yes, once the new pair and "Public.iks" stand. A no gives
// false with an empty error text. The road keeps its own copy of the device.
[[nodiscard]] bool GenerateKeysOnToken(const KeyDevice* device, KeyHandle* pub, unsigned serial,
                                       const std::string& userId, const SecureString& pin,
                                       const KeyFolderLook& folder, int bits, int* code,
                                       std::string* errorText);
