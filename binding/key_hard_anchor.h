// Binding key files to the computer they were made on. One object per operation,
// constructed with the user's choice to bind; the last failure's text stays in it.
//
// Files are written through the atomic writer (base/atomic_file.h), made 0600, so a
// failed write leaves the old file as it was. An anchored file is read back and
// deciphered under a freshly formed identity before it replaces the old one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_result.h"
#include "base/secure_buffer.h"
#include "binding/anchored_file.h"
#include "signature/frame/library.h"

class KeyHardAnchor {
 public:
  explicit KeyHardAnchor(bool enabled);
  virtual ~KeyHardAnchor();
  KeyHardAnchor(const KeyHardAnchor&) = delete;
  KeyHardAnchor& operator=(const KeyHardAnchor&) = delete;

  // Rewrites a plain file as an anchored file in place. 0 when done, when binding is
  // off and when the file is already anchored (the file untouched in both); -1 when
  // the file cannot be read, the anchored text cannot be formed (a source of the
  // machine identity that cannot be read included) or the anchored file would not
  // read back (file untouched); -1 or -2 from RawSetFile when writing fails.
  [[nodiscard]] int AnchorFile(const char* path);

  // Turns an anchored file back into its plain text, through the atomic writer: 1 when
  // done; 0 for a plain file (untouched); -1 (file untouched, reason in lastError) when
  // it cannot be read, the machine identity cannot be formed, or the deciphered
  // content does not check out (the padding must repeat the text and its terminator
  // exactly, and the text must be a key document or PEM text); -1 or -2 from
  // RawSetFile when the rewrite fails. It does not look at `enabled`.
  [[nodiscard]] int UnanchorFile(const char* path);

  // Writes the secret key of the open handle as its "NM" key document protected by
  // the code phrase. Binding off: the plain document and CR LF, as the key library
  // stores it (its result). Binding on: the anchored document; the document's length
  // on success, the library's result when the export fails (0 or below, nothing
  // written), ERR_FILE_CREATE or ERR_FILE_WRITE when the file cannot be created or
  // written (the old file stays), -1 when the anchored text cannot be formed or would
  // not read back (the old file stays).
  [[nodiscard]] int WriteSecretKeyFile(const char* path, const char* phrase, KeyHandle* secret);

  // Opens "secret.key", anchored or plain whatever the flag, with the code phrase into
  // `out`: the key library's result, or ERR_FILE_OPEN when the file yields no text.
  // Notes in wasAnchored whether the file carried the anchor header.
  [[nodiscard]] int OpenSecretKeyFile(int engine, const char* path, const char* phrase,
                                      KeyHandle* out);

  // The file's text, decrypted when anchored; nullopt (with the reason in lastError)
  // when the file cannot be read or is empty.
  [[nodiscard]] std::optional<AnchoredFileText> ReadAnchoredFile(const char* path);

  // The whole file; nullopt with a message when it cannot be opened, is empty or reads
  // short.
  [[nodiscard]] std::optional<SecureBytes> RawGetFile(const char* path);

  // Replaces the file with the bytes (0600): 0; -1 when it cannot be created; -2 when
  // the bytes cannot all be written, synced or put in place. The old file stays on
  // failure, save when only the folder's sync failed after the new file was in place.
  [[nodiscard]] int RawSetFile(const char* path, const void* data, int length);

  // printf-style into lastError; a message that formats to nothing leaves it as it was.
  void FormatError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const std::string& LastErrorText() const { return lastError; }
  int WasAnchored() const { return wasAnchored; }
  bool Enabled() const { return enabled; }

 protected:
  // Results of WriteAnchoredText beside RawSetFile's.
  static constexpr int kNotFormed = -3;    // no anchored text: no machine identity
  static constexpr int kNotReadBack = -4;  // the written file did not read back

  // RawSetFile with a check of the complete temporary file before it is put in place;
  // a failed check gives kNotReadBack with its reason in lastError.
  [[nodiscard]] int RawSetFile(const char* path, const void* data, int length,
                               const std::function<FileResult(const std::string&)>& verify);
  // Anchors `length` bytes of text into the file. Before it replaces the old one, the
  // file is read back and deciphered under an identity formed afresh, and the text
  // must be the same and, when `opens` is given, open (`opens` gives the reason when
  // it does not).
  [[nodiscard]] int WriteAnchoredText(
      const char* path, const char* text, size_t length,
      const std::function<std::string(std::string_view text)>& opens = {});

  bool enabled;
  int32_t wasAnchored = 0;
  std::string lastError;
};
