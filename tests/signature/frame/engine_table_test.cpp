#include <gtest/gtest.h>

#include <cstring>

#include "signature/frame/library.h"

namespace {

// A fake engine that counts what reaches it.
int g_freed = 0;
int g_lastCommand = -1;
int g_lastArgument = 0;

int FakeControl(CryptoEngine*, int command, va_list args) {
  g_lastCommand = command;
  if (command == CmdSelectSlot) {
    g_lastArgument = va_arg(args, int);
    return 0;
  }
  return ERR_NOT_SUPPORTED;
}
int FakeFree(CryptoEngine*, KeyHandle*) {
  ++g_freed;
  return 0;
}
void FakeInit(CryptoEngine* record) {
  record->ready = 1;
  record->Control = FakeControl;
  record->FreeSecretKey = FakeFree;
}
void FakeTokenInit(CryptoEngine* record) {
  record->ready = 1;
  record->status = ModuleFileNotLoaded;
}

class EngineTable : public ::testing::Test {
 protected:
  void SetUp() override {
    g_freed = 0;
    g_lastCommand = -1;
  }
  void TearDown() override { CryptoLibDone(); }
  void Start() {
    static const EngineSetup engines[] = {
        {RsarefEngine, FakeInit, nullptr},
        {EtTokenEngine, FakeTokenInit, nullptr},
        {ReservedEngine, FakeInit, nullptr},  // never initialised
    };
    CryptoLibInitWith(engines);
  }
  static KeyHandle Handle(int engine, int kind) {
    KeyHandle h{};
    h.engine = static_cast<int16_t>(engine);
    h.kind = static_cast<int16_t>(kind);
    h.serial = 42;
    std::strcpy(h.userId, "user");
    return h;
  }
};

TEST_F(EngineTable, ControlChecksIndexAndAnswersReadinessAndStatus) {
  Start();
  EXPECT_EQ(CryptoEngineControl(7, CmdIsReady), ERR_BAD_ENGINE);
  EXPECT_EQ(CryptoEngineControl(-1, CmdIsReady), ERR_BAD_ENGINE);
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdIsReady), 1);
  EXPECT_EQ(CryptoEngineControl(ReservedEngine, CmdIsReady), 0);
  EXPECT_EQ(CryptoEngineControl(EtTokenEngine, CmdGetStatus), ModuleFileNotLoaded);
  for (int cmd = 2; cmd <= 20; ++cmd) {
    EXPECT_EQ(CryptoEngineControl(ReservedEngine, cmd), ERR_NOT_SUPPORTED) << cmd;
  }
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdUnused12), ERR_NOT_SUPPORTED);
}

TEST_F(EngineTable, ControlPassesArgumentsToTheEngine) {
  Start();
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdSelectSlot, 3), 0);
  EXPECT_EQ(g_lastCommand, CmdSelectSlot);
  EXPECT_EQ(g_lastArgument, 3);
  EXPECT_EQ(CryptoEngineControlFwd1(RsarefEngine, CmdSelectSlot, 5), 0);
  EXPECT_EQ(g_lastArgument, 5);
  EXPECT_EQ(CryptoEngineControlFwd2(RsarefEngine, CmdIsReady), 1);
}

TEST_F(EngineTable, BeforeStartAndAfterEndNothingIsReady) {
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdIsReady), 0);
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdSetPin, "x"), ERR_NOT_SUPPORTED);
  KeyHandle h = Handle(RsarefEngine, KeyKindSecret);
  EXPECT_EQ(CloseKey(&h), ERR_ENGINE_NOT_READY);
  Start();
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdIsReady), 1);
  CryptoLibDone();
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdIsReady), 0);
}

TEST_F(EngineTable, CloseKeyTable) {
  Start();
  struct Case {
    const char* name;
    int engine;
    int kind;
    int rc;
    bool zeroed;
    int freed;
  };
  const Case cases[] = {
      {"secret key on a ready engine", RsarefEngine, KeyKindSecret, 0, true, 1},
      {"public key, empty free slot", RsarefEngine, KeyKindPublic, ERR_NOT_SUPPORTED, false, 0},
      {"kind 0", RsarefEngine, KeyKindNone, ERR_BAD_KEY, true, 0},
      {"kind 3", RsarefEngine, 3, ERR_BAD_KEY, true, 0},
      {"engine 9", 9, KeyKindSecret, ERR_BAD_ENGINE, false, 0},
      {"engine -1", -1, KeyKindSecret, ERR_BAD_ENGINE, false, 0},
      {"engine not ready", ReservedEngine, KeyKindSecret, ERR_ENGINE_NOT_READY, false, 0},
  };
  for (const auto& c : cases) {
    g_freed = 0;
    KeyHandle h = Handle(c.engine, c.kind);
    KeyHandle before = h;
    EXPECT_EQ(CloseKey(&h), c.rc) << c.name;
    EXPECT_EQ(g_freed, c.freed) << c.name;
    KeyHandle zero{};
    if (c.zeroed) {
      EXPECT_EQ(std::memcmp(&h, &zero, sizeof h), 0) << c.name;
    } else {
      EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0) << c.name;
    }
  }
}

TEST_F(EngineTable, ResolveEngineSlotChecksInOrder) {
  Start();
  CryptoEngine* record = nullptr;
  EXPECT_EQ(ResolveEngineSlot(8, &CryptoEngine::SignDigestInfo, &record), ERR_BAD_ENGINE);
  EXPECT_EQ(ResolveEngineSlot(ReservedEngine, &CryptoEngine::SignDigestInfo, &record), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(ResolveEngineSlot(RsarefEngine, &CryptoEngine::SignDigestInfo, &record), ERR_NOT_SUPPORTED);
  EXPECT_EQ(ResolveEngineSlot(RsarefEngine, &CryptoEngine::FreeSecretKey, &record), 0);
  EXPECT_EQ(record, EngineRecordForTesting(RsarefEngine));
}

TEST(OwnedBufferTest, AllocateLeavesItEmptyForNoSize) {
  OwnedBuffer b;
  b.Allocate(0);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.size(), 0);
  b.Allocate(-5);
  EXPECT_TRUE(b.empty());
  b.Allocate(16);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.size(), 16);
  OwnedBuffer moved = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(moved.size(), 16);
}

TEST(FreeAndClearTest, FreesAndNullsOnce) {
  void* block = LibAlloc(8);
  FreeAndClear(&block);
  EXPECT_EQ(block, nullptr);
  FreeAndClear(&block);  // a null pointer is left alone
  EXPECT_EQ(block, nullptr);
}

}  // namespace
