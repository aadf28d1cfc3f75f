#include "certificates/keylib.h"
#include "certificates/keylib_files.h"
#include "certificates/keylib_messages.h"

namespace Keylib {

std::string KeyFileBase(std::string_view folder) {
  const size_t separator = folder.find_last_of("/\\");
  if (separator == std::string_view::npos) return {};
  return std::string(folder.substr(separator));
}

std::string KeylibFilePath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

bool OpenKeylibFile(AtomicFileWriter& file, std::string_view folder, std::string_view name,
                    mode_t mode, std::string& error) {
  const std::string path = KeylibFilePath(folder, name);
  WriteOptions options;
  options.mode = mode;
  if (file.Open(path, std::move(options))) return true;
  error += Messages::kOpenFile;
  error += path;
  error += '\n';
  return false;
}

std::string getCertificatePfxName(std::string folder) {
  return KeyFileBase(folder) + "_" + "certificate.pfx";
}

std::string getPrivateKeyName(std::string folder) {
  return KeyFileBase(folder) + "_" + "private_key.pem";
}

std::string getPublicKeyName(std::string folder) {
  return KeyFileBase(folder) + "_" + "certificate.pem";
}

}  // namespace Keylib
