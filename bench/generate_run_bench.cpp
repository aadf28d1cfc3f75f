// The whole key-generation run as "Generate" starts it (2048 bits, key card from a file,
// headless, the boxes answered at once) against the key library's own key-file
// generation alone, over the same fixed seeds in the same run. The run's extra work
// (questions, staging, records, the registry value, "random.bin") should stay small:
// the goal is at most 1.2 times the library's time plus 50 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/user_input.h"
#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"

#include "bench/time_reporter.h"

namespace {

// Both benchmarks count repetitions from 0 and take repetition modulo this as their seed, so they
// run over the same nine seeds in the same order.
constexpr int kSeeds = 9;
constexpr char kPhrase[] = "Kod-Fraza-7!";

// Created once, on the first call, which also points TROVAX_REGISTRY_FILE at registry.reg inside
// it; a failed mkdtemp aborts. main removes the whole folder at the end.
std::string Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/trovax-run-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    setenv("TROVAX_REGISTRY_FILE", (std::string(made) + "/registry.reg").c_str(), 1);
    return std::string(made);
  }();
  return folder;
}

// Written once, on first use, and shared by both benchmarks; a store result of zero or less
// aborts.
std::string CardFile() {
  static std::string card = [] {
    std::string path = Folder() + "/BENCH01.dat";
    if (StoreKeyCardToFile(path.c_str(), "BENCH01", 20240001) <= 0) std::abort();
    return path;
  }();
  return card;
}

// Reads at most 512 bytes; a card that cannot be opened gives an empty string.
std::string ReadCard() {
  std::string text;
  if (FILE* f = std::fopen(CardFile().c_str(), "rb")) {
    char buffer[512];
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    text.assign(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Bytes 0 to 2 are fixed, bytes 3 to 14 are zero, and byte 15 is the repetition modulo kSeeds
// (repetition 10 gives 1), so each repetition starts the RSA pool from a known seed.
void Seed(int repetition) {
  uint8_t seed[16] = {'r', 'u', 'n'};
  seed[15] = static_cast<uint8_t>(repetition % kSeeds);
  SeedRsarefPoolForTesting(seed, sizeof(seed));
}

void ClearKeys(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
}

// One iteration per repetition: the static counter moves the seed forward across calls, and
// clearing the folder is kept out of the timing.
void BM_LibraryKeyFiles(benchmark::State& state) {
  static int repetition = 0;
  const std::string folder = Folder() + "/library";
  const std::string card = ReadCard();
  Seed(repetition++);
  for (auto _ : state) {
    state.PauseTiming();
    ClearKeys(folder);
    state.ResumeTiming();
    KeyHandle secret{}, pub{};
    bool ok = GenerateKeyPairFromCard(RsarefEngine, card.c_str(), static_cast<int>(card.size()), &secret, &pub,
                                      2048) == 0 &&
              StoreSecretKeyToFile((folder + "/secret.key").c_str(), kPhrase, &secret) > 0 &&
              StorePublicKeyToFile((folder + "/Public.iks").c_str(), &pub, &secret) > 0 &&
              StorePublicKeyToFile((folder + "/pubkeys.key").c_str(), &pub, &secret) > 0;
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    // A failure marks the run with an error instead of reporting a time for it.
    if (!ok) state.SkipWithError("key generation failed");
  }
}

// Timed by hand: only the click on OK counts, not the clearing, the settings reset or the typing
// into the page.
void BM_GenerateRun(benchmark::State& state) {
  static int repetition = 0;
  const std::string folder = Folder() + "/run";
  Seed(repetition++);
  for (auto _ : state) {
    ClearKeys(folder);
    HeadlessUi ui;
    *Config::Instance() = Config();
    Config::Instance()->extendedInt = 1;
    Config::Instance()->importKey = 0;
    Config::Instance()->openFolder = 0;
    Config::Instance()->copyPath = 0;
    Config::Instance()->addKeyCard2Path = 0;
    double seconds = 0;
    bool succeeded = false;
    {
      CMyPropertySheet sheet;
      // Runs when the sheet goes modal: it fills the first page as a user would, times the click
      // on OK, then closes the sheet with Cancel.
      ui.OnModal([&](CWnd&) {
        PumpPostedMessages();
        CMyPropertyPage1& page = sheet.page1;
        UserClick(page.m_hWnd->Child(1067));  // key card from a file
        UserClick(page.m_hWnd->Child(1079));  // not linked to this computer
        UserSelect(page.m_keyLength.m_hWnd, 1);
        UserType(page.m_keyCardFile.m_hWnd, CardFile());
        UserType(page.m_folder.m_hWnd, folder);
        UserType(page.m_phrase.m_hWnd, kPhrase);
        UserType(page.m_phraseRepeat.m_hWnd, kPhrase);
        auto start = std::chrono::steady_clock::now();
        UserClick(sheet.m_hWnd->Child(IDOK));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Success means the last box shown begins with string 201; rfind at position 0 tests that
        // prefix.
        succeeded = !ui.Boxes().empty() && ui.Boxes().back().text.rfind(LoadResString(201), 0) == 0;
        UserClick(sheet.m_hWnd->Child(IDCANCEL));
      });
      // Set before DoModal, so the answer is in place before the timed OK click shows any box.
      ui.AnswerBox(LoadResString(201), IDOK);
      (void)sheet.DoModal();
    }
    // With UseManualTime, this is the time the benchmark reports for the iteration.
    state.SetIterationTime(seconds);
    if (!succeeded) state.SkipWithError("the run did not end in its success message");
  }
}

// Both run one iteration per repetition, so their medians over kSeeds repetitions cover the same
// seeds.
BENCHMARK(BM_LibraryKeyFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kSeeds);
BENCHMARK(BM_GenerateRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kSeeds);

}  // namespace

// CryptoLibInit must succeed before any benchmark runs; CryptoLibDone and the folder removal come
// only after all of them.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (CryptoLibInit() < 0) return 1;
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::optional<double> library = reporter.Time("BM_LibraryKeyFiles");
  const std::optional<double> run = reporter.Time("BM_GenerateRun");
  if (library && run) {
    // A library median of 400 ms gives a goal of 1.2 × 400 + 50 = 530 ms.
    const double goal = 1.2 * *library + 50;
    std::printf("whole run / library key files: %.3f (medians %.1f ms and %.1f ms); goal: run <= 1.2 x library + 50 ms (%.1f ms): %s\n",
                *run / *library, *run, *library, goal, *run <= goal ? "met" : "NOT met");
  }
  CryptoLibDone();
  std::filesystem::remove_all(Folder());
  return reporter.Status();
}
