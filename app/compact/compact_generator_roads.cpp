// The roads of the compact generator: key pairs in files or on a token from the preset
// serial and identifier, and the built-in public keys added to the key store.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <openssl/crypto.h>

#include "app/compact/compact_generator_dialog.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/token_key_replacement.h"
#include "binding/key_hard_anchor.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"
#include "signature/keys/key_operations.h"

namespace {

constexpr unsigned kTextGenerationFailed = 190;
constexpr unsigned kTextSecretKeyNotWritten = 192;
constexpr unsigned kTextPublicIksNotWritten = 193;
constexpr unsigned kTextPubkeysNotWritten = 194;
constexpr unsigned kTextWithCode = 204;
constexpr unsigned kTextInsertToken = 172;
constexpr unsigned kTextKeyDataMissing = 168;
constexpr unsigned kTextKeyNotLoaded = 169;
constexpr unsigned kTextKeyNotStored = 171;
constexpr unsigned kTextFolderNotMade = 402;
constexpr unsigned kTextAttention = 182;
constexpr unsigned kQuestionSameSerial = 225;
constexpr unsigned kQuestionOtherKeys = 226;
constexpr unsigned kTextKeysNotRead = 450;

// A built-in key document fits the string-table entry's buffer.
constexpr int kBuiltInKeyBuffer = 2048;

// Entry 204: the text and the library's code.
std::string WithCode(const std::string& text, int code) {
  return FormatText(LoadResString(kTextWithCode).c_str(), text.c_str(), code);
}

// Closes the handle and leaves nothing of it behind.
void CloseAndWipe(KeyHandle& key) {
  (void)CloseKey(&key);
  Wipe(key);
}

// "Public.iks" in a staging folder: the public key's document certified by `signer`,
// and CR LF, as the key library stores a new one.
int WritePublicIks(const std::string& folder, KeyHandle* pub, KeyHandle* signer) {
  char document[kKeyDocumentCapacity + 1] = {};
  int n = ExportPublicKey(document, kKeyDocumentCapacity, pub, signer);
  if (n <= 0) return n;
  std::string bytes(document, static_cast<size_t>(n));
  bytes += "\r\n";
  FileResult written = WriteFileAtomically(JoinPath(folder, "Public.iks"), bytes);
  return written ? static_cast<int>(bytes.size()) : ERR_FILE_WRITE;
}

// The store `store`, when there is one, copied to `copy` with its mode: a positive value,
// or ERR_FILE_READ / ERR_FILE_WRITE.
int CopyKeyStore(const std::string& store, const std::string& copy) {
  FileRead old = ReadWholeFile(store);
  if (!old.ok) return old.errorNumber == ENOENT ? 1 : ERR_FILE_READ;
  WriteOptions options;
  struct stat st {};
  if (::stat(store.c_str(), &st) == 0) options.mode = st.st_mode & 07777;
  return WriteFileAtomically(copy, old.bytes, options) ? 1 : ERR_FILE_WRITE;
}

}  // namespace

std::string ImportBuiltInKeyToFile(KeyHandle* signer, unsigned stringId, const std::string& store) {
  char document[kBuiltInKeyBuffer] = {};
  if (LoadStringA(stringId, document, sizeof document) <= 0) return LoadResString(kTextKeyDataMissing);
  KeyHandle key{};
  if (OpenPublicKey(RsarefEngine, document, -1, 0, &key, nullptr) != 0) {
    CloseAndWipe(key);
    return LoadResString(kTextKeyNotLoaded);
  }
  KeyHandle none{};
  // Under the lock of the folder the store lies in.
  const FolderLock lock = LockForWrite(store);
  if (!lock.Held()) {
    CloseAndWipe(key);
    return lock.Error();
  }
  int stored = StorePublicKeyToFile(store.c_str(), &key, signer ? signer : &none);
  CloseAndWipe(key);
  return stored > 0 ? std::string() : LoadResString(kTextKeyNotStored);
}

bool GenerateKeysToFiles(KeyHandle* secret, KeyHandle* pub, unsigned serial, const std::string& userId,
                         const SecureString& phrase, const KeyFolderLook& folder, bool link, int bits,
                         int* code, std::string* errorText) {
  int r = GenerateKeyPair(RsarefEngine, serial, userId.c_str(), secret, pub, bits);
  *code = r;
  if (r != 0) {
    *errorText = LoadResString(kTextGenerationFailed);
    return false;
  }
  auto fail = [&](unsigned textId) {
    *errorText = LoadResString(textId);
    return false;
  };
  // The three files are made aside and replace the folder's in one commit.
  KeyFolderStaging staging(folder.Folder());
  if (!staging.Ready()) {
    *code = 0;
    *errorText =
        FormatText(LoadResString(kTextFolderNotMade).c_str(), folder.Folder().c_str(), staging.Error().c_str());
    return false;
  }
  KeyHardAnchor anchor(link);
  r = anchor.WriteSecretKeyFile(staging.File("secret.key").c_str(), phrase.c_str(), secret);
  *code = r;
  if (r <= 0) return fail(kTextSecretKeyNotWritten);
  r = WritePublicIks(staging.FilesFolder(), pub, secret);
  *code = r;
  if (r <= 0) return fail(kTextPublicIksNotWritten);
  // The new key joins the keys the store holds already.
  r = CopyKeyStore(folder.Path("pubkeys.key"), staging.File("pubkeys.key"));
  if (r > 0) r = StorePublicKeyToFile(staging.File("pubkeys.key").c_str(), pub, secret);
  *code = r;
  if (r <= 0) return fail(kTextPubkeysNotWritten);
  FileResult moved = staging.Commit({"secret.key", "Public.iks", "pubkeys.key"}, {}, folder);
  if (!moved) {
    *code = 0;
    *errorText = moved.error;
    return false;
  }
  *errorText = moved.note;
  return true;
}

bool GenerateKeysOnToken(const KeyDevice* device, KeyHandle* pub, unsigned serial, const std::string& userId,
                         const SecureString& pin, const KeyFolderLook& folder, int bits, int* code,
                         std::string* errorText) {
  errorText->clear();
  // The key folder must be able to take "Public.iks" before anything on the token
  // changes: the place for the new file is made, and the old file is moved aside and
  // back, since only trying tells whether it can go. A link there is refused.
  KeyFolderStaging staging(folder.Folder());
  FileResult movable = staging.Ready() ? staging.TryMovingAside({"Public.iks"}, folder)
                                       : FileResult::Failure(staging.Error());
  if (!movable) {
    *code = 0;
    const bool linked = movable.wholeMessage && movable.errorNumber == ELOOP;
    *errorText = linked ? movable.error : LoadResString(kTextPublicIksNotWritten) + "\n" + movable.error;
    return false;
  }
  // The road works on its own copy of the device, and touches nothing on a token unless
  // the slot still holds the token the list named.
  TokenKeyReplacement token(device ? *device : KeyDevice());
  bool opened = false;
  {
    std::string utf8 = AnsiToUtf8(pin.view());
    opened = token.Open(utf8.c_str());
    OPENSSL_cleanse(utf8.data(), utf8.size());
  }
  if (!opened) {
    *code = ERR_BAD_ARGUMENT;
    *errorText = LoadResString(kTextInsertToken);
    return false;
  }
  const int engine = token.Device().engine;

  // The token's keys are read whole, and every question comes, before anything on the
  // token changes.
  int r = token.Read(userId, serial);
  *code = r;
  if (r == ERR_WRONG_PHRASE) {
    *errorText = token.PinFailure();
    return false;
  }
  if (r < 0) {
    *errorText = WithCode(LoadResString(kTextKeysNotRead), r);
    return false;
  }
  const std::string attention = LoadResString(kTextAttention);
  // Either half of a pair, of any owner, under the new pair's label.
  if (token.LabelTaken()) {
    *code = MessageBoxA(nullptr, LoadResString(kQuestionSameSerial), attention, MB_YESNO | MB_ICONQUESTION);
    if (*code != IDYES) return false;
  }
  if (!token.OlderPairs().empty()) {
    *code =
        MessageBoxA(nullptr, LoadResString(kQuestionOtherKeys), attention, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (*code != IDYES && *code != IDNO) return false;
    if (*code == IDNO) token.KeepOlderPairs();
  }
  // The folder may have changed while a question was open: the token changes only while
  // "Public.iks" is still the file the trial moved.
  if (FileResult unchanged = folder.StillAsFound({"Public.iks"}); !unchanged) {
    *code = 0;
    *errorText = LoadResString(kTextPublicIksNotWritten) + "\n" + unchanged.error;
    return false;
  }
  std::string failure;
  if (r = token.ClearLabel(failure); r < 0) {
    *code = r;
    *errorText = WithCode(failure, r);
    return false;
  }

  KeyHandle secret{};
  r = GenerateKeyPair(engine, serial, userId.c_str(), &secret, pub, bits);
  *code = r;
  if (r != 0) {
    CloseAndWipe(secret);
    *errorText = token.GenerationFailure(r, kTextGenerationFailed);
    return false;
  }
  token.PairMade();
  r = WritePublicIks(staging.FilesFolder(), pub, &secret);
  CloseAndWipe(secret);
  *code = r;
  if (r <= 0) {
    *errorText = LoadResString(kTextPublicIksNotWritten) + "\n" + token.StoppedNote();
    return false;
  }
  // In place of the folder's "Public.iks" as it is spelled there.
  FileResult moved = staging.Commit({"Public.iks"}, {}, folder);
  if (!moved) {
    *code = 0;
    *errorText = LoadResString(kTextPublicIksNotWritten) + "\n" + moved.error + "\n" + token.StoppedNote();
    return false;
  }
  *errorText = moved.note;
  // The new pair stands whatever happens here; the user is told what is left of the
  // older pairs.
  if (std::string left = token.RemoveOlderPairs(); !left.empty()) {
    MessageBoxA(nullptr, left, attention, MB_ICONEXCLAMATION);
  }
  return true;
}
