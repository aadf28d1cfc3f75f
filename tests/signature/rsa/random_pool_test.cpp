#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "signature/rsa/rsa_core.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

Bytes Read(RandomPool& pool, int count) {
  Bytes out(static_cast<size_t>(count));
  EXPECT_EQ(RandomPoolRead(out.data(), count, &pool), RSA_OK);
  return out;
}

Bytes Block(size_t size, uint8_t first) {
  Bytes block(size);
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(first + i * 7);
  return block;
}

TEST(RandomPool, OutputMatchesAnMd5Model) {
  // Mixed blocks of several sizes, then reads that cross the 16-byte output blocks in
  // every way; the model runs the same steps on OpenSSL's EVP MD5.
  RandomPool pool;
  RandomPoolInit(&pool);
  Md5PoolModel model;
  for (size_t size : {1u, 100u, 16u, 200u}) {
    Bytes block = Block(size, static_cast<uint8_t>(size));
    RandomPoolMix(&pool, block.data(), static_cast<int>(block.size()));
    model.Mix(block);
  }
  for (int count : {1, 15, 16, 17, 3, 100, 32, 0, 5}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(Read(pool, count), model.Read(static_cast<size_t>(count)));
  }
}

TEST(RandomPool, CarriesAcrossTheWholeState) {
  // A state of all 0xFF bytes wraps to zero on the next output; mixing adds with carry.
  RandomPool pool;
  RandomPoolInit(&pool);
  pool.seedShortfall = 0;
  std::memset(pool.state, 0xFF, sizeof(pool.state));
  Bytes first = Read(pool, 16);
  EXPECT_EQ(Bytes(pool.state, pool.state + 16), Bytes(16, 0));
  uint8_t ones[16];
  std::memset(ones, 0xFF, sizeof(ones));
  EXPECT_EQ(first, Md5Of(ones, sizeof(ones)));
}

TEST(RandomPool, SeedShortfall) {
  struct Case {
    const char* name;
    std::vector<int> blocks;
    uint32_t stillWanted;
  };
  const Case cases[] = {
      {"nothing mixed", {}, 256},
      {"255 bytes", {255}, 1},
      {"255 then 1", {255, 1}, 0},
      {"sixteen blocks of 16", std::vector<int>(16, 16), 0},
      {"fifteen blocks of 16", std::vector<int>(15, 16), 16},
      {"300 at once", {300}, 0},
      {"100 and 100", {100, 100}, 56},
      {"empty blocks count nothing", {0, 0, 0}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomPool pool;
    RandomPoolInit(&pool);
    for (int size : c.blocks) {
      Bytes block = Block(static_cast<size_t>(size), 1);
      RandomPoolMix(&pool, block.data(), size);
    }
    uint32_t needed = 99;
    RandomPoolNeeded(&needed, &pool);
    EXPECT_EQ(needed, c.stillWanted);
    uint8_t byte = 0x5A;
    EXPECT_EQ(RandomPoolRead(&byte, 1, &pool), needed ? RSA_NEED_SEED : RSA_OK);
    if (needed) {
      EXPECT_EQ(byte, 0x5A);
    }
  }
}

TEST(RandomPool, ReadsSplitAnywhereGiveTheSameStream) {
  const Bytes seed = Block(16, 3);
  RandomPool whole = SeededPool(seed), split = SeededPool(seed);
  Bytes twenty = Read(whole, 20);
  Bytes first = Read(split, 10), second = Read(split, 10);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, twenty);
}

TEST(RandomPool, EmptyReadLeavesThePoolAlone) {
  RandomPool pool = SeededPool(Block(16, 9));
  Read(pool, 5);
  RandomPool before = pool;
  EXPECT_EQ(RandomPoolRead(nullptr, 0, &pool), RSA_OK);
  EXPECT_EQ(0, std::memcmp(&before, &pool, sizeof(pool)));
}

TEST(RandomPool, ClearedPoolReadsFromAZeroState) {
  RandomPool pool = SeededPool(Block(16, 9));
  RandomPoolClear(&pool);
  Md5PoolModel zero;
  EXPECT_EQ(Read(pool, 40), zero.Read(40));
}

TEST(ByteHelpers, ZeroLengthsDoNothing) {
  uint8_t a[2] = {1, 2}, b[2] = {3, 4};
  CopyBytes(a, b, 0);
  ZeroBytes(a, 0);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
  EXPECT_LT(CompareBytes(a, b, 2), 0);
}

}  // namespace
