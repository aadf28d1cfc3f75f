// Device-change notices: the system gives none to a window here, so a watcher polls a
// snapshot of the devices (the USB device tree by default) and sends WM_DEVICECHANGE to
// its window whenever the snapshot changes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/window.h"

inline constexpr UINT DBT_DEVNODES_CHANGED = 0x0007;

// The device tree the watcher looks at: /dev/bus/usb, or the folder TROVAX_DEVICE_TREE
// names (tests play a device coming or going there).
[[nodiscard]] std::string DeviceTreeRoot();

// The names under `root`, sorted: changes when a device comes or goes.
[[nodiscard]] std::string UsbDeviceSnapshot(const std::string& root = DeviceTreeRoot());

class DeviceChangeWatcher {
 public:
  using Probe = std::function<std::string()>;

  DeviceChangeWatcher(HWND target, Probe probe, UINT intervalMs = 1500);
  ~DeviceChangeWatcher();
  DeviceChangeWatcher(const DeviceChangeWatcher&) = delete;
  DeviceChangeWatcher& operator=(const DeviceChangeWatcher&) = delete;

  // Takes a snapshot now; notifies the target when it differs from the last one.
  void Poll();

 private:
  class TimerWindow;
  HWND target_;
  Probe probe_;
  std::string last_;
  std::unique_ptr<TimerWindow> timer_;
};
