// The machine identity: the text whose SHA-1 digest is the key of anchored files. It
// is three parts joined with nothing between them: the fixed disks (five texts each),
// the processors (description and processor identifier each) and the system volume's
// serial number in decimal. The Linux sources of each part are listed in
// platform/machine (disk_probe.h, cpu_probe.h, volume_probe.h); they are part of the
// file format.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/cpu_probe.h"
#include "platform/machine/identify_block.h"
#include "platform/machine/machine_sources.h"
#include "platform/machine/network_probe.h"
#include "platform/machine/sysfs_text.h"

inline constexpr int kMachineIdentitySize = 1024;  // the cipher's buffer, NUL included

// Overwrites the text's characters with zeros, then empties it.
void SecureClearString(std::string& text);

// Words first..last as text: each word gives its high byte, then its low byte; spaces
// are dropped wherever they stand, a NUL ends the text, and trailing white space is
// cut without ever removing the first character.
std::string IdentifyWordsToText(const IdentifyBlock& words, int first, int last);

// Appends one drive's texts: model, serial number, firmware revision, buffer size in
// bytes ("%u") and "Removable", "Fixed" or "Unknown".
void AppendDriveIdentity(const IdentifyBlock& words, std::string& scratch);

// Appends each adapter's address as "%02X-%02X-%02X-%02X-%02X-%02X", the texts in
// ascending order, and returns the first non-zero number that bytes 2 to 5 of an
// address make (big-endian), in that order; 0 when there is none. The identity never
// holds these addresses; nothing in the program calls this.
uint32_t ListMacAddresses(const std::vector<AdapterAddress>& adapters, std::string& scratch);

// Where the three parts come from; an empty function gives an empty part. Each notes
// in the failures the sources it found but could not read.
struct IdentitySources {
  std::function<std::vector<IdentifyBlock>(ProbeFailures&)> disks;
  std::function<std::vector<ProcessorRecord>(ProbeFailures&)> processors;
  std::function<std::optional<uint32_t>(ProbeFailures&)> volumeSerial;
};

// The three parts read by the Linux probes from the given machine.
IdentitySources LinuxIdentitySources(const MachineSources& machine);

class MachineIdentity {
 public:
  explicit MachineIdentity(IdentitySources sources) : sources_(std::move(sources)) {}

  // Fills out with the identity and returns its length (0 when every part is empty);
  // -1 when out is null, size is 0 or less, the text does not fit, or a source could
  // not be read, in which case all of out is zeros and `failure` (when given) says
  // why. An identity missing a part that failed to read would be another computer's.
  [[nodiscard]] int Collect(char* out, int size, std::string* failure = nullptr);

 private:
  IdentitySources sources_;
  // Read at the first identity that yields processors and kept from then on, so the
  // processor part stays the same for the life of the process.
  std::vector<ProcessorRecord> processorList_;
  std::mutex mutex_;
};

// The identity of this computer (one process-wide MachineIdentity over the Linux
// probes of "/").
[[nodiscard]] int CollectMachineIdentity(char* out, int size, std::string* failure = nullptr);
