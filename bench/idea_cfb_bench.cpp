// IDEA-CFB encryption of 1 MiB: ours against libgcrypt's in the same run. The two
// take turns in short repetitions (random interleaving), so a busy moment of a shared
// machine falls on both; the ratio at the end comes from the medians.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "signature/codec/idea_cfb.h"

#include "bench/time_reporter.h"

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr int kRepetitions = 25;
// Each repetition runs at least this long, so the 25 short repetitions of the two benchmarks can
// alternate.
constexpr double kSecondsPerRepetition = 0.05;
// Both implementations encrypt with this same key.
const uint8_t kKey[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                          0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

// Byte i is the low eight bits of i*131+7; byte 1, for example, is 138.
std::vector<uint8_t> Plaintext() {
  std::vector<uint8_t> text(kMiB);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 131 + 7);
  return text;
}

// The context is started and cleared inside the loop, so key setup is timed with each pass, as the
// libgcrypt loop sets its key and IV on each pass.
void BM_IdeaCfbOurs(benchmark::State& state) {
  std::vector<uint8_t> text = Plaintext();
  std::vector<uint8_t> out(kMiB);
  for (auto _ : state) {
    IdeaCfb context;
    IdeaCfbStart(&context, kKey);
    IdeaCfbEncrypt(&context, text.data(), out.data(), static_cast<int>(kMiB));
    // These keep the compiler from dropping the output writes as unused.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    IdeaCfbClear(&context);
  }
  // Throughput comes from this total: 200 iterations make 200 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
}

// Sets libgcrypt up once per process: the version check initialises it, secure memory is turned
// off, initialisation is marked finished, and the result is false when this build has no IDEA.
bool GcryptReady() {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return gcry_cipher_test_algo(GCRY_CIPHER_IDEA) == 0;
  }();
  return ready;
}

void BM_IdeaCfbLibgcrypt(benchmark::State& state) {
  gcry_cipher_hd_t handle = nullptr;
  if (!GcryptReady() ||
      gcry_cipher_open(&handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, GCRY_CIPHER_ENABLE_SYNC) != 0) {
    state.SkipWithError("this libgcrypt has no IDEA");
    return;
  }
  std::vector<uint8_t> text = Plaintext();
  std::vector<uint8_t> out(kMiB);
  const uint8_t zero[8] = {};
  for (auto _ : state) {
    gcry_cipher_setkey(handle, kKey, sizeof(kKey));
    gcry_cipher_setiv(handle, zero, sizeof(zero));
    gcry_cipher_encrypt(handle, out.data(), kMiB, text.data(), kMiB);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(handle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
}

BENCHMARK(BM_IdeaCfbOurs)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kSecondsPerRepetition)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_IdeaCfbLibgcrypt)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kSecondsPerRepetition)
    ->Repetitions(kRepetitions);


}  // namespace

// A --benchmark_enable_random_interleaving flag given by the caller, in either form, decides.
// Otherwise the true form is inserted right after the program name, and the copy is
// null-terminated as argv is.
int main(int argc, char** argv) {
  // Interleaving is the default here; a flag on the command line still decides.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  if (!given) args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::optional<double> ours = reporter.Time("BM_IdeaCfbOurs");
  const std::optional<double> peer = reporter.Time("BM_IdeaCfbLibgcrypt");
  // With either median missing, no comparison is printed.
  if (ours && peer) {
    std::printf("\nIDEA-CFB encryption of 1 MiB, ours against libgcrypt (medians of %d interleaved repetitions):\n",
                kRepetitions);
    // The ratio is libgcrypt's time over ours, so above 1 means ours is faster; 900 us against 750
    // us gives 1.20.
    std::printf("  ours %.0f us, libgcrypt %.0f us; speed ratio %.2f (goal >= 1.0)\n", *ours, *peer, *peer / *ours);
  }
  return reporter.Status();
}
