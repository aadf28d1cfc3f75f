// The processors of the machine, one record per physical package, with the two texts
// that Windows reports for each processor (Win32_Processor "Description" and
// "ProcessorId").
//
// Sources, part of the anchored-file format like the disk sources (changing them
// orphans anchored keys):
//   packages      the "physical id" values of /proc/cpuinfo (under the root folder),
//                 ascending; without any "physical id" line all processors form one
//                 package. Each package is read on its lowest-numbered processor.
//   Description   CPUID leaf 0 (vendor) and leaf 1 EAX, formed as Windows forms it:
//                 "Intel64" for GenuineIntel and "AMD64" for every other vendor, then
//                 " Family %u Model %u Stepping %u" with the displayed family (base +
//                 extended when the base is 15) and model (extended model in the high
//                 nibble when the base family is 6 or 15).
//   ProcessorId   CPUID leaf 1 EDX and EAX as "%08X%08X".
// CPUID rather than the cpuinfo "flags" line: the kernel hides and adds flags by
// version and boot options, the instruction does not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine_sources.h"
#include "platform/machine/sysfs_text.h"

struct ProcessorRecord {
  std::string description;
  std::string processorId;
};

// For every physical package of a /proc/cpuinfo text, in ascending package order, the
// lowest processor number that belongs to it.
std::vector<int> PackageProcessors(std::string_view cpuinfo);

// "Intel64 Family 6 Model 158 Stepping 10" from the vendor text and the leaf 1 EAX.
std::string ProcessorDescription(std::string_view vendor, uint32_t signature);

// "BFEBFBFF000906EA" from leaf 1 EDX and EAX.
std::string ProcessorIdText(uint32_t features, uint32_t signature);

// One record per package; a package whose CPUID cannot be read is left out. A
// /proc/cpuinfo that exists but cannot be read is noted in `failures` when given.
std::vector<ProcessorRecord> ReadProcessors(const MachineSources& sources,
                                            ProbeFailures* failures = nullptr);
