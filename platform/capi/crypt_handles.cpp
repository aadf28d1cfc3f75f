#include <mutex>
#include <set>

#include "platform/capi/crypt_provider.h"

namespace {

std::mutex g_mutex;

template <typename Object>
std::set<const Object*>& Register() {
  static std::set<const Object*> open;
  return open;
}

template <typename Object>
void Add(const Object* object) {
  std::lock_guard lock(g_mutex);
  Register<Object>().insert(object);
}

template <typename Object>
bool Remove(const Object* object) {
  std::lock_guard lock(g_mutex);
  return object && Register<Object>().erase(object) != 0;
}

template <typename Object>
bool Contains(const Object* object) {
  std::lock_guard lock(g_mutex);
  return object && Register<Object>().count(object) != 0;
}

}  // namespace

void RegisterProvider(HCRYPTPROV provider) { Add(provider); }
bool UnregisterProvider(HCRYPTPROV provider) { return Remove(provider); }
bool IsOpenProvider(HCRYPTPROV provider) { return Contains(provider); }
void RegisterKey(HCRYPTKEY key) { Add(key); }
bool UnregisterKey(HCRYPTKEY key) { return Remove(key); }
bool IsOpenKey(HCRYPTKEY key) { return Contains(key); }
void RegisterHash(HCRYPTHASH hash) { Add(hash); }
bool UnregisterHash(HCRYPTHASH hash) { return Remove(hash); }
bool IsOpenHash(HCRYPTHASH hash) { return Contains(hash); }
