// The sibling payment program's configuration file ("Quentrix.exe.config" in the current
// folder): after a run it started, the new key's whereabouts and the dealer codes go into
// the entries the file already has. Nothing is added or removed.
#pragma once

#include <string>

#include "platform/files/files.h"

struct ClientConfigValues {
  std::string sd, ap, op;
  // The key folder's "pubkeys.key" and "secret.key", as they are spelled there.
  std::string storePath, secretKeyPath;
  unsigned long networkSerial = 0;
};

inline constexpr const char* kClientConfigFile = "Quentrix.exe.config";

// Loads the file, changes the entries it has and writes it back (CR LF line ends, through
// a temporary file and a rename). A missing file counts as success: the sibling program
// may simply not be configured here. A file that cannot be read or parsed is left alone
// and is a failure, as is a failed write, which leaves the old file whole; the error is
// the message for the user.
[[nodiscard]] FileResult UpdateClientConfig(const std::string& path, const ClientConfigValues& values);
