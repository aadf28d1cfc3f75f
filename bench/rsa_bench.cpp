// RSA-2048 on the library's own core against OpenSSL 3, one thread, the same key for
// both: the private operation (a PKCS#1 v1.5 signature, base blinding on for both),
// the public operation (its check) and key generation over fixed seeds. Ends with the
// three ratios, the key generation's beside the prime-test rounds each side runs.
// The only file of the benchmarks on OpenSSL's low-level RSA calls (to show that its
// blinding is on), deprecated in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "signature/rsa/prime_search.h"
#include "signature/rsa/rsa_core.h"

#include "bench/time_reporter.h"

namespace {

// Every size below follows from this bit count; the key generation's primes are half of it, 1024
// bits, as the last line printed says.
constexpr int kBits = 2048;
// Modulus length in bytes, 2048 / 8 = 256: the size of every signature and recovered-message
// buffer below.
constexpr int kK = kBits / 8;
// An odd count, so the median is one repetition's own time; the core's key generation also uses it
// as its number of distinct seeds, 0 to 30.
constexpr int kKeygenRepetitions = 31;
// OpenSSL 3 runs at least 64 Miller-Rabin rounds on each prime of up to 2048 bits.
constexpr int kOpensslRounds = 64;

// Builds the same pool from the same seed on every run. The seed goes little-endian into the first
// four bytes (2024 = 0x7E8 gives E8 07 00 00), the last byte is fixed, and the block is mixed in
// sixteen times.
RandomPool PoolFromSeed(uint32_t seed) {
  uint8_t block[16] = {};
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(seed >> (8 * i));
  block[15] = 0x5A;
  RandomPool pool;
  RandomPoolInit(&pool);
  for (int i = 0; i < 16; ++i) RandomPoolMix(&pool, block, sizeof(block));
  return pool;
}

// Made once and shared by all four operation benchmarks, so the core and OpenSSL sign and check
// with the same key and the same input.
struct SharedKey {
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  EVP_PKEY* pkey = nullptr;
  // Fifty-one bytes, the length of a SHA-256 DigestInfo; the content is only a byte pattern, since
  // both sides just pad and exponentiate it.
  uint8_t digestInfo[51] = {};
  // Signed once in the constructor, so the public-operation benchmarks check a valid signature and
  // time only the check.
  uint8_t signature[kK] = {};

  SharedKey() {
    // A fixed seed, so the shared key is the same on every run.
    RandomPool pool = PoolFromSeed(2024);
    RsaKeyRequest request{kBits, 1};
    if (RsaGenerateKeys(&pub, &priv, &request, &pool) != RSA_OK) std::abort();
    // Converted from the core's key, so OpenSSL works with the very same numbers rather than a key
    // of its own.
    pkey = ToOpenssl(priv);
    for (int i = 0; i < 51; ++i) digestInfo[i] = static_cast<uint8_t>(i * 5 + 1);
    int length = 0;
    // Any failure here aborts, since no benchmark could run without the key and its signature.
    if (RsaPadSign(signature, &length, digestInfo, sizeof(digestInfo), &priv) != RSA_OK) std::abort();
  }

  // Hands the core's private key to OpenSSL 3 through a parameter builder: each buffer becomes a
  // big number, pushed under the name at the same index of names, and EVP_PKEY_fromdata builds a
  // full key pair from them.
  static EVP_PKEY* ToOpenssl(const RsaPrivateKeyRecord& r) {
    auto bn = [](const uint8_t* bytes, int length) { return BN_bin2bn(bytes, length, nullptr); };
    // Buffers are read at their full fixed width; leading zero bytes do not change a big number's
    // value.
    BIGNUM* numbers[] = {bn(r.modulus, RSA_MAX_LEN),       bn(r.publicExponent, RSA_MAX_LEN),
                         bn(r.privateExponent, RSA_MAX_LEN), bn(r.prime1, RSA_MAX_PRIME_LEN),
                         bn(r.prime2, RSA_MAX_PRIME_LEN),     bn(r.exponent1, RSA_MAX_PRIME_LEN),
                         bn(r.exponent2, RSA_MAX_PRIME_LEN),  bn(r.coefficient, RSA_MAX_PRIME_LEN)};
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                           OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                           OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    for (int i = 0; i < 8; ++i) OSSL_PARAM_BLD_push_BN(build, names[i], numbers[i]);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) != 1)
      std::abort();
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    // The built parameters hold their own copies, so the numbers can be wiped and freed once the
    // key exists.
    for (BIGNUM* n : numbers) BN_clear_free(n);
    return key;
  }
};

// A function-local static: built on the first call, then the same object for every benchmark and
// for main.
SharedKey& Key() {
  static SharedKey key;
  return key;
}

void BM_PrivateOp_Core(benchmark::State& state) {
  SharedKey& key = Key();
  uint8_t out[kK];
  int length = 0;
  for (auto _ : state) {
    if (RsaPadSign(out, &length, key.digestInfo, sizeof(key.digestInfo), &key.priv) != RSA_OK)
      state.SkipWithError("sign failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_PrivateOp_OpenSSL(benchmark::State& state) {
  SharedKey& key = Key();
  // Context and padding are set once outside the timed loop, so only the signing is measured; with
  // no digest set, OpenSSL pads the 51 given bytes as they are, as RsaPadSign does.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  uint8_t out[kK];
  for (auto _ : state) {
    // Reset on each pass because EVP_PKEY_sign writes the produced length back into it.
    size_t length = sizeof(out);
    if (EVP_PKEY_sign(ctx, out, &length, key.digestInfo, sizeof(key.digestInfo)) != 1)
      state.SkipWithError("sign failed");
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
}

void BM_PublicOp_Core(benchmark::State& state) {
  SharedKey& key = Key();
  uint8_t out[kK];
  int length = 0;
  for (auto _ : state) {
    if (RsaVerifyUnpad(out, &length, key.signature, kK, &key.pub) != RSA_OK)
      state.SkipWithError("verify failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_PublicOp_OpenSSL(benchmark::State& state) {
  SharedKey& key = Key();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey, nullptr);
  // Verify-recover undoes the padding and returns the signed bytes, the same work RsaVerifyUnpad
  // does, instead of comparing against a digest.
  EVP_PKEY_verify_recover_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  uint8_t out[kK];
  for (auto _ : state) {
    size_t length = sizeof(out);
    if (EVP_PKEY_verify_recover(ctx, out, &length, key.signature, kK) != 1)
      state.SkipWithError("verify failed");
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
}

void BM_KeyGen_Core(benchmark::State& state) {
  // Static so it keeps counting across repetitions: with one iteration each, repetition r uses
  // seed r, and the modulo wraps at 31.
  static uint32_t seed = 0;
  RsaPublicKeyRecord pub;
  RsaPrivateKeyRecord priv;
  for (auto _ : state) {
    RandomPool pool = PoolFromSeed(seed++ % kKeygenRepetitions);
    RsaKeyRequest request{kBits, 1};
    if (RsaGenerateKeys(&pub, &priv, &request, &pool) != RSA_OK) state.SkipWithError("keygen failed");
    benchmark::DoNotOptimize(priv);
  }
}

void BM_KeyGen_OpenSSL(benchmark::State& state) {
  for (auto _ : state) {
    EVP_PKEY* key = EVP_RSA_gen(kBits);
    // EVP_RSA_gen draws from OpenSSL's own generator, so its keys change from run to run, unlike
    // the core's seeded ones.
    if (!key) state.SkipWithError("keygen failed");
    EVP_PKEY_free(key);
  }
}

// Nearest-rank 90th percentile: for 31 times, index = (31 * 9 + 9) / 10 = 28, so sorted[27], the
// 28th smallest, is returned; for 10 times it is the 9th.
double Percentile90(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  size_t index = (sorted.size() * 9 + 9) / 10;
  return sorted[std::min(sorted.size(), index) - 1];
}

// Operations in repetitions, so that the ratios come from medians and a busy moment of
// the machine does not decide them.
constexpr int kOpRepetitions = 5;
// Iteration counts are left to the library, which runs each operation until its timing settles.
BENCHMARK(BM_PrivateOp_Core)->Unit(benchmark::kMicrosecond)->Repetitions(kOpRepetitions);
BENCHMARK(BM_PrivateOp_OpenSSL)->Unit(benchmark::kMicrosecond)->Repetitions(kOpRepetitions);
BENCHMARK(BM_PublicOp_Core)->Unit(benchmark::kMicrosecond)->Repetitions(kOpRepetitions);
BENCHMARK(BM_PublicOp_OpenSSL)->Unit(benchmark::kMicrosecond)->Repetitions(kOpRepetitions);
// One key per repetition, each from its own seed, so the median and p90 are over 31 different
// generations.
BENCHMARK(BM_KeyGen_Core)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kKeygenRepetitions)
    ->ComputeStatistics("p90", Percentile90);
BENCHMARK(BM_KeyGen_OpenSSL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kKeygenRepetitions)
    ->ComputeStatistics("p90", Percentile90);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Key();  // the shared key is made before any timing
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios of the medians (and of the 90th percentiles) of the repetitions' times; a
  // line whose figures are missing is left out.
  auto ratio = [&](const char* a, const char* b, const char* aggregate = "") -> std::optional<double> {
    std::optional<double> ta = reporter.Time(a, aggregate), tb = reporter.Time(b, aggregate);
    if (!ta || !tb) return std::nullopt;
    // Returns b's time over a's: with a the core and b OpenSSL, a core signature of 2 ms against
    // OpenSSL's 1.5 ms gives 0.75, the core's operations per second over OpenSSL's.
    return *tb / *ta;
  };
  std::printf("\nRSA-%d, core against OpenSSL (same key, one thread):\n", kBits);
  // Read through the deprecated low-level RSA object, which exposes the blinding flag; a clear
  // RSA_FLAG_NO_BLINDING bit means blinding is on.
  const bool opensslBlinds =
      (RSA_flags(EVP_PKEY_get0_RSA(Key().pkey)) & RSA_FLAG_NO_BLINDING) == 0;
  if (auto r = ratio("BM_PrivateOp_Core", "BM_PrivateOp_OpenSSL"))
    std::printf("  private operation ops/s ratio: %.2f (goal >= 0.5); blinding: core on, OpenSSL %s\n", *r,
                opensslBlinds ? "on" : "off");
  if (auto r = ratio("BM_PublicOp_Core", "BM_PublicOp_OpenSSL"))
    std::printf("  public operation ops/s ratio:  %.2f\n", *r);
  // Arguments reversed here, so the figure is the core's time over OpenSSL's: below 1.0 means the
  // core generates keys faster.
  auto keygen = ratio("BM_KeyGen_OpenSSL", "BM_KeyGen_Core");
  auto keygen90 = ratio("BM_KeyGen_OpenSSL", "BM_KeyGen_Core", "p90");
  if (keygen && keygen90)
    std::printf("  key generation median time ratio: %.2f (goal <= 1.0); p90 ratio: %.2f\n", *keygen, *keygen90);
  // Printed beside the key generation ratios, so they can be weighed against the primality rounds
  // each side runs per 1024-bit prime.
  std::printf("    rounds per %d-bit prime: core 1 Fermat + %d Miller-Rabin, OpenSSL %d Miller-Rabin\n",
              kBits / 2, MillerRabinRounds(kBits / 2), kOpensslRounds);
  benchmark::Shutdown();
  // Non-zero when any run failed or a requested figure was missing, even though every ratio that
  // could be computed was printed.
  return reporter.Status();
}
