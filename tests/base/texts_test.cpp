// The base library's texts: the table lookup, printf into a string, and the system's
// error texts, checked against glibc itself: its strerror in the C locale for English and
// its own Russian catalogue (libc.mo) for Russian.
#include "base/texts.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Glibc's Russian message catalogue. The Russian test skips when this file yields no texts.
constexpr char kGlibcRussian[] = "/usr/share/locale/ru/LC_MESSAGES/libc.mo";

// The texts of a GNU message catalogue, each original with its translation (the first
// form of a plural); empty when the file is missing or is no catalogue.
std::map<std::string, std::string> ReadCatalogue(const std::string& path) {
  // A missing or short file gives too few bytes, so word returns 0, the magic check fails and the
  // map comes back empty.
  const std::string data = ReadFileBytes(path);
  std::map<std::string, std::string> texts;
  // Reads the 32-bit word at `at`, low byte first unless swapped. It gives 0 rather than reading
  // past the end.
  auto word = [&](size_t at, bool swapped) -> uint32_t {
    if (at + 4 > data.size()) return 0;
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(uint8_t(data[at + i])) << (swapped ? 8 * (3 - i) : 8 * i);
    return w;
  };
  const uint32_t magic = word(0, false);
  // The magic is accepted in either byte order; the reversed form sets swapped, so every later
  // word is read high byte first.
  if (magic != 0x950412de && magic != 0xde120495) return texts;
  const bool swapped = magic == 0xde120495;
  // The header words at 8, 12 and 16 give the number of texts and where the originals' and
  // translations' tables start.
  const uint32_t count = word(8, swapped), originals = word(12, swapped), translations = word(16, swapped);
  auto text = [&](uint32_t table, uint32_t i) {
    // Each table entry is 8 bytes, a length and then an offset. Entry 2 of a table at 28 is read
    // at 44 and 48. An entry that points past the data gives an empty string.
    const uint32_t length = word(table + 8 * size_t(i), swapped), offset = word(table + 8 * size_t(i) + 4, swapped);
    return offset + size_t(length) <= data.size() ? data.substr(offset, length) : std::string();
  };
  for (uint32_t i = 0; i < count; ++i) {
    std::string translated = text(translations, i);
    // Plural forms are separated by NUL, so cutting at the first NUL keeps only the first form.
    translated = translated.substr(0, translated.find('\0'));
    // emplace keeps the first translation if an original appears twice.
    texts.emplace(text(originals, i), translated);
  }
  return texts;
}

// Forces English only in its own scope, so a caller running under Russian gets the English text to
// look up in the catalogue.
std::string EnglishText(unsigned id) {
  ForcedUiLanguage english(UiLanguage::English);
  return BaseText(id);
}

TEST(SystemErrorTexts, EnglishTextsAreGlibcsOwn) {
  // The C locale makes strerror_l give glibc's untranslated English whatever the environment's
  // locale.
  locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  ASSERT_NE(c, locale_t(0));
  std::set<int> numbers;
  for (const StringEntry& e : BuiltInStrings(UiLanguage::English)) {
    // Only ids from kSystemErrorTextBase up are system error texts; the error number is the id
    // minus that base.
    if (e.id < kSystemErrorTextBase) continue;
    const int number = int(e.id - kSystemErrorTextBase);
    EXPECT_LT(number, kSystemErrorNumberLimit) << e.id;
    numbers.insert(number);
    EXPECT_EQ(e.text, strerror_l(number, c)) << e.id;
  }
  // What calls on files, folders and locks give has a text of its own.
  for (int number : {EPERM, ENOENT, EINTR, EIO, EBADF, EAGAIN, ENOMEM, EACCES, EBUSY, EEXIST, EXDEV,
                     ENOTDIR, EISDIR, EINVAL, ENFILE, EMFILE, EFBIG, ENOSPC, EROFS, ENAMETOOLONG, ENOLCK,
                     ENOTEMPTY, ELOOP, EOPNOTSUPP, ESTALE, EDQUOT}) {
    // A set holds each number at most once, so this checks that the table has a text for the
    // number.
    EXPECT_EQ(numbers.count(number), 1u) << strerror_l(number, c);
  }
  freelocale(c);
}

TEST(SystemErrorTexts, RussianTextsAreGlibcsTranslations) {
  const std::map<std::string, std::string> catalogue = ReadCatalogue(kGlibcRussian);
  if (catalogue.empty()) GTEST_SKIP() << kGlibcRussian << " is missing (Debian package libc-l10n)";
  int checked = 0;
  for (const StringEntry& e : BuiltInStrings(UiLanguage::Russian)) {
    if (e.id < kSystemErrorTextBase) continue;
    const std::string english = EnglishText(e.id);
    const auto found = catalogue.find(english);
    // A text with no counterpart in the catalogue stops the test, since nothing can be compared
    // for it.
    ASSERT_NE(found, catalogue.end()) << e.id << ": " << english;
    EXPECT_EQ(e.text, found->second) << e.id << ": " << english;
    ++checked;
  }
  // Guards against a table with no system texts passing without checking anything.
  EXPECT_GT(checked, 0);
}

TEST(SystemErrorTexts, FollowTheLanguageAndNameAnErrorWithoutText) {
  const struct {
    int number;
    const char* english;
    const char* russian;
  } cases[] = {
      {EACCES, "Permission denied", "Отказано в доступе"},
      {ENOSPC, "No space left on device", "На устройстве не осталось свободного места"},
      {EROFS, "Read-only file system", "Файловая система доступна только для чтения"},
      {EHWPOISON, "System error 133", "Системная ошибка 133"},  // no entry of its own
      {0, "System error 0", "Системная ошибка 0"},
      {-EIO, "System error -5", "Системная ошибка -5"},
      {kSystemErrorNumberLimit + EIO, "System error 205", "Системная ошибка 205"},
  };
  // A number with no text of its own is shown as it was given, including 0 and negative numbers.
  // Numbers at or past the limit get no text either, as the 205 case shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    {
      ForcedUiLanguage english(UiLanguage::English);
      EXPECT_EQ(SystemErrorText(c.number), c.english);
    }
    ForcedUiLanguage russian(UiLanguage::Russian);
    EXPECT_EQ(SystemErrorText(c.number), c.russian);
  }
}

TEST(BaseText, IsTheTableTextOfTheCurrentLanguage) {
  {
    ForcedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(BaseText(142), "Error");
    EXPECT_EQ(BaseText(203), "");  // absent on purpose
    // An id far past the table also gives an empty text.
    EXPECT_EQ(BaseText(99999), "");
  }
  ForcedUiLanguage russian(UiLanguage::Russian);
  EXPECT_EQ(BaseText(142), "Ошибка");
  EXPECT_EQ(BaseText(203), "");
}

TEST(FormatText, FillsTableTextsOfAnyLength) {
  ForcedUiLanguage english(UiLanguage::English);
  // Text 234 is a format that takes two integers.
  EXPECT_EQ(FormatText(BaseText(234).c_str(), 9, 10), "Attempts remaining 9 from 10");
  const std::string longName(5000, 'n');
  // A 5000-character argument comes back whole, so the result is not cut to a fixed buffer.
  EXPECT_EQ(FormatText("[%s]", longName.c_str()), "[" + longName + "]");
  EXPECT_EQ(FormatText("%s", ""), "");
}

}  // namespace
