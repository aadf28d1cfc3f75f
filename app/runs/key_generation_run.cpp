/*
 * Runs key generation as steps on one object that share its fields. Run reads the key size and
 * location from the first page, then calls the preparation steps in order: card, folder, recovery
 * of an interrupted run, folder look, saving the fetched card, and the link question. A step that
 * returns Next::Stop ends the run. After that, token locations take the certificate or token road,
 * and key files take the phrase checks, the replace question and generation; WriteRecords follows
 * a road that continues. Fail stores a message and code, and End shows it, closes both keys,
 * clears the secrets and drops the folder lock and wait state.
 */
#include "app/runs/key_generation_run.h"

#include <cstring>
#include <filesystem>

#include "app/helpers/code_phrase.h"
#include "app/helpers/file_utils.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/message_field.h"
#include "app/helpers/password_rules.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/safe_name.h"
#include "app/runs/client_config.h"
#include "app/runs/generate_keys_from_card.h"
#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "app/sheet/options_page.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"

namespace {

// Control IDs of the first page's edits that the run reads.
constexpr int kKeyCardFile = 1002;
constexpr int kKeyFolder = 1011;
constexpr int kPhrase = 1007;
constexpr int kPhraseRepeat = 1009;
constexpr int kPfxPassword = 1022;
constexpr int kPfxRepeat = 1028;

// The values of Config::keyCardSource: the card comes from the server or from a file, or
// certificate mode takes its folder from the page.
enum KeyCardSource { kFromServer = 0, kFromFile = 1, kCertificateMode = 2 };

// Decides whether a '/' is needed before a subfolder name is appended, so a folder like "C:/Keys/"
// gets no second separator.
bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// A control's text straight into a wiping buffer.
SecureString ControlSecret(CWnd* control) {
  // A missing control gives an empty secret instead of a null dereference.
  if (!control) return {};
  std::string text = control->GetWindowText();
  SecureString secret(text);
  // The plain copy is wiped once the SecureString holds the text.
  OPENSSL_cleanse(text.data(), text.size());
  return secret;
}

std::string ControlText(CWnd* control) {
  std::string text;
  GetControlText(control, text);
  return text;
}

// The phrase must pass every test: long enough, with an upper-case letter, a lower-case letter, a
// digit and a special character, as the helpers judge them.
bool PhraseIsStrong(const SecureString& bytes) {
  std::string_view text = bytes.view();
  return IsLongEnough(text) && HasUpper(text) && HasLower(text) && HasDigit(text) && HasSpecial(text);
}

}  // namespace

KeyGenerationRun::KeyGenerationRun(CMyPropertySheet& sheet) : sheet_(sheet) {}

// Repeats End's closing and also wipes both handles, so they are cleaned up even on the early
// return in Run that never reaches End.
KeyGenerationRun::~KeyGenerationRun() {
  (void)CloseKey(&secret_);
  (void)CloseKey(&public_);
  Wipe(secret_);
  Wipe(public_);
}

int KeyGenerationRun::Ask(int textId, unsigned type) { return AskText(LoadResString(textId), type); }

int KeyGenerationRun::AskText(const std::string& text, unsigned type) {
  return MessageBoxA(sheet_.m_hWnd, text, LoadResString(182), type);
}

std::string KeyGenerationRun::InFolder(const std::string& name) const { return look_.Path(name); }

// In certificate mode keyFolder_ is the new folder that the road creates whole, so recovery, the
// lock and the name check work on its parent. For example, "C:/Keys/new" gives "C:/Keys".
std::string KeyGenerationRun::WorkFolder() const {
  if (Config::Instance()->keyCardSource != kCertificateMode) return keyFolder_;
  return std::filesystem::path(keyFolder_).parent_path().string();
}

KeyGenerationRun::Next KeyGenerationRun::Fail(std::string text, int code) {
  errorText_ = std::move(text);
  errorCode_ = code;
  return Next::Stop;
}

// Once secret_ holds a key (kind non-zero), entry 372 is put before the text, so the user learns
// the failure came after the new keys were made.
KeyGenerationRun::Next KeyGenerationRun::FailAfterKeys(std::string text) {
  if (secret_.kind == 0) return Fail(std::move(text));
  return Fail(LoadResString(372) + text);
}

void KeyGenerationRun::Run() {
  Config* config = Config::Instance();
  CMyPropertyPage1& page = sheet_.page1;
  page.UpdateControls();
  keyBits_ = page.GetKeyBits();
  location_ = page.GetLocationIndex();
  // This stop comes before wait_ is set, so it shows its own box and skips End.
  if (config->HardArchor < 0 && location_ == 0) {
    MessageBoxA(sheet_.m_hWnd, LoadResString(223), LoadResString(182), MB_ICONERROR);
    return;
  }
  // The wait state lasts until End resets it.
  wait_.emplace();
  if (location_ < 0) {
    // The selected token went away (a device change emptied the list's selection).
    Fail(LoadResString(172));
    return End();
  }
  // The order matters. The card step sets userId_, the folder step checks it and builds
  // keyFolder_, recovery takes the folder lock before the look, and the fetched card can be saved
  // only once look_ exists.
  if (PrepareKeyCard() == Next::Stop || PrepareKeyFolder() == Next::Stop || RecoverInterruptedRun() == Next::Stop ||
      LookAtFolders() == Next::Stop || SaveFetchedCard() == Next::Stop || AskLinkQuestion() == Next::Stop) {
    return End();
  }
  // Token locations skip the phrase confirmation and the replace question. Records are written
  // only when the token road continues.
  if (location_ != 0) {
    if (config->keyCardSource == kCertificateMode) {
      (void)CertificateOnToken();
    } else if (TokenRoad() == Next::Continue) {
      WriteRecords();
    }
    return End();
  }
  if (CheckPhrases() == Next::Stop) return End();
  if (config->keyCardSource == kCertificateMode) {
    (void)CertificateOnFiles();
    return End();
  }
  if (AskReplaceExistingKeys() == Next::Stop) return End();
  // A card of the foreign kind makes no key pair, so it goes straight to the records.
  if (!rador_ && GenerateKeyFiles() == Next::Stop) return End();
  WriteRecords();
  End();
}

KeyGenerationRun::Next KeyGenerationRun::PrepareKeyCard() {
  Config* config = Config::Instance();
  switch (config->keyCardSource) {
    case kFromFile: {
      cardPath_ = ControlText(sheet_.page1.GetDlgItem(kKeyCardFile));
      if (!FileExists(cardPath_)) return Fail(LoadResString(180));
      // The chosen card path is kept in the configuration before the card is read.
      config->CardKeyFile = cardPath_;
      // A card that cannot be read is no corrupt card: the message says which it is.
      FileRead card = ReadWholeFile(cardPath_);
      if (!card.ok) return Fail(FormatText(LoadResString(446).c_str(), cardPath_.c_str(), card.error.c_str()));
      config->keyCardText = std::move(card.bytes);
      break;
    }
    case kFromServer:
      // The server is asked only when no card text is held yet. On failure, the page's reason is
      // added in parentheses.
      if (config->keyCardText.empty()) {
        std::string reason;
        if (!sheet_.page1.LoadKeyCardFromServer(reason)) {
          return Fail(LoadResString(183) + "\n(" + reason + ")");
        }
      }
      break;
    default:
      break;
  }
  // A card that names "Rador" after its first character is of the foreign kind: it makes
  // no key pair and always goes to key files.
  size_t rador = config->keyCardText.find("Rador");
  rador_ = rador != std::string::npos && rador >= 1;
  if (rador_) location_ = 0;
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::PrepareKeyFolder() {
  Config* config = Config::Instance();
  keyFolder_ = ControlText(sheet_.page1.GetDlgItem(kKeyFolder));
  // If the user declines to create the folder, the step returns Stop with no error text, so End
  // shows no box.
  if (!PathExists(keyFolder_)) {
    if (Ask(181, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
    if (!CreateDirectoryPath(keyFolder_).ok) return Fail(LoadResString(185) + keyFolder_);
  }
  switch (config->keyCardSource) {
    case kFromFile:
      userId_ = FileBaseName(cardPath_);
      break;
    case kFromServer: {
      CMessage card;
      card.Parse(config->keyCardText.c_str(), ':');
      userId_ = card.ValueOf("User ID");
      break;
    }
    default:
      userId_.clear();
      break;
  }
  // Names are checked before userId_ becomes part of the folder path.
  if (CheckNames() == Next::Stop) return Next::Stop;
  if (sheet_.page4.IsSubfolderOptionChecked()) {
    // For example, "C:/Keys" with user "u1" becomes "C:/Keys/u1".
    if (!EndsWithSeparator(keyFolder_)) keyFolder_ += '/';
    keyFolder_ += userId_;
    if (!IsDirectory(keyFolder_) && !CreateFolders(keyFolder_)) {
      return Fail(LoadResString(185) + keyFolder_);
    }
  }
  // Certificate mode overrides the folder built above with the page's own.
  if (config->keyCardSource == kCertificateMode) {
    // The page names no folder when the common name cannot be one; it says why.
    if (sheet_.page1.saveToText.empty()) return Fail(sheet_.page1.saveToError);
    // A new folder that the certificate road puts in place whole.
    keyFolder_ = sheet_.page1.saveToText;
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::RecoverInterruptedRun() {
  KeyFolderRecovery recovery = RecoverKeyFolder(WorkFolder());
  if (!recovery.ok) return Fail(recovery.message);
  // The lock taken by recovery is held in folderLock_ until End replaces it.
  folderLock_ = std::move(recovery.lock);
  if (!recovery.message.empty()) MessageBoxA(sheet_.m_hWnd, recovery.message, LoadResString(182), MB_ICONINFORMATION);
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::LookAtFolders() {
  Config* config = Config::Instance();
  if (config->keyCardSource == kCertificateMode) {
    // The new folder goes in whole under its name, which must be free in every spelling.
    if (FileResult free = RefuseTakenName(WorkFolder(), std::filesystem::path(keyFolder_).filename().string()); !free) {
      return Fail(FormatText(LoadResString(469).c_str(), keyFolder_.c_str(), free.error.c_str()));
    }
    return Next::Continue;
  }
  // look_ names every file the later steps read or write, and they address these files through it
  // by the same names.
  std::vector<std::string> names = {"secret.key",  "Public.iks", "pubkeys.key",
                                    "private.key", "random.bin", "bank_.iks"};
  if (config->keyCardSource == kFromServer) {
    names.push_back(userId_ + ".dat");
    names.push_back(config->keyCardAP + "_keycard.info");
  }
  if (rador_) names.push_back(userId_ + "S.iks");
  look_ = KeyFolderLook(keyFolder_, names);
  if (!look_.Ok()) return Fail(look_.Error());
  if (config->startedByQuentrix) {
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    // If the current directory cannot be read, "." is looked at instead.
    KeyFolderLook sibling(ec ? std::string(".") : current.string(), {kClientConfigFile});
    // What cannot be looked at is named as the payment program's configuration.
    if (!sibling.LookFailure().empty()) {
      return Fail(FormatText(LoadResString(532).c_str(), sibling.Path(kClientConfigFile).c_str(),
                             sibling.LookFailure().c_str()));
    }
    if (!sibling.Ok()) return Fail(sibling.Error());
    // siblingConfig_ is set only when the file exists; without it, WriteSiblingConfig does
    // nothing.
    if (sibling.Exists(kClientConfigFile)) siblingConfig_ = sibling.Path(kClientConfigFile);
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::CheckNames() {
  Config* config = Config::Instance();
  if (config->keyCardSource == kCertificateMode) return Next::Continue;
  // userId_ becomes part of file and folder names, so it must pass IsSafeName within
  // kMaxUserIdLength.
  if (!IsSafeName(userId_, kMaxUserIdLength)) return Fail(FormatText(LoadResString(362).c_str(), userId_.c_str()));
  if (config->keyCardSource != kFromServer) return Next::Continue;
  // The codes become a file name and lines of text files.
  for (const std::string* code : {&config->keyCardSD, &config->keyCardAP, &config->keyCardOP}) {
    if (HasControlCharacters(*code)) return Fail(FormatText(LoadResString(363).c_str(), code->c_str()));
  }
  // AP also becomes part of the "_keycard.info" file name, so it must be a safe name; an empty AP
  // is let through.
  if (!config->keyCardAP.empty() && !IsSafeName(config->keyCardAP)) {
    return Fail(FormatText(LoadResString(363).c_str(), config->keyCardAP.c_str()));
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::SaveFetchedCard() {
  Config* config = Config::Instance();
  if (config->keyCardSource != kFromServer) return Next::Continue;
  // The fetched card is kept beside the keys, named after its owner.
  cardPath_ = InFolder(userId_ + ".dat");
  FileResult saved = WriteFileAsFound(look_, userId_ + ".dat", config->keyCardText);
  if (!saved) return Fail(FormatText(LoadResString(364).c_str(), saved.error.c_str()));
  AddNote(saved.note);
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::AskLinkQuestion() {
  Config* config = Config::Instance();
  phrase_ = ControlSecret(sheet_.page1.GetDlgItem(kPhrase));
  pfxPassword_ = ControlSecret(sheet_.page1.GetDlgItem(kPfxPassword));
  // Linking follows a non-zero HardArchor. Only key files ask about it: a standalone start keeps
  // link_ after OK, and any other start turns it off after OK.
  link_ = config->HardArchor != 0;
  if (!link_ || location_ != 0) return Next::Continue;
  if (sheet_.IsStandaloneStart(userId_)) {
    if (Ask(219, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return Next::Stop;
  } else {
    if (Ask(220, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return Next::Stop;
    link_ = false;
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::CheckPhrases() {
  SecureString repeat = ControlSecret(sheet_.page1.GetDlgItem(kPhraseRepeat));
  // An empty repeat matches an empty phrase; the strength test below then rejects it.
  if (!(repeat == phrase_)) return Fail(LoadResString(187));
  // phraseBytes_ holds the converted phrase, which both the strength test and GenerateKeysFromCard
  // use.
  if (PhraseBytesResult bytes = CodePhraseBytes(phrase_.view(), phraseBytes_); !bytes) return Fail(bytes.error);
  if (!PhraseIsStrong(phraseBytes_)) return Fail(LoadResString(186));
  if (Config::Instance()->keyCardSource == kCertificateMode) {
    SecureString pfxRepeat = ControlSecret(sheet_.page1.GetDlgItem(kPfxRepeat));
    if (!(pfxRepeat == pfxPassword_)) return Fail(LoadResString(250));
    SecureString pfxBytes;
    // The PFX password is converted with kPfxUnusableCharacter. Its bytes are only tested here and
    // not kept.
    if (PhraseBytesResult bytes = CodePhraseBytes(pfxPassword_.view(), pfxBytes, kPfxUnusableCharacter); !bytes) {
      return Fail(bytes.error);
    }
    if (!PhraseIsStrong(pfxBytes)) return Fail(LoadResString(249));
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::AskReplaceExistingKeys() {
  // Either file alone is enough to ask before replacing.
  if (!look_.HoldsFile("pubkeys.key") && !look_.HoldsFile("secret.key")) {
    return Next::Continue;
  }
  std::string question = LoadResString(188) + keyFolder_ + LoadResString(189);
  if (AskText(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
  // The old keys stay until the new ones exist; GenerateKeysFromCard replaces them.
  replacing_ = true;
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::GenerateKeyFiles() {
  int result = 0;
  std::string text;
  if (!GenerateKeysFromCard(&secret_, &public_, Config::Instance()->keyCardText, phraseBytes_, look_,
                            link_, keyBits_, replacing_, &result, &text)) {
    // The result code is passed on so that End formats the message with entry 204.
    return Fail(text, result);
  }
  AddNote(text);
  return Next::Continue;
}

void KeyGenerationRun::End() {
  if (!errorText_.empty()) {
    std::string text = errorText_;
    if (errorCode_ != 0) text = FormatText(LoadResString(204).c_str(), errorText_.c_str(), errorCode_);
    // A run stopped after the new pair was made on a token says what the token holds.
    if (std::string note = tokenKeys_.StoppedNote(); !note.empty()) text += "\n" + note;
    text += notes_;
    MessageBoxA(sheet_.m_hWnd, text, LoadResString(142), MB_ICONEXCLAMATION);
  }
  (void)CloseKey(&secret_);
  (void)CloseKey(&public_);
  // The secrets are cleared as soon as the message is shown, not only when the run object is
  // destroyed.
  phrase_.clear();
  phraseBytes_.clear();
  pfxPassword_.clear();
  notes_.clear();
  folderLock_ = FolderLock();
  wait_.reset();
}
