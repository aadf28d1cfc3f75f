#include "platform/machine/disk_probe.h"

#include <algorithm>
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/machine/sysfs_text.h"

namespace fs = std::filesystem;

namespace {

enum class DiskKind { Unknown, Nvme, Virtio, Scsi };

DiskKind KindOf(std::string_view name) {
  if (name.starts_with("nvme")) return DiskKind::Nvme;
  if (name.starts_with("vd")) return DiskKind::Virtio;
  if (name.starts_with("sd")) return DiskKind::Scsi;
  return DiskKind::Unknown;
}

bool AttachedThroughUsb(const fs::path& devicePath) {
  for (const auto& part : devicePath) {
    if (part.string().starts_with("usb")) return true;
  }
  return false;
}

// "ata3" of a libata device path; nullopt for disks on other hosts.
std::optional<int> AtaPortOf(const fs::path& devicePath) {
  std::optional<int> port;
  for (const auto& part : devicePath) {
    std::string s = part.string();
    // At most 9 digits, so the number fits an int and stoi cannot throw.
    if (s.size() > 3 && s.size() <= 12 && s.starts_with("ata") &&
        std::all_of(s.begin() + 3, s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      port = std::stoi(s.substr(3));
    }
  }
  return port;
}

// The SCSI address "host:channel:target:lun" of the device folder's name.
std::optional<std::array<int, 4>> ScsiAddressOf(const fs::path& devicePath) {
  std::string name = devicePath.filename().string();
  std::array<int, 4> address{};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = name.find(':', at);
    std::string field = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (field.empty() || field.size() > 9 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    address[i] = std::stoi(field);
    if (i < 3) {
      if (end == std::string::npos) return std::nullopt;
      at = end + 1;
    } else if (end != std::string::npos) {
      return std::nullopt;
    }
  }
  return address;
}

// libata names its devices "devP.D" on the port's own link and "devP.L.0" behind a port
// multiplier, where the SCSI address carries the link as its channel and the device
// number as its target.
std::optional<IdentifyBlock> ReadAtaIdentify(const fs::path& root, const fs::path& devicePath,
                                             ProbeFailures* failures) {
  auto port = AtaPortOf(devicePath);
  auto address = ScsiAddressOf(devicePath);
  if (!port || !address) return std::nullopt;
  int channel = (*address)[1];
  int target = (*address)[2];
  std::string name = channel == 0
                         ? "dev" + std::to_string(*port) + "." + std::to_string(target)
                         : "dev" + std::to_string(*port) + "." + std::to_string(channel) + ".0";
  auto text = ReadAttributeFile(root / "sys/class/ata_device" / name / "id", 65536, failures);
  if (!text) return std::nullopt;
  return ParseAtaIdentifyText(*text);
}

// The serial number of a SCSI unit serial number page (VPD page 0x80): a 4-byte header
// whose bytes 2 and 3 give the length, then the serial number.
std::string SerialFromVpdPage80(const std::string& page) {
  if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return {};
  size_t length = (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) |
                  static_cast<uint8_t>(page[3]);
  length = std::min(length, page.size() - 4);
  return TrimAttribute(std::string_view(page).substr(4, length));
}

IdentifyBlock ReadScsiIdentity(const fs::path& devicePath, ProbeFailures* failures) {
  std::string vendor = ReadTrimmedAttribute(devicePath / "vendor", failures);
  std::string product = ReadTrimmedAttribute(devicePath / "model", failures);
  std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
  auto page = ReadAttributeFile(devicePath / "vpd_pg80", 65536, failures);
  std::string serial = page ? SerialFromVpdPage80(*page) : std::string();
  return MakeIdentifyBlock(model, serial, ReadTrimmedAttribute(devicePath / "rev", failures));
}

std::optional<IdentifyBlock> ReadDisk(const fs::path& root, const fs::path& blockDir,
                                      DiskKind kind, ProbeFailures* failures) {
  if (ReadTrimmedAttribute(blockDir / "removable", failures) == "1") return std::nullopt;
  std::error_code ec;
  fs::path device = fs::canonical(blockDir / "device", ec);
  if (ec) {
    if (failures && !SourceIsMissing(ec.value())) {
      failures->Add((blockDir / "device").string(), ec.value());
    }
    return std::nullopt;
  }
  if (AttachedThroughUsb(device)) return std::nullopt;
  switch (kind) {
    case DiskKind::Nvme:
      return MakeIdentifyBlock(ReadTrimmedAttribute(device / "model", failures),
                               ReadTrimmedAttribute(device / "serial", failures),
                               ReadTrimmedAttribute(device / "firmware_rev", failures));
    case DiskKind::Virtio:
      return MakeIdentifyBlock({}, ReadTrimmedAttribute(blockDir / "serial", failures), {});
    case DiskKind::Scsi:
      if (auto ata = ReadAtaIdentify(root, device, failures)) return ata;
      return ReadScsiIdentity(device, failures);
    case DiskKind::Unknown:
      break;
  }
  return std::nullopt;
}

// Compares words first..last of two blocks.
std::strong_ordering CompareWords(const IdentifyBlock& a, const IdentifyBlock& b, int first,
                                  int last) {
  return std::lexicographical_compare_three_way(a.begin() + first, a.begin() + last + 1,
                                                b.begin() + first, b.begin() + last + 1);
}

bool DiskOrder(const IdentifyBlock& a, const IdentifyBlock& b) {
  if (auto c = CompareWords(a, b, kIdentifyModelFirst, kIdentifyModelLast); c != 0) return c < 0;
  if (auto c = CompareWords(a, b, kIdentifySerialFirst, kIdentifySerialLast); c != 0) return c < 0;
  if (auto c = CompareWords(a, b, kIdentifyFirmwareFirst, kIdentifyFirmwareLast); c != 0) {
    return c < 0;
  }
  return a < b;
}

}  // namespace

std::vector<IdentifyBlock> ReadFixedDiskIdentities(const MachineSources& sources,
                                                   ProbeFailures* failures) {
  const fs::path root(sources.root);
  std::vector<IdentifyBlock> disks;
  std::error_code ec;
  for (auto it = fs::directory_iterator(root / "sys/block", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    DiskKind kind = KindOf(name);
    if (kind == DiskKind::Unknown) continue;
    if (auto block = ReadDisk(root, it->path(), kind, failures)) disks.push_back(*block);
  }
  if (ec && failures && !SourceIsMissing(ec.value())) {
    failures->Add((root / "sys/block").string(), ec.value());
  }
  std::sort(disks.begin(), disks.end(), DiskOrder);
  if (disks.size() > static_cast<size_t>(kMaxIdentityDisks)) disks.resize(kMaxIdentityDisks);
  return disks;
}
