// The deployment data: key-server addresses and the network's built-in public keys. The
// shipped defaults stand until a deployment file replaces entries: the file named by
// TROVAX_DEPLOYMENT, else /etc/trovax/deployment.strings. Its form is that of the
// string tables, one entry a line: id "text", with \n \r \t \\ \" escapes and # comments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

[[nodiscard]] std::string DeploymentFilePath();

struct DeploymentLoad {
  bool ok = true;
  std::string error;  // names the file and line
};

// Parses deployment text into `entries` (replacing what is there under the same ids).
// Only the ids of the shipped deployment data may appear.
[[nodiscard]] DeploymentLoad ParseDeploymentText(std::string_view text, std::string_view origin,
                                                 std::map<unsigned, std::string>& entries);

// Reads the shipped defaults and then the deployment file, if there is one. A file that
// cannot be read or holds an error leaves the shipped defaults in place (the reason is
// returned and written to the standard error once). Called at the first lookup; tests
// call it again after pointing TROVAX_DEPLOYMENT elsewhere.
DeploymentLoad ReloadDeploymentData();

// The entry when `id` is deployment data.
[[nodiscard]] std::optional<std::string> DeploymentEntry(unsigned id);
[[nodiscard]] bool IsDeploymentId(unsigned id);
