// Turning an anchored file back into a plain one, only when what it deciphers to is
// certainly the text that was anchored on this computer.
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "binding/anchor_cipher.h"
#include "binding/key_hard_anchor.h"

namespace {

const char* Shown(const char* path) { return path ? path : ""; }

// The cipher-text line of an anchored file: behind the first line feed, up to the next
// line feed (a carriage return before it left out) or the end.
std::string_view CipherLine(const SecureBytes& file) {
  std::string_view all = file.view();
  size_t first = all.find('\n');
  if (first == std::string_view::npos) return {};
  std::string_view line = all.substr(first + 1);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A key document ("NM", "NS" and their kin: ten digits of length, then two capitals) or
// a PEM text.
bool IsKeyText(std::string_view text) {
  if (text.rfind("-----BEGIN ", 0) == 0) return true;
  if (text.size() < 12) return false;
  for (size_t i = 0; i < 10; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return std::isupper(static_cast<unsigned char>(text[10])) &&
         std::isupper(static_cast<unsigned char>(text[11]));
}

bool SameDigits(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int KeyHardAnchor::UnanchorFile(const char* path) {
  std::optional<SecureBytes> file = RawGetFile(path);
  if (!file) return -1;
  if (!HasAnchorHeader(file->data(), file->size())) return 0;

  const std::string_view hex = CipherLine(*file);
  if (hex.empty() || hex.size() > static_cast<size_t>(INT_MAX / 2)) {
    FormatError("UnanchorFile: file \"%s\" holds no anchored text.", Shown(path));
    return -1;
  }
  std::string why;
  SecureBytes text(hex.size() / 2 + 1);
  int n = AnchorDecrypt(hex.data(), static_cast<int>(hex.size()), reinterpret_cast<char*>(text.data()), &why);
  if (n < 0) {
    FormatError("UnanchorFile: the machine identity cannot be formed: %s.", why.c_str());
    return -1;
  }
  // The anchored form of the text is unique (the IV is fixed and the padding repeats
  // the text), so anchoring the deciphered text again must give the file's own cipher
  // text. Another computer's file, or a damaged one, deciphers to bytes that do not.
  std::string digits(static_cast<size_t>(2 * AnchoredPlainLength(n) + 1), '\0');
  int m = AnchorEncrypt(reinterpret_cast<const char*>(text.data()), n, digits.data(), &why);
  if (m < 0) {
    FormatError("UnanchorFile: the machine identity cannot be formed: %s.", why.c_str());
    return -1;
  }
  const std::string_view plain(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(n));
  if (!SameDigits(std::string_view(digits.data(), static_cast<size_t>(m)), hex) || !IsKeyText(plain)) {
    FormatError("UnanchorFile: file \"%s\" does not decipher to a key file on this computer.", Shown(path));
    return -1;
  }
  int written = RawSetFile(path, plain.data(), n);
  return written == 0 ? 1 : written;
}
