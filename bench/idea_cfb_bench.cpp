// IDEA-CFB encryption of 1 MiB: ours against libgcrypt's in the same run.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdint>
#include <vector>

#include "signature/codec/idea_cfb.h"

namespace {

constexpr size_t kMiB = 1 << 20;
const uint8_t kKey[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                          0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

std::vector<uint8_t> Plaintext() {
  std::vector<uint8_t> text(kMiB);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 131 + 7);
  return text;
}

void BM_IdeaCfbOurs(benchmark::State& state) {
  std::vector<uint8_t> text = Plaintext();
  std::vector<uint8_t> out(kMiB);
  for (auto _ : state) {
    IdeaCfb context;
    IdeaCfbStart(&context, kKey);
    IdeaCfbEncrypt(&context, text.data(), out.data(), static_cast<int>(kMiB));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    IdeaCfbClear(&context);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
}

void BM_IdeaCfbLibgcrypt(benchmark::State& state) {
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_test_algo(GCRY_CIPHER_IDEA) != 0 ||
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

BENCHMARK(BM_IdeaCfbOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdeaCfbLibgcrypt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
