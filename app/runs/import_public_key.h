// The public-key import: one public key, read from a file or from the network's keys
// built into the program, goes into the key folder's store "pubkeys.key" certified by
// the participant's secret key, or onto a token as a public-key object. The steps live
// here apart from the windows; the sheet hands them the pages' values and a screen.
#pragma once

#include <string>

#include "app/helpers/key_devices.h"
#include "app/helpers/key_folder_look.h"
#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

// What the import shows while and after it works.
class KeyImportScreen {
 public:
  virtual ~KeyImportScreen() = default;
  // Shows or hides the wait labels of the generation and import pages and repaints
  // the sheet at once.
  virtual void ShowWaitLabels(bool show) = 0;
  // A key from a file is in place: the confirmation box.
  virtual void ConfirmFileImport(const std::string& path, const KeyHandle& key) = 0;
};

struct KeyImportRequest {
  // Certifies the key in the store; null: "secret.key" of the folder is opened with
  // the phrase.
  KeyHandle* signer = nullptr;
  // 0: the key document in `keyFile`; any other value: the built-in key entry.
  unsigned resourceId = 0;
  std::string keyFile;
  // The code phrase of "secret.key", or the token's PIN, as typed.
  const SecureString* phrase = nullptr;
  std::string folder;
  // The caller's look at `folder`, which names its files; without one the import takes
  // its own before it reads or writes anything there.
  const KeyFolderLook* look = nullptr;
  // 0: key files in `folder`; any other value: the token `device`.
  int locationIndex = 0;
  // The listed device of that location; null when the location names none.
  const KeyDevice* device = nullptr;
  // Opens "secret.key" with binding on (an anchored and a plain file open either way).
  bool binding = true;
  // Receives the key's serial number as soon as the key has been read.
  unsigned* importedSerial = nullptr;
};

// Runs the import; an empty text on success, otherwise the message for the user.
[[nodiscard]] std::string ImportPublicKeyWith(const KeyImportRequest& request,
                                              KeyImportScreen& screen);

// The text of the confirmation box of a file import.
[[nodiscard]] std::string FileImportConfirmation(const std::string& path, const KeyHandle& key);
