#include "platform/shell/device_notices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ui/message_queue.h"
#include "platform/ui/window_tree.h"

std::string DeviceTreeRoot() {
  const char* tree = std::getenv("TROVAX_DEVICE_TREE");
  return tree && *tree ? tree : "/dev/bus/usb";
}

std::string UsbDeviceSnapshot(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + '\n';
  return out;
}

// A window of its own that nobody sees, so the framework's timers can reach the watcher.
class DeviceChangeWatcher::TimerWindow : public CWnd {
 public:
  explicit TimerWindow(DeviceChangeWatcher& owner) : owner_(owner) {
    Attach(AdoptTopLevel(std::make_unique<Window>(WindowKind::Dialog, 0, nullptr)));
    m_hWnd->visible = false;
  }
  ~TimerWindow() override {
    if (m_hWnd) DestroyWindowTree(Detach());
  }
  void OnTimer(uintptr_t) override { owner_.Poll(); }

 private:
  DeviceChangeWatcher& owner_;
};

DeviceChangeWatcher::DeviceChangeWatcher(HWND target, Probe probe, UINT intervalMs)
    : target_(target), probe_(std::move(probe)) {
  last_ = probe_ ? probe_() : std::string();
  timer_ = std::make_unique<TimerWindow>(*this);
  timer_->SetTimer(1, intervalMs);
}

DeviceChangeWatcher::~DeviceChangeWatcher() = default;

void DeviceChangeWatcher::Poll() {
  if (!probe_) return;
  std::string now = probe_();
  if (now == last_) return;
  last_ = std::move(now);
  if (IsWindow(target_)) SendMessageTo(target_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}
