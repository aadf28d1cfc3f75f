// The one place that decides which Linux module stands behind a PKCS#11 module name
// such as "rtPKCS11.dll". The token engines and Keylib both load through it.
//
// For a bare name, in this order:
//   1. an override for that name: the environment variable TROVAX_MODULE_<NAME> (the
//      name in upper case, every character other than a letter or digit turned into
//      '_', e.g. TROVAX_MODULE_RTPKCS11_DLL), else the deployment file's entry (through
//      the hook below). An override is the only candidate: a wrong path fails instead of
//      quietly loading something else;
//   2. the Linux module's file name in the program's own folder;
//   3. the Linux module's file name alone, so that the system's library path finds it.
// A name holding a '/' is a path and is its own only candidate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Linux file name that stands for a module name: a known vendor module maps to the
// vendor's Linux module, any other "x.dll" to "libx.so", anything else to itself.
[[nodiscard]] std::string LinuxModuleName(std::string_view moduleName);

// "TROVAX_MODULE_" and the sanitised name.
[[nodiscard]] std::string ModuleOverrideVariable(std::string_view moduleName);

// The paths to try, in order.
[[nodiscard]] std::vector<std::string> ModuleCandidates(std::string_view moduleName);

// The deployment file's module entries: the path configured for a module name, or
// nothing. The resources layer installs it once it has read the deployment file.
using ModuleLocationHook = std::optional<std::string> (*)(std::string_view moduleName);

// Installs the hook (null removes it); returns the previous one.
ModuleLocationHook SetModuleLocationHook(ModuleLocationHook hook);

// The folder of the running executable, empty when it cannot be read.
[[nodiscard]] std::string ProgramFolder();
