// Where the machine probes read from. The real machine reads sysfs and procfs under
// "/", runs CPUID and asks statfs; tests point the root at a fake tree and inject the
// two functions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// CPUID of one leaf (sub-leaf 0), run on the given logical processor; nullopt when
// the instruction is not available.
using CpuidFunction = std::function<std::optional<CpuidRegisters>(int cpu, uint32_t leaf)>;

// The file-system identifier (statfs f_fsid, two 32-bit halves) of the file system
// that holds the path; nullopt when statfs fails.
using FileSystemIdFunction =
    std::function<std::optional<std::array<uint32_t, 2>>(const std::string& path)>;

struct MachineSources {
  std::string root = "/";  // sysfs and procfs are read below this folder
  CpuidFunction cpuid;
  FileSystemIdFunction fileSystemId;
};

// The running machine: root "/", the CPUID instruction pinned to the asked processor,
// statfs.
MachineSources LinuxMachineSources();

// The two real functions on their own.
std::optional<CpuidRegisters> RunCpuidOn(int cpu, uint32_t leaf);
std::optional<std::array<uint32_t, 2>> StatfsFileSystemId(const std::string& path);
