#include "platform/resources/deployment_data.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/files/files.h"
#include "platform/resources/string_table.h"

namespace {

std::mutex g_mutex;
bool g_loaded = false;
std::map<unsigned, std::string> g_entries;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The text between the quotes of `quoted`, unescaped; none when malformed.
std::optional<std::string> Unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= quoted.size()) return std::nullopt;
    switch (quoted[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

DeploymentLoad LoadLocked() {
  g_entries.clear();
  for (const StringEntry& entry : ShippedDeploymentEntries()) {
    g_entries[entry.id] = std::string(entry.text);
  }
  g_loaded = true;
  std::string path = DeploymentFilePath();
  if (!PathExists(path)) return {};
  FileRead file = ReadWholeFile(path);
  if (!file.ok) return {false, "The deployment file cannot be read: " + file.error};
  std::map<unsigned, std::string> entries = g_entries;
  DeploymentLoad parsed = ParseDeploymentText(file.bytes, path, entries);
  if (parsed.ok) g_entries = std::move(entries);
  return parsed;
}

void EnsureLoadedLocked() {
  if (g_loaded) return;
  DeploymentLoad result = LoadLocked();
  if (!result.ok) std::fprintf(stderr, "trovax: %s (the shipped defaults stand)\n", result.error.c_str());
}

}  // namespace

std::string DeploymentFilePath() {
  const char* path = std::getenv("TROVAX_DEPLOYMENT");
  if (path && *path) return path;
  return "/etc/trovax/deployment.strings";
}

bool IsDeploymentId(unsigned id) {
  for (const StringEntry& entry : ShippedDeploymentEntries()) {
    if (entry.id == id) return true;
  }
  return false;
}

DeploymentLoad ParseDeploymentText(std::string_view text, std::string_view origin,
                                   std::map<unsigned, std::string>& entries) {
  size_t lineNo = 0;
  size_t pos = 0;
  auto fault = [&](const std::string& what) {
    return DeploymentLoad{false, std::string(origin) + ":" + std::to_string(lineNo) + ": " + what};
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    size_t digits = 0;
    while (digits < line.size() && digits < 6 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || digits == line.size() || (line[digits] != ' ' && line[digits] != '\t')) {
      return fault("expected an id, a blank and a text in double quotes");
    }
    unsigned id = unsigned(std::strtoul(std::string(line.substr(0, digits)).c_str(), nullptr, 10));
    if (!IsDeploymentId(id)) return fault("entry " + std::to_string(id) + " is not deployment data");
    std::optional<std::string> value = Unquote(Trim(line.substr(digits)));
    if (!value) return fault("the text of entry " + std::to_string(id) + " is not a well-formed quoted text");
    entries[id] = std::move(*value);
  }
  return {};
}

DeploymentLoad ReloadDeploymentData() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return LoadLocked();
}

std::optional<std::string> DeploymentEntry(unsigned id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  EnsureLoadedLocked();
  auto it = g_entries.find(id);
  if (it == g_entries.end()) return std::nullopt;
  return it->second;
}
