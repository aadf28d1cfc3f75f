#include "platform/machine/cpu_probe.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/machine/sysfs_text.h"

namespace {

std::optional<int> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::vector<int> PackageProcessors(std::string_view cpuinfo) {
  std::map<int, int> firstOfPackage;  // package id -> lowest processor number
  std::optional<int> processor;
  int package = 0;
  auto flush = [&]() {
    if (!processor) return;
    auto [it, added] = firstOfPackage.emplace(package, *processor);
    if (!added && *processor < it->second) it->second = *processor;
    processor.reset();
    package = 0;
  };
  size_t at = 0;
  while (at <= cpuinfo.size()) {
    size_t end = cpuinfo.find('\n', at);
    if (end == std::string_view::npos) end = cpuinfo.size();
    std::string_view line = cpuinfo.substr(at, end - at);
    at = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = TrimAttribute(line.substr(0, colon));
    std::string value = TrimAttribute(line.substr(colon + 1));
    if (key == "processor") {
      flush();
      processor = ParseNumber(value);
    } else if (key == "physical id") {
      package = ParseNumber(value).value_or(0);
    }
  }
  flush();
  std::vector<int> processors;
  for (const auto& [id, cpu] : firstOfPackage) processors.push_back(cpu);
  return processors;
}

std::string ProcessorDescription(std::string_view vendor, uint32_t signature) {
  unsigned stepping = signature & 0xF;
  unsigned baseModel = (signature >> 4) & 0xF;
  unsigned baseFamily = (signature >> 8) & 0xF;
  unsigned extModel = (signature >> 16) & 0xF;
  unsigned extFamily = (signature >> 20) & 0xFF;
  unsigned family = baseFamily == 0xF ? baseFamily + extFamily : baseFamily;
  unsigned model = (baseFamily == 0x6 || baseFamily == 0xF) ? (extModel << 4) + baseModel : baseModel;
  const char* architecture = vendor == "GenuineIntel" ? "Intel64" : "AMD64";
  char text[96];
  std::snprintf(text, sizeof(text), "%s Family %u Model %u Stepping %u", architecture, family,
                model, stepping);
  return text;
}

std::string ProcessorIdText(uint32_t features, uint32_t signature) {
  char text[17];
  std::snprintf(text, sizeof(text), "%08X%08X", features, signature);
  return text;
}

std::vector<ProcessorRecord> ReadProcessors(const MachineSources& sources,
                                            ProbeFailures* failures) {
  std::vector<ProcessorRecord> records;
  if (!sources.cpuid) return records;
  auto cpuinfo =
      ReadAttributeFile(std::filesystem::path(sources.root) / "proc/cpuinfo", 1 << 22, failures);
  if (!cpuinfo) return records;
  for (int cpu : PackageProcessors(*cpuinfo)) {
    auto leaf0 = sources.cpuid(cpu, 0);
    auto leaf1 = sources.cpuid(cpu, 1);
    if (!leaf0 || !leaf1) continue;
    char vendor[13] = {};
    std::memcpy(vendor, &leaf0->ebx, 4);
    std::memcpy(vendor + 4, &leaf0->edx, 4);
    std::memcpy(vendor + 8, &leaf0->ecx, 4);
    records.push_back({ProcessorDescription(vendor, leaf1->eax),
                       ProcessorIdText(leaf1->edx, leaf1->eax)});
  }
  return records;
}
