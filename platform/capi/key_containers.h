// The named key containers of the process, kept in memory: created, opened and
// deleted by CryptAcquireContextA.
#pragma once

#include <memory>
#include <string>

#include "platform/capi/crypt_provider.h"

// The container of that name, or null when there is none.
std::shared_ptr<KeyContainer> FindKeyContainer(const std::string& name);
// A new empty container; null when one of that name exists.
std::shared_ptr<KeyContainer> CreateKeyContainer(const std::string& name);
// False when there was no container of that name. Contexts still open on it keep its
// keys until they are released.
bool DeleteKeyContainer(const std::string& name);
