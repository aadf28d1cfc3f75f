// The key-generation run behind "Generate": the working values of one run and its steps,
// from the page's choices and the key card through the questions to the key files and
// the records the payment software needs. Questions and messages go through the
// framework's message boxes, so tests answer them from a script.
#pragma once

#include <optional>
#include <string>

#include "app/helpers/folder_lock.h"
#include "app/helpers/key_devices.h"
#include "app/helpers/key_folder_look.h"
#include "app/helpers/token_key_replacement.h"
#include "platform/ui/wait_cursor.h"
#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

class CMyPropertySheet;

class KeyGenerationRun {
 public:
  explicit KeyGenerationRun(CMyPropertySheet& sheet);
  ~KeyGenerationRun();
  KeyGenerationRun(const KeyGenerationRun&) = delete;
  KeyGenerationRun& operator=(const KeyGenerationRun&) = delete;

  void Run();

 private:
  enum class Next { Continue, Stop };  // Stop: the run ends, with the error box if one is due

  Next PrepareKeyCard();
  Next PrepareKeyFolder();
  // The run takes the key folder's lock (in certificate mode: the folder the new
  // certificate folder goes into) and holds it to its end; then a commit of key files
  // that a killed run left there is undone or finished before anything else looks at the
  // folder, and the user is told.
  Next RecoverInterruptedRun();
  // The run's one look at its folder, before its first question or change: the files it
  // will read, replace, remove, record or upload, as they are spelled there (in
  // certificate mode, that the new folder's name is free), and, when the sibling program
  // started it, that program's configuration file in the current folder. Every later
  // step names the files as the look found them.
  Next LookAtFolders();
  Next CheckNames();
  Next SaveFetchedCard();
  Next AskLinkQuestion();
  Next CheckPhrases();
  Next AskReplaceExistingKeys();
  Next GenerateKeyFiles();
  // The roads of a token location and of certificate mode (token_key_road.cpp,
  // certificate_roads.cpp). The token road ends in the records; the certificate roads
  // show their own success.
  Next TokenRoad();
  Next CertificateOnToken();
  Next CertificateOnFiles();
  // Nothing is done on a token unless its slot is selected and still holds the token
  // that page 1 named.
  Next SelectTokenSlot(const KeyDevice** device);
  Next FailWithPinText(const KeyDevice& device, int code = 0);
  // The older pairs of the card's owner, once the new pair's records are in place.
  void RemoveOlderTokenKeys();
  void ShowCertificateSuccess();
  // The records after a new key pair (or an Rador card): built-in keys, the upload, the
  // key-card information file, "bank_.iks", "random.bin", the registry value, the
  // sibling configuration, the success message.
  void WriteRecords();
  Next ImportBuiltInKeys();
  Next UploadPublicKey(bool* registered);
  Next WriteRandomFile();
  // The end of a write after the new keys (WriteFileAsFound): a failure stops the run
  // with text `textId` and the reason; a file that appeared or was changed since the look
  // stays, and the run goes on, its final box saying so. `done`: whether it was written.
  Next WrittenAfterKeys(const FileResult& written, unsigned textId, bool* done = nullptr);
  Next WriteRegistryValue();
  Next WriteSiblingConfig();
  void ShowSuccess(bool registered);
  void End();

  Next Fail(std::string text, int code = 0);
  // A step after the new keys are in place failed: the text says which, the keys stay.
  Next FailAfterKeys(std::string text);
  // `note`, what a step that went through left for the user to hear of, for the run's
  // last box; nothing when it is empty.
  void AddNote(const std::string& note);
  int Ask(int textId, unsigned type);
  int AskText(const std::string& text, unsigned type);
  // The key folder's file `name` as the look found it spelled.
  std::string InFolder(const std::string& name) const;
  // The folder the run works in: the key folder, or in certificate mode the folder that
  // receives the new certificate folder.
  std::string WorkFolder() const;

  CMyPropertySheet& sheet_;
  int keyBits_ = 2048;
  int location_ = 0;
  bool rador_ = false;
  std::string cardPath_;
  std::string keyFolder_;
  FolderLock folderLock_;
  KeyFolderLook look_;
  // The sibling program's configuration file as the look found it; none when it is not
  // there, or the sibling program did not start the run.
  std::optional<std::string> siblingConfig_;
  std::string userId_;
  SecureString phrase_;        // as typed (UTF-8)
  SecureString phraseBytes_;   // the code phrase as the key library takes it
  SecureString pfxPassword_;
  bool link_ = false;
  bool replacing_ = false;     // the user agreed to replace the keys in the folder
  KeyHandle secret_{};
  KeyHandle public_{};
  std::string errorText_;
  // What the run left as it was after its keys were made, for its final box.
  std::string notes_;
  int errorCode_ = 0;
  unsigned networkSerial_ = 0;
  // The token road's device and what it found and did on the token.
  TokenKeyReplacement tokenKeys_;
  std::optional<CWaitCursor> wait_;
};
