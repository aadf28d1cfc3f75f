// Binding key files to the computer they were made on. One object per operation,
// constructed with the user's choice to bind; the last failure's text stays in it.
//
// Files are written to a temporary file in the same folder, made 0600, synced and
// renamed over the old one, so a failed write leaves the old file as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "binding/anchored_file.h"
#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

class KeyHardAnchor {
 public:
  explicit KeyHardAnchor(bool enabled);
  virtual ~KeyHardAnchor();
  KeyHardAnchor(const KeyHardAnchor&) = delete;
  KeyHardAnchor& operator=(const KeyHardAnchor&) = delete;

  // Rewrites a plain file as an anchored file in place. 0 when done, when binding is
  // off and when the file is already anchored (the file untouched in both); -1 when
  // the file cannot be read or the anchored text cannot be formed (file untouched);
  // -1 or -2 from RawSetFile when writing fails (file untouched).
  [[nodiscard]] int AnchorFile(const char* path);

  // Writes the secret key of the open handle as its "NM" key document protected by
  // the code phrase. Binding off: the plain document and CR LF, as the key library
  // stores it (its result). Binding on: the anchored document; the document's length
  // on success, the library's result when the export fails (0 or below, nothing
  // written), ERR_FILE_CREATE or ERR_FILE_WRITE when the file cannot be created or
  // written (the old file stays), -1 when the anchored text cannot be formed.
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

  // Replaces the file with the bytes: 0; -1 when it cannot be created (or put in
  // place); -2 when the bytes cannot all be written. The old file stays on failure.
  [[nodiscard]] int RawSetFile(const char* path, const void* data, int length);

  // printf-style into lastError; a message that formats to nothing leaves it as it was.
  void FormatError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const std::string& LastErrorText() const { return lastError; }
  int WasAnchored() const { return wasAnchored; }
  bool Enabled() const { return enabled; }

 protected:
  bool enabled;
  int32_t wasAnchored = 0;
  std::string lastError;
};
