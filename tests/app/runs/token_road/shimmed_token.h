// A SoftHSM2 token labelled "road" with the PIN "1234", reached through the test shim
// under engine 2's module name so that tests can make the token fail; every other
// module name points at nothing. The key library is started over it.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/modules/module_locator.h"
#include "signature/frame/library.h"
#include "tests/signature/token/fixture/softhsm.h"
#include "tests/signature/token/shim/shim_state.h"
#include "tests/support/temp_dir.h"

inline constexpr const char* kTokenPin = "1234";  // four digits no code-phrase rule accepts
inline constexpr const char* kSoPin = "9876-officer";

class ShimmedToken {
 public:
  // Empty when the token is up, else why not (SoftHSM2 missing, a failed step).
  std::string Start(const TempDir& dir) {
    if (std::string missing = SoftHsm::Missing(); !missing.empty()) return missing;
    missing_ = dir.file("missing.so");
    for (const char* name : {"jcPKCS11-2.dll", "etpkcs11.dll", "rtPKCS11.dll", "ktPKCS11ECP.dll",
                             "isbc_pkcs11_main.dll"}) {
      Point(name, missing_);
    }
    hsm_ = std::make_unique<SoftHsm>();
    if (!hsm_->InitToken("road", kSoPin, kTokenPin)) return "softhsm2-util --init-token failed";
    Point("etpkcs11.dll", TROVAX_SHIM_MODULE);
    handle_ = dlopen(TROVAX_SHIM_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return dlerror();
    auto state = reinterpret_cast<TrovaxShimStateFunction>(dlsym(handle_, "TrovaxShimState"));
    if (!state) return "the module is no shim";
    shim = state();
    *shim = ShimState();
    CryptoLibDone();
    if (CryptoLibInit() < 0) return "the key library did not start";
    return {};
  }
  // Shuts the token down and starts the key library again without it.
  void Stop() {
    CryptoLibDone();
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    if (!missing_.empty()) Point("etpkcs11.dll", missing_);
    hsm_.reset();
    (void)CryptoLibInit();
  }
  [[nodiscard]] bool InitToken(const char* label) { return hsm_->InitToken(label, kSoPin, kTokenPin); }
  // The folder of SoftHSM2's configuration and token files.
  std::string Folder() const { return hsm_ ? hsm_->dir().str() : std::string(); }

  ShimState* shim = nullptr;

 private:
  static void Point(const char* moduleName, const std::string& path) {
    setenv(ModuleOverrideVariable(moduleName).c_str(), path.c_str(), 1);
  }

  std::string missing_;
  std::unique_ptr<SoftHsm> hsm_;
  void* handle_ = nullptr;
};
