// A fake sysfs and procfs tree in a temporary folder, laid out as the kernel lays out
// the real one (block devices whose "device" links lead into /sys/devices), so the
// probes read it through their root folder as they read "/".
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/machine/identify_block.h"
#include "tests/support/temp_dir.h"

class FakeSysfs {
 public:
  std::string root() const { return dir_.str(); }

  void File(const std::string& relative, std::string_view content) {
    auto path = dir_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  // A block device folder whose "device" link leads to devicePath (relative to the
  // root, as the kernel's links are relative).
  void Block(const std::string& name, const std::string& devicePath, bool removable = false) {
    File("sys/block/" + name + "/removable", removable ? "1\n" : "0\n");
    std::filesystem::create_directories(dir_.path() / devicePath);
    std::filesystem::create_symlink("../../../" + devicePath, dir_.path() / "sys/block" / name / "device");
  }

  // A SATA disk on libata port `port`, device `devno`, with its IDENTIFY words.
  void AtaDisk(const std::string& name, int port, int devno, const IdentifyBlock& words,
               const std::string& host = "0") {
    std::string scsi = host + ":0:" + std::to_string(devno) + ":0";
    Block(name, "sys/devices/pci0000:00/0000:00:1f.2/ata" + std::to_string(port) + "/host" + host +
                    "/target" + host + ":0:" + std::to_string(devno) + "/" + scsi);
    File("sys/class/ata_device/dev" + std::to_string(port) + "." + std::to_string(devno) + "/id",
         AtaIdText(words));
  }

  void NvmeDisk(const std::string& name, const std::string& controller, std::string_view model,
                std::string_view serial, std::string_view firmware) {
    std::string device = "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/" + controller;
    Block(name, device);
    File(device + "/model", std::string(model) + "\n");
    File(device + "/serial", std::string(serial) + "\n");
    File(device + "/firmware_rev", std::string(firmware) + "\n");
  }

  // A virtio disk; serial nullptr leaves the attribute empty, as QEMU does by default.
  void VirtioDisk(const std::string& name, int slot, const char* serial) {
    Block(name, "sys/devices/pci0000:00/0000:00:0" + std::to_string(slot) + ".0/virtio" +
                    std::to_string(slot));
    File("sys/block/" + name + "/serial", serial ? std::string(serial) + "\n" : "\n");
  }

  // A SCSI disk (vendor, product, revision, unit serial number page) on host `host`.
  void ScsiDisk(const std::string& name, int host, std::string_view vendor, std::string_view model,
                std::string_view revision, std::string_view serial, bool usb = false) {
    std::string h = std::to_string(host);
    std::string device = (usb ? "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host"
                              : "sys/devices/pci0000:00/0000:00:10.0/host") +
                         h + "/target" + h + ":0:0/" + h + ":0:0:0";
    Block(name, device);
    File(device + "/vendor", std::string(vendor) + "\n");
    File(device + "/model", std::string(model) + "\n");
    File(device + "/rev", std::string(revision) + "\n");
    std::string page = {'\0', static_cast<char>(0x80), '\0', static_cast<char>(serial.size())};
    page += serial;
    File(device + "/vpd_pg80", page);
  }

  // A device-less block device (loop, dm, zram).
  void VirtualBlock(const std::string& name) {
    File("sys/devices/virtual/block/" + name + "/removable", "0\n");
    std::filesystem::create_directories(dir_.path() / "sys/block");
    std::filesystem::create_symlink("../devices/virtual/block/" + name, dir_.path() / "sys/block" / name);
  }

  // The kernel's text of an IDENTIFY block: "%04x", eight words a line.
  static std::string AtaIdText(const IdentifyBlock& words) {
    std::string text;
    char word[8];
    for (int i = 0; i < kIdentifyWords; ++i) {
      std::snprintf(word, sizeof(word), "%04x%c", words[i], (i + 1) % 8 ? ' ' : '\n');
      text += word;
    }
    return text;
  }

 private:
  TempDir dir_;
};
