#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "platform/resources/string_table.h"
#include "tests/support/temp_dir.h"

namespace {

// Every user-text id the program's windows, messages and runs name; the system's error
// texts (600 + the error number) are checked against glibc by their own test.
const unsigned kNamedIds[] = {
    116, 141, 142, 143, 144, 145, 146, 147, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161,
    162, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182,
    183, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 197, 198, 199, 200, 201, 202,
    204, 205, 206, 207, 208, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222,
    223, 224, 225, 226, 227, 230, 234, 235, 237, 238, 240, 241, 243, 244, 245, 246, 247, 248,
    249, 250, 251, 252, 253, 254, 255, 256, 259, 260, 261, 262, 263, 264, 266, 273, 275, 276,
    277, 300,
    301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
    321, 322, 323, 324, 325, 326,
    340,
    362, 363, 364, 365, 366, 367, 368, 369, 370, 371, 372,
    380, 381,
    400, 401, 402, 403, 404, 405,
    430, 431, 432, 433,
    440, 441, 442, 443, 444, 445, 446, 447, 448, 449,
    450, 451, 452, 453, 454, 455, 456, 457, 458, 459,
    460, 461, 462, 463, 464, 465, 466, 467, 468, 469, 470,
    475, 476,
    480, 481, 482, 483, 484, 485, 486, 487, 488, 489, 490, 491, 492, 493, 494, 495, 496, 497,
    498, 499, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509,
    510, 511, 512, 513, 514, 515, 516, 517, 519, 520, 521, 522, 523, 524, 525, 526, 527,
    530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 540, 541, 542, 543, 544, 546, 547, 548, 549,
    550, 551, 552, 553, 554, 555, 556, 557, 558, 559, 560, 561, 562, 563,
    564, 565, 566, 567, 568, 569, 570, 571, 572, 573, 574, 575, 576, 577, 578, 579, 580, 581,
    582, 583, 584, 585, 586, 587, 588, 589, 590, 591, 592, 593};

std::optional<std::string_view> Find(UiLanguage language, unsigned id) {
  for (const StringEntry& e : BuiltInStrings(language)) {
    if (e.id == id) return e.text;
  }
  return std::nullopt;
}

// The printf conversions of a text, in order ("%%" is no conversion).
std::vector<std::string> Conversions(std::string_view text) {
  static const std::regex conversion(R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t)?[diouxXeEfgGaAcspn%])");
  std::vector<std::string> found;
  std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), conversion); it != std::sregex_iterator(); ++it) {
    if (it->str() != "%%") found.push_back(it->str());
  }
  return found;
}

TEST(StringTable, EveryNamedIdExistsInBothLanguages) {
  for (unsigned id : kNamedIds) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Russian}) {
      std::optional<std::string_view> text = Find(language, id);
      ASSERT_TRUE(text.has_value()) << id;
      EXPECT_FALSE(text->empty()) << id;
    }
  }
  std::set<unsigned> english, russian, named;
  for (const StringEntry& e : BuiltInStrings(UiLanguage::English)) english.insert(e.id);
  for (const StringEntry& e : BuiltInStrings(UiLanguage::Russian)) russian.insert(e.id);
  EXPECT_EQ(english, russian);
  for (unsigned id : english) {
    if (id < kSystemErrorTextBase) named.insert(id);
  }
  EXPECT_EQ(named, std::set<unsigned>(std::begin(kNamedIds), std::end(kNamedIds)));
}

// A Russian user reads every text in Russian: none stands in English by oversight. The
// few that read the same in both tables are data (the API prefixes, the help languages)
// or the system's own words, which it shows in both languages as they are.
TEST(StringTable, EveryRussianTextIsTranslated) {
  const std::set<unsigned> sameInBoth = {116, 273, 311, 312, 313, 314};
  for (const StringEntry& e : BuiltInStrings(UiLanguage::English)) {
    const std::string_view russian = *Find(UiLanguage::Russian, e.id);
    EXPECT_EQ(russian == e.text, sameInBoth.count(e.id) == 1) << e.id << ": " << e.text;
  }
}

TEST(StringTable, RussianTextsKeepTheEnglishConversions) {
  for (const StringEntry& e : BuiltInStrings(UiLanguage::English)) {
    EXPECT_EQ(Conversions(*Find(UiLanguage::Russian, e.id)), Conversions(e.text)) << e.id;
  }
  EXPECT_EQ(Conversions(*Find(UiLanguage::English, 210)), std::vector<std::string>{"% s"});
  EXPECT_EQ(Conversions(*Find(UiLanguage::English, 175)), (std::vector<std::string>{"%s", "%s", "%i"}));
}

TEST(StringTable, TextsStandAsTheSystemWroteThem) {
  ForcedUiLanguage english(UiLanguage::English);
  struct Case {
    unsigned id;
    const char* text;
  } const cases[] = {
      {247, "*Have lehgth > 7"},
      {252, "Key`s password"},
      {253, "Token`s password"},
      {250, "Passwords PFX are not equival"},
      {204, "%s\nError code: %i"},
      {191, "\nSelected key card is probably \nmodified (corrupt)."},
      {201, "Keys have been successfully generated.\nTo continue operation, register your public key \nfrom the file "},
      {219, "Attention, you select \"Link the keys to the computer.\"\nThis feature will protect your key from theft, "
            "but would deprive the possibility to use these keys to other computers.\n\nLink the keys to the computer?"},
      {273, "en,ru,de"},
      {116, "api;kapi"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadResString(c.id), c.text) << c.id;
}

TEST(StringTable, CaptionOfTheSuccessBoxIsMissingInBothLanguages) {
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Russian}) {
    ForcedUiLanguage forced(language);
    EXPECT_EQ(LoadResString(203), "");
    char buffer[16] = "untouched";
    EXPECT_EQ(LoadStringA(203, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
  }
}

// The sheet finds the import page's tab by comparing its text with entry 213, so the
// entry must equal the caption of that page's template in each language.
TEST(StringTable, ImportTabTextMatchesThePageCaption) {
  for (auto [language, folder] : {std::pair{UiLanguage::English, "en"}, std::pair{UiLanguage::Russian, "ru"}}) {
    std::string dlg = ReadFileBytes(std::string(TROVAX_SOURCE_DIR) + "/resources/dialogs/" + folder + "/105.dlg");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dlg, m, std::regex("dialog 105 [^\"]*\"([^\"]*)\"")));
    ForcedUiLanguage forced(language);
    EXPECT_EQ(LoadResString(213), m[1].str()) << folder;
  }
}

// The Russian rule hints name what the phrase still needs, as the English ones do.
TEST(StringTable, RussianRuleHintsSayWhatIsNeeded) {
  ForcedUiLanguage russian(UiLanguage::Russian);
  for (unsigned id : {243u, 244u, 245u, 246u, 247u}) {
    EXPECT_EQ(LoadResString(id).rfind("*Нуж", 0), 0u) << id << ": " << LoadResString(id);
  }
}

// One Russian term for the key card, "ключевая карта", in the strings, the dialogs and
// the help pages alike.
TEST(StringTable, RussianTextsNameTheKeyCardOneWay) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> texts;
  for (const StringEntry& e : BuiltInStrings(UiLanguage::Russian)) {
    texts.emplace_back("string " + std::to_string(e.id), std::string(e.text));
  }
  for (const char* folder : {"/resources/dialogs/ru", "/resources/help/ru"}) {
    for (const auto& f : fs::directory_iterator(std::string(TROVAX_SOURCE_DIR) + folder)) {
      texts.emplace_back(f.path().string(), ReadFileBytes(f.path().string()));
    }
  }
  int named = 0;
  for (const auto& [where, text] : texts) {
    EXPECT_EQ(text.find("карточ"), std::string::npos) << where;
    if (text.find("ключевой карт") != std::string::npos || text.find("ключевую карт") != std::string::npos ||
        text.find("ключевая карт") != std::string::npos) {
      ++named;
    }
  }
  EXPECT_GT(named, 10);
}

TEST(StringTable, LanguageFollowsTheLocaleVariables) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    UiLanguage expected;
  } const cases[] = {
      {nullptr, nullptr, nullptr, UiLanguage::English},
      {nullptr, nullptr, "ru_RU.UTF-8", UiLanguage::Russian},
      {nullptr, nullptr, "en_US.UTF-8", UiLanguage::English},
      {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", UiLanguage::Russian},
      {"C", "ru_RU.UTF-8", "ru_RU.UTF-8", UiLanguage::English},
      {"ru_UA", nullptr, "de_DE", UiLanguage::Russian},
      {"", "", "ru", UiLanguage::Russian},  // empty values do not count
      {nullptr, nullptr, "C.UTF-8", UiLanguage::English},
  };
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value) setenv(name, value, 1); else unsetenv(name);
    };
    set("LC_ALL", c.all);
    set("LC_MESSAGES", c.messages);
    set("LANG", c.lang);
    EXPECT_EQ(UiLanguageFromEnvironment(), c.expected) << (c.lang ? c.lang : "-");
    EXPECT_EQ(CurrentUiLanguage(), c.expected);
  }
  setenv("LANG", "ru_RU.UTF-8", 1);
  {
    ForcedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(LoadResString(142), "Error");
  }
  EXPECT_EQ(LoadResString(142), "Ошибка");
  unsetenv("LANG");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
}

TEST(LoadStringA, CutsToTheBufferWithoutSplittingACharacter) {
  ForcedUiLanguage russian(UiLanguage::Russian);
  char buffer[32];
  EXPECT_EQ(LoadStringA(142, buffer, sizeof buffer), 12);  // "Ошибка": six letters, 12 bytes
  EXPECT_STREQ(buffer, "Ошибка");
  EXPECT_EQ(LoadStringA(142, buffer, 12), 10);  // 11 bytes would split the last letter
  EXPECT_STREQ(buffer, "Ошибк");
  EXPECT_EQ(LoadStringA(142, buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadStringA(142, buffer, 0), 0);
  EXPECT_EQ(LoadStringA(142, nullptr, 10), 0);
  EXPECT_EQ(LoadStringA(9999, buffer, sizeof buffer), 0);
  ForcedUiLanguage english(UiLanguage::English);
  EXPECT_EQ(LoadStringA(264, buffer, 3), 2);
  EXPECT_STREQ(buffer, "Ex");
}

}  // namespace
