/*
 * Rewrites the appSettings values of a client's XML configuration: three plain values, four
 * key-file paths under the key folder and the network serial under two key spellings. The tree is
 * loaded, edited in place, laid out into memory by WriteTree, then written over the file
 * atomically.
 */
#include "app/client_config.h"

#include <cstdio>
#include <cstdlib>

#include "xml/xml_error.h"
#include "xml/xml_load.h"
#include "xml/xml_writer.h"

namespace {

// The tree as the writer lays it out, every line feed written as CR LF.
bool WriteTree(const CXmlNode& root, std::string* out) {
  char* buffer = nullptr;
  size_t size = 0;
  // The stream grows its own buffer, and buffer and size hold the text only after fclose, so the
  // close comes before the copy and its result joins ok.
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) return false;
  bool ok = std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", stream) != EOF &&
            XmlWriteStream(stream, &root, 0, 0) == 0;
  ok = std::fclose(stream) == 0 && ok;
  std::string text(buffer ? buffer : "", buffer ? size : 0);
  std::free(buffer);
  if (!ok) return false;
  out->clear();
  // Room for one added byte per sixteen; "a\nb" becomes "a\r\nb".
  out->reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out->push_back('\r');
    out->push_back(c);
  }
  return true;
}

}  // namespace

FileResult UpdateClientConfig(const std::string& path, const ClientConfigValues& values) {
  CXmlNode root;
  char message[kXmlErrorTextSize];
  if (XmlLoadFile(path.c_str(), "utf-8", &root, 0, message) != 0) return FileResult::Success();
  CXmlNode& settings = root.Find("configuration/appSettings");
  settings.Find("add[key=SD]").SetAttribute("value", values.sd.c_str());
  settings.Find("add[key=AP]").SetAttribute("value", values.ap.c_str());
  settings.Find("add[key=OP]").SetAttribute("value", values.op.c_str());
  const char* folder = values.keyFolder.c_str();
  // Folder and fixed file name are joined by '/', so /home/u/k gives /home/u/k/pubkeys.key.
  settings.Find("add[key=ServerPubKeysPath]/@value").SetTextF("%s/pubkeys.key", folder);
  settings.Find("add[key=UserPubKeyPath]/@value").SetTextF("%s/pubkeys.key", folder);
  settings.Find("add[key=UserSecKeyPath]/@value").SetTextF("%s/secret.key", folder);
  settings.Find("add[key=User secret key path]/@value").SetTextF("%s/secret.key", folder);
  char serial[32];
  std::snprintf(serial, sizeof serial, "%lu", values.networkSerial);
  settings.Find("add[key=ServerPubKeySN]").SetAttribute("value", serial);
  settings.Find("add[key=Server public key SN]").SetAttribute("value", serial);
  std::string text;
  if (!WriteTree(root, &text)) return FileResult::Failure("Cannot write " + path);
  return WriteFileAtomically(path, text);
}
