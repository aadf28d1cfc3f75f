#include "tests/app/compact/compact_fixture.h"

#include <cstdlib>
#include <ctime>

#include "app/settings/config.h"
#include "platform/registry/reg_key.h"
#include "platform/ui/user_input.h"
#include "signature/frame/library.h"
#include "signature/rsa/rsaref_engine.h"

void StartSoftwareEngineOnly() {
  static const EngineSetup kSoftware[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
  CryptoLibDone();
  ASSERT_EQ(CryptoLibInitWith(kSoftware), 0);
}

void CompactTest::SetUp() {
  AppTest::SetUp();
  if (const char* h = std::getenv("HOME")) savedHome_ = h;
  setenv("HOME", home.str().c_str(), 1);
  Config::Instance()->keySize = 1024;  // quick keys; one test checks the default
  Config::Instance()->tokensAvailable = 0;
  ExitCountdown = 6;
  StartSoftwareEngineOnly();
}

void CompactTest::TearDown() {
  if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
  dialog_.reset();
  CryptoLibDone();
  Config::Instance()->keySize = 0;
  if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
  AppTest::TearDown();
}

LightTrovax& CompactTest::Open() {
  dialog_ = std::make_unique<LightTrovax>();
  EXPECT_TRUE(dialog_->CreateFromTemplate(nullptr));
  dialog_->ShowWindow(SW_SHOW);
  return *dialog_;
}

void CompactTest::Generate(const std::string& password, const std::string& repeat) {
  ASSERT_TRUE(UserType(Item(1110), password));
  if (Item(1006)->visible) {
    ASSERT_TRUE(UserType(Item(1006), repeat));
  }
  ASSERT_TRUE(UserClick(Item(1115))) << "Generate is not enabled";
  PumpPostedMessages();
}

std::optional<std::string> CompactTest::KeyPathValue() const {
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") != RegStatus::Success) return std::nullopt;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "Pellund %Y.%m.%d", &local);
  std::string value;
  if (key.QueryStringValue(name, value) != RegStatus::Success) return std::nullopt;
  return value;
}
