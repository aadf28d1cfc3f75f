#include "binding/machine_identity.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/machine/disk_probe.h"
#include "platform/machine/volume_probe.h"

void SecureClearString(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

std::string IdentifyWordsToText(const IdentifyBlock& words, int first, int last) {
  std::string text;
  if (first < 0) first = 0;
  if (last >= kIdentifyWords) last = kIdentifyWords - 1;
  bool ended = false;
  for (int w = first; w <= last && !ended; ++w) {
    const char pair[2] = {static_cast<char>(words[w] >> 8), static_cast<char>(words[w] & 0xFF)};
    for (char c : pair) {
      if (c == '\0') {
        ended = true;
        break;
      }
      if (c != ' ') text.push_back(c);
    }
  }
  while (text.size() > 1) {
    char c = text.back();
    if (c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != ' ') break;
    text.pop_back();
  }
  return text;
}

void AppendDriveIdentity(const IdentifyBlock& words, std::string& scratch) {
  scratch += IdentifyWordsToText(words, kIdentifyModelFirst, kIdentifyModelLast);
  scratch += IdentifyWordsToText(words, kIdentifySerialFirst, kIdentifySerialLast);
  scratch += IdentifyWordsToText(words, kIdentifyFirmwareFirst, kIdentifyFirmwareLast);
  char size[16];
  std::snprintf(size, sizeof(size), "%u", static_cast<unsigned>(words[kIdentifyBufferSize]) * 512u);
  scratch += size;
  uint16_t config = words[kIdentifyGeneralConfig];
  scratch += (config & 0x80) ? "Removable" : (config & 0x40) ? "Fixed" : "Unknown";
}

uint32_t ListMacAddresses(const std::vector<AdapterAddress>& adapters, std::string& scratch) {
  std::vector<std::pair<std::string, uint32_t>> listed;
  for (const auto& a : adapters) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    uint32_t number = (uint32_t{a[2]} << 24) | (uint32_t{a[3]} << 16) | (uint32_t{a[4]} << 8) | a[5];
    listed.emplace_back(text, number);
  }
  std::sort(listed.begin(), listed.end());
  uint32_t first = 0;
  for (const auto& [text, number] : listed) {
    scratch += text;
    if (first == 0) first = number;
  }
  return first;
}

IdentitySources LinuxIdentitySources(const MachineSources& machine) {
  IdentitySources sources;
  sources.disks = [machine](ProbeFailures& f) { return ReadFixedDiskIdentities(machine, &f); };
  sources.processors = [machine](ProbeFailures& f) { return ReadProcessors(machine, &f); };
  sources.volumeSerial = [machine](ProbeFailures& f) {
    return ReadSystemVolumeSerial(machine, &f);
  };
  return sources;
}

namespace {

// Appends one part at b; false (and nothing appended) when the part and the NUL do not
// fit the remaining room.
bool AppendPart(char* out, int size, int& b, const std::string& part) {
  if (static_cast<long long>(b) + static_cast<long long>(part.size()) + 1 > size) return false;
  std::memcpy(out + b, part.data(), part.size());
  b += static_cast<int>(part.size());
  out[b] = '\0';
  return true;
}

}  // namespace

int MachineIdentity::Collect(char* out, int size, std::string* failure) {
  if (failure) failure->clear();
  if (out == nullptr || size <= 0) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(out, 0, static_cast<size_t>(size));
  int b = 0;
  std::string scratch;
  scratch.reserve(kMachineIdentitySize);
  ProbeFailures failures;
  auto fail = [&](const char* why) {
    SecureClearString(scratch);
    OPENSSL_cleanse(out, static_cast<size_t>(size));
    if (failure) *failure = failures.empty() ? std::string(why) : failures.Text();
    return -1;
  };
  const char* kTooLong = "the machine identity is too long";

  if (sources_.disks) {
    std::vector<IdentifyBlock> disks = sources_.disks(failures);
    for (const auto& disk : disks) AppendDriveIdentity(disk, scratch);
    if (!disks.empty()) OPENSSL_cleanse(disks.data(), disks.size() * sizeof(IdentifyBlock));
  }
  if (!failures.empty() || !AppendPart(out, size, b, scratch)) return fail(kTooLong);
  SecureClearString(scratch);

  if (sources_.processors) {
    if (processorList_.empty()) {
      std::vector<ProcessorRecord> read = sources_.processors(failures);
      if (!failures.empty()) return fail(kTooLong);
      processorList_ = std::move(read);
    }
    for (const auto& record : processorList_) {
      scratch += record.description;
      scratch += record.processorId;
    }
  }
  if (!AppendPart(out, size, b, scratch)) return fail(kTooLong);
  SecureClearString(scratch);

  if (sources_.volumeSerial) {
    if (auto serial = sources_.volumeSerial(failures)) {
      char text[16];
      std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(*serial));
      scratch = text;
    }
  }
  if (!failures.empty() || !AppendPart(out, size, b, scratch)) return fail(kTooLong);
  SecureClearString(scratch);
  return static_cast<int>(std::strlen(out));
}

int CollectMachineIdentity(char* out, int size, std::string* failure) {
  static MachineIdentity machine(LinuxIdentitySources(LinuxMachineSources()));
  return machine.Collect(out, size, failure);
}
