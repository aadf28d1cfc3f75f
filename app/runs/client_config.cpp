#include "app/runs/client_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/helpers/folder_lock.h"
#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"
#include "xml/xml_error.h"
#include "xml/xml_load.h"
#include "xml/xml_writer.h"

namespace {

constexpr unsigned kTextUnwritable = 370;
constexpr unsigned kTextUnreadable = 445;
constexpr unsigned kTextCannotWrite = 522;
constexpr unsigned kTextInvalidCharacter = 524;
constexpr unsigned kTextNotWellFormed = 525;
constexpr unsigned kTextUnclosedTag = 526;
constexpr unsigned kTextNotParsed = 527;

// The tree as the writer lays it out, every line feed written as CR LF.
bool WriteTree(const CXmlNode& root, std::string* out) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) return false;
  bool ok = std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", stream) != EOF &&
            XmlWriteStream(stream, &root, 0, 0) == 0;
  ok = std::fclose(stream) == 0 && ok;
  std::string text(buffer ? buffer : "", buffer ? size : 0);
  std::free(buffer);
  if (!ok) return false;
  out->clear();
  out->reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out->push_back('\r');
    out->push_back(c);
  }
  return true;
}

// Why the file did not parse, in the user's language: the XML library's code says what
// is wrong, and its message ends with the line feeds read before it, as "Line(<n>)"; a
// user counts lines from 1.
std::string NotParsed(const std::string& path, int code, const char* message) {
  const char* line = std::strstr(message, "Line(");
  const int number = (line ? std::atoi(line + 5) : 0) + 1;
  const unsigned id = code == kXmlInvalidCharacter ? kTextInvalidCharacter
                      : code == kXmlNotWellFormed  ? kTextNotWellFormed
                      : code == kXmlUnclosedTag    ? kTextUnclosedTag
                                                   : kTextNotParsed;
  return FormatText(LoadResString(id).c_str(), path.c_str(), number);
}

}  // namespace

FileResult UpdateClientConfig(const std::string& path, const ClientConfigValues& values) {
  auto unreadable = [&](const std::string& reason) {
    return FileResult::Failure(FormatText(LoadResString(kTextUnreadable).c_str(), reason.c_str()));
  };
  auto unwritable = [&](const std::string& reason) {
    return FileResult::Failure(FormatText(LoadResString(kTextUnwritable).c_str(), reason.c_str()));
  };
  // The sibling program is simply not set up here: nothing to lock, read or write, and
  // nothing to report. A file that appears after this look is left for the next run.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return FileResult::Success();
  // One writer at a time: every run of ours changes the file under the lock of the
  // folder that holds it (the one its link names, when it is a link), so a temporary
  // file an interrupted write left there is nobody's and goes.
  std::string target;
  if (FileResult resolved = ResolveWriteTarget(path, target); !resolved) return unwritable(resolved.error);
  const FolderLock lock = LockForWrite(path);
  if (!lock.Held()) return unwritable(lock.Error());
  // Only a missing file means the sibling program is not set up here; a file that is
  // there but cannot be read or parsed is a failure, and stays as it is.
  FileRead file = ReadWholeFile(path);
  if (!file.ok) return file.errorNumber == ENOENT ? FileResult::Success() : unreadable(file.error);
  CXmlNode root;
  char message[kXmlErrorTextSize] = {};
  // A file read whole is at most kMaxWholeFileSize bytes, which an int counts.
  const int parsed = XmlParseBuffer(reinterpret_cast<const unsigned char*>(file.bytes.data()),
                                    static_cast<int>(file.bytes.size()), "utf-8", &root, 0, message);
  if (parsed != 0) return unreadable(NotParsed(path, parsed, message));
  CXmlNode& settings = root.Find("configuration/appSettings");
  settings.Find("add[key=SD]").SetAttribute("value", values.sd.c_str());
  settings.Find("add[key=AP]").SetAttribute("value", values.ap.c_str());
  settings.Find("add[key=OP]").SetAttribute("value", values.op.c_str());
  const char* store = values.storePath.c_str();
  const char* secretKey = values.secretKeyPath.c_str();
  settings.Find("add[key=ServerPubKeysPath]/@value").SetTextF("%s", store);
  settings.Find("add[key=UserPubKeyPath]/@value").SetTextF("%s", store);
  settings.Find("add[key=UserSecKeyPath]/@value").SetTextF("%s", secretKey);
  settings.Find("add[key=User secret key path]/@value").SetTextF("%s", secretKey);
  char serial[32];
  std::snprintf(serial, sizeof serial, "%lu", values.networkSerial);
  settings.Find("add[key=ServerPubKeySN]").SetAttribute("value", serial);
  settings.Find("add[key=Server public key SN]").SetAttribute("value", serial);
  std::string text;
  FileResult written = WriteTree(root, &text)
                           ? WriteFileAtomically(path, text)
                           : FileResult::Failure(FormatText(LoadResString(kTextCannotWrite).c_str(), path.c_str()));
  return written ? written : unwritable(written.error);
}
