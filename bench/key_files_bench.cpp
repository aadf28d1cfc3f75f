// End-to-end key generation as the program does it: a 2048-bit key pair from a
// key-card file written into "secret.key", "Public.iks" and "pubkeys.key", over fixed
// seeds of the software engine; against OpenSSL generating a 2048-bit key and writing
// it as a PEM file, in the same run. Ends with the ratio of the medians.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"

#include "bench/time_reporter.h"

namespace {

constexpr int kBits = 2048;
constexpr int kSeeds = 15;
constexpr char kPhrase[] = "Kod-Fraza-7!";

std::string Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/trovax-key-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

std::string PathOf(const char* name) { return Folder() + "/" + name; }

// One seed per repetition, so that the median is over the seeds.
void BM_KeyFilesFromCard(benchmark::State& state) {
  static int repetition = 0;
  const std::string card = PathOf("dealer-0001.dat");
  if (StoreKeyCardToFile(card.c_str(), "dealer-0001", 20240001) <= 0) state.SkipWithError("no key card");
  uint8_t seed[16] = {'b', 'e', 'n', 'c', 'h'};
  seed[15] = static_cast<uint8_t>(repetition++ % kSeeds);
  for (auto _ : state) {
    state.PauseTiming();
    SeedRsarefPoolForTesting(seed, sizeof(seed));
    for (const char* name : {"secret.key", "Public.iks", "pubkeys.key"}) std::remove(PathOf(name).c_str());
    state.ResumeTiming();
    KeyHandle secret{}, pub{};
    bool ok = GenerateKeyPairFromCardFile(RsarefEngine, card.c_str(), &secret, &pub, kBits) == 0 &&
              StoreSecretKeyToFile(PathOf("secret.key").c_str(), kPhrase, &secret) > 0 &&
              StorePublicKeyToFile(PathOf("Public.iks").c_str(), &pub, &secret) > 0 &&
              StorePublicKeyToFile(PathOf("pubkeys.key").c_str(), &pub, &secret) > 0;
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    if (!ok) state.SkipWithError("key generation failed");
  }
}

void BM_OpenSslKeyToPem(benchmark::State& state) {
  const std::string path = PathOf("openssl.pem");
  for (auto _ : state) {
    EVP_PKEY* key = EVP_RSA_gen(kBits);
    FILE* file = key ? std::fopen(path.c_str(), "wb") : nullptr;
    bool ok = file && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (file) ok = std::fclose(file) == 0 && ok;
    EVP_PKEY_free(key);
    if (!ok) state.SkipWithError("OpenSSL failed");
  }
}

BENCHMARK(BM_KeyFilesFromCard)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kSeeds);
BENCHMARK(BM_OpenSslKeyToPem)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kSeeds);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
  CryptoLibInitWith(kEngines);
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::optional<double> ours = reporter.Time("BM_KeyFilesFromCard");
  const std::optional<double> theirs = reporter.Time("BM_OpenSslKeyToPem");
  if (ours && theirs)
    std::printf("\nKey files from a card (RSA-%d) against OpenSSL key + PEM: median time ratio %.2f (goal <= 1.5)\n",
                kBits, *ours / *theirs);
  CryptoLibDone();
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return reporter.Status();
}
