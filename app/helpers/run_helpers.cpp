/*
 * Stateless helpers shared by the runs. They turn paths into bare names and look up built-in key
 * ids in a fixed table. They check a key file's first bytes, match a user id against a prefix list
 * loaded from the string table, and fill a Keylib certificate record.
 */
#include "app/helpers/run_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/resources/string_table.h"
#include "platform/ui/window.h"

std::string AnsiToUtf8(std::string_view text) { return std::string(text); }

std::string Utf8ToAnsi(std::string_view utf8) { return std::string(utf8); }

void GetControlText(CWnd* control, std::string& out) {
  out = control ? control->GetWindowText() : std::string();
}

// For example, "/keys/a.b.dat" gives "a.b", and ".profile" gives "" because its only dot is at the
// start.
std::string FileBaseName(std::string_view path) {
  // The name starts after the last separator; a separator at the very start counts too.
  size_t start = 0;
  const size_t backslash = path.rfind('\\');
  size_t separator = backslash;
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && (separator == std::string_view::npos || slash > separator))
    separator = slash;
  // A colon counts only after the last slash or backslash, so "C:alice.dat" gives "alice", while
  // in "C:/x/alice" the slash wins.
  const size_t colon = path.find(':', separator == std::string_view::npos ? 0 : separator);
  if (colon != std::string_view::npos && (separator == std::string_view::npos || colon > separator))
    separator = colon;
  if (separator != std::string_view::npos) start = separator + 1;
  std::string_view name = path.substr(start);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

namespace {

constexpr int kCountries = 5;
constexpr int kSlots = 4;

struct BuiltInKeys {
  int slot[kSlots];
  int rador;
};

// String-table ids of the network's public-key documents per country index
// (Russia, Russia TEST, Kazakhstan, Store, Store (Test)); 0 is no key.
constexpr BuiltInKeys kBuiltInKeys[kCountries] = {
    {{2, 10, 16, 0}, 7},
    {{11, 0, 0, 0}, 0},
    {{4, 0, 0, 0}, 0},
    {{2, 10, 16, 17}, 7},
    {{11, 0, 0, 18}, 0},
};

constexpr unsigned kApiPrefixes = 116;  // "api;kapi"
constexpr size_t kRadorHeadSize = 40;
constexpr size_t kRadorTypeOffset = 10;

}  // namespace

int BuiltInKeyId(bool rador, int country, int slot) {
  // The slot is checked even for a Rador card, so an out-of-range slot gives 0 there too, though
  // the slot plays no other part.
  if (country < 0 || country >= kCountries || slot < 0 || slot >= kSlots) return 0;
  return rador ? kBuiltInKeys[country].rador : kBuiltInKeys[country].slot[slot];
}

bool IsRadorKeyFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[kRadorHeadSize];
  size_t got = 0;
  // Reads until 40 bytes are in or until read reports end of file or an error; a file shorter than
  // 40 bytes is never of the Rador form.
  while (got < sizeof(head)) {
    ssize_t n = read(fd, head + got, sizeof(head) - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  return got == sizeof(head) && head[kRadorTypeOffset] == 'A';
}

bool HasApiPrefix(std::string_view userId) {
  std::string prefix;
  // Only the leading ASCII letters are kept: "KApi_7" gives "kapi", and an identifier starting
  // with a digit gives an empty prefix and false.
  for (char c : userId) {
    if (c >= 'A' && c <= 'Z') prefix += char(c + ('a' - 'A'));
    else if (c >= 'a' && c <= 'z') prefix += c;
    else break;
  }
  if (prefix.empty()) return false;
  const std::string list = LoadResString(kApiPrefixes);
  size_t start = 0;
  // Each ';'-separated entry is compared whole against the prefix, with the last entry running to
  // the end of the list. For example, "kapi" fails against "api" and then matches the entry after
  // the ';'.
  for (;;) {
    const size_t end = list.find(';', start);
    if (list.compare(start, end == std::string::npos ? std::string::npos : end - start,
                     prefix) == 0)
      return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

Keylib::cert MakeCert(const CertInfo& info) {
  Keylib::cert record;
  record.serial = info.serial;
  record.notBefore = info.notBefore;
  record.notAfter = info.notAfter;
  // Each subject string is converted in order; the loop runs over the record's subject size and
  // indexes info.subject by the same position.
  for (size_t i = 0; i < record.subject.size(); ++i)
    record.subject[i] = AnsiToUtf8(info.subject[i]);
  return record;
}
