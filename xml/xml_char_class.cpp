#include "xml/xml_char_class.h"

#include <array>

namespace {
constexpr std::array<unsigned char, 256> kTable = XmlCharClassTable();
}  // namespace

// The exported table is a plain array so a lookup costs one load.
const unsigned char XmlCharClass[256] = {
#define R(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
};
