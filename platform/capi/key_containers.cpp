#include "platform/capi/key_containers.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<std::string, std::shared_ptr<KeyContainer>>& Containers() {
  static std::map<std::string, std::shared_ptr<KeyContainer>> containers;
  return containers;
}

}  // namespace

std::shared_ptr<KeyContainer> FindKeyContainer(const std::string& name) {
  std::lock_guard lock(g_mutex);
  auto it = Containers().find(name);
  return it == Containers().end() ? nullptr : it->second;
}

std::shared_ptr<KeyContainer> CreateKeyContainer(const std::string& name) {
  std::lock_guard lock(g_mutex);
  auto [it, inserted] = Containers().try_emplace(name, nullptr);
  if (!inserted) return nullptr;
  it->second = std::make_shared<KeyContainer>();
  it->second->name = name;
  return it->second;
}

bool DeleteKeyContainer(const std::string& name) {
  std::shared_ptr<KeyContainer> gone;  // its keys go after the lock is left
  std::lock_guard lock(g_mutex);
  auto it = Containers().find(name);
  if (it == Containers().end()) return false;
  gone = std::move(it->second);
  Containers().erase(it);
  return true;
}

std::vector<std::string> CapiContainerNamesForTesting() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> names;
  for (const auto& [name, container] : Containers()) names.push_back(name);
  return names;
}
