#include "platform/machine/machine_sources.h"

#include <sched.h>
#include <sys/statfs.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Keeps the calling thread on one processor for the life of the object and then puts
// its old processor set back. When the processor cannot be chosen (not online, not in
// this process's set) the thread stays where it is.
class PinnedToProcessor {
 public:
  explicit PinnedToProcessor(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~PinnedToProcessor() {
    if (pinned_) (void)sched_setaffinity(0, sizeof(saved_), &saved_);
  }
  PinnedToProcessor(const PinnedToProcessor&) = delete;
  PinnedToProcessor& operator=(const PinnedToProcessor&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

}  // namespace

std::optional<CpuidRegisters> RunCpuidOn(int cpu, uint32_t leaf) {
#if defined(__x86_64__) || defined(__i386__)
  PinnedToProcessor pin(cpu);
  unsigned int highest = __get_cpuid_max(0, nullptr);
  if (highest == 0 || leaf > highest) return std::nullopt;
  CpuidRegisters r;
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
#else
  (void)cpu;
  (void)leaf;
  return std::nullopt;
#endif
}

std::optional<std::array<uint32_t, 2>> StatfsFileSystemId(const std::string& path) {
  struct statfs info {};
  if (statfs(path.c_str(), &info) != 0) return std::nullopt;
  std::array<uint32_t, 2> id{static_cast<uint32_t>(info.f_fsid.__val[0]),
                             static_cast<uint32_t>(info.f_fsid.__val[1])};
  return id;
}

MachineSources LinuxMachineSources() {
  MachineSources sources;
  sources.root = "/";
  sources.cpuid = RunCpuidOn;
  sources.fileSystemId = StatfsFileSystemId;
  return sources;
}
