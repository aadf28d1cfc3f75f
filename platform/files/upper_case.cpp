#include "platform/files/upper_case.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// A run of small letters and how each finds its capital: by a fixed distance, or (in a
// run of capital-small pairs that opens with a capital) as the character just before.
struct CaseRange {
  char32_t first;
  char32_t last;
  int shift;  // 0: pairs
};

constexpr CaseRange Shift(char32_t first, char32_t last, int shift) { return {first, last, shift}; }
constexpr CaseRange Pairs(char32_t first, char32_t last) { return {first, last, 0}; }

// In order of `first`, none overlapping. The characters left out have no capital here
// (ß, ı, ĸ, ŉ, ſ, ΐ, ΰ) or are capitals themselves.
constexpr CaseRange kRanges[] = {
    Shift(0x0061, 0x007A, -0x20),   // a-z
    Shift(0x00E0, 0x00F6, -0x20),   // à-ö
    Shift(0x00F8, 0x00FE, -0x20),   // ø-þ
    Shift(0x00FF, 0x00FF, 0x79),    // ÿ: Ÿ
    Pairs(0x0100, 0x012F),          // Ā ā ... Į į
    Pairs(0x0132, 0x0137),          // Ĳ ĳ Ĵ ĵ Ķ ķ
    Pairs(0x0139, 0x0148),          // Ĺ ĺ ... Ň ň: the capitals on odd code points
    Pairs(0x014A, 0x0177),          // Ŋ ŋ ... Ŷ ŷ
    Pairs(0x0179, 0x017E),          // Ź ź Ż ż Ž ž
    Shift(0x03AC, 0x03AC, -0x26),   // ά: Ά
    Shift(0x03AD, 0x03AF, -0x25),   // έ ή ί: Έ Ή Ί
    Shift(0x03B1, 0x03C1, -0x20),   // α-ρ
    Shift(0x03C2, 0x03C2, -0x1F),   // final ς: Σ
    Shift(0x03C3, 0x03CB, -0x20),   // σ-ϋ
    Shift(0x03CC, 0x03CC, -0x40),   // ό: Ό
    Shift(0x03CD, 0x03CE, -0x3F),   // ύ ώ: Ύ Ώ
    Shift(0x0430, 0x044F, -0x20),   // а-я
    Shift(0x0450, 0x045F, -0x50),   // ѐ-џ
    Pairs(0x0460, 0x0481),          // Ѡ ѡ ... Ҁ ҁ
    Pairs(0x048A, 0x04BF),          // Ҋ ҋ ... Ҿ ҿ
    Pairs(0x04C1, 0x04CE),          // Ӂ ӂ ... Ӎ ӎ: the capitals on odd code points
    Shift(0x04CF, 0x04CF, -0x0F),   // ӏ: Ӏ
    Pairs(0x04D0, 0x052F),          // Ӑ ӑ ... Ԯ ԯ
};

constexpr bool InOrder() {
  for (size_t i = 0; i < std::size(kRanges); ++i) {
    if (kRanges[i].last < kRanges[i].first || (i > 0 && kRanges[i].first <= kRanges[i - 1].last)) return false;
  }
  return true;
}
static_assert(InOrder(), "the lookup halves the table: the ranges in order, none overlapping");

}  // namespace

char32_t UpperCaseForNames(char32_t c) {
  auto range = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                [](char32_t ch, const CaseRange& r) { return ch < r.first; });
  if (range == std::begin(kRanges)) return c;
  --range;
  if (c > range->last) return c;
  if (range->shift != 0) return char32_t(int(c) + range->shift);
  return (c - range->first) % 2 == 1 ? c - 1 : c;
}
