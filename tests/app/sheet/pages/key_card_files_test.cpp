// The page's unwired writer of a fetched key card and its codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/sheet/key_generation_page.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

using KeyCardFilesTest = PageTest;

// Each case sets a card text and the three codes, then asks the page to save. The path argument
// supplies only the folder: the expected files are named after the codes, OP for the card and AP
// for the info file. For example, {"AP22", "OP-3"} gives OP-3_keycard.dat and AP22_keycard.info.
TEST_F(KeyCardFilesTest, FilesAreNamedAfterTheCodesOnlyWhenTheyAreSafe) {
  struct Case {
    const char* ap;
    const char* op;
    bool written;
  } cases[] = {{"AP22", "OP-3", true},  {"../AP", "OP", false}, {"AP", "a/b", false},
               {"", "OP", false},       {"AP", "..", false},    {"AP\n", "OP", false}};
  Run([&](CMyPropertySheet& sheet) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.ap << " " << c.op);
      // The folder is rebuilt for every case, so the emptiness check after a refusal sees only
      // what this case wrote.
      std::filesystem::remove_all(dir.file("keys"));
      std::filesystem::create_directory(dir.file("keys"));
      config->CardKeyFile = "before";
      config->keyCardText = "Version: 01\r\n";
      config->keyCardSD = "SD1";
      config->keyCardAP = c.ap;
      config->keyCardOP = c.op;
      FileResult result = sheet.page1.SaveKeyCardFiles(dir.file("keys/anything"));
      EXPECT_EQ(bool(result), c.written) << result.error;
      if (c.written) {
        std::string card = dir.file("keys/OP-3_keycard.dat");
        EXPECT_EQ(ReadFileBytes(card), "Version: 01\r\n");
        EXPECT_EQ(config->CardKeyFile, card);
        EXPECT_EQ(ReadFileBytes(dir.file("keys/AP22_keycard.info")), "SD=SD1\nAP=AP22\nOP=OP-3\n");
      } else {
        EXPECT_EQ(result.error, "The codes from the key server cannot be used as file names.");
        // A refusal leaves the stored card path as it was and writes neither file, even when one
        // of the two codes is acceptable.
        EXPECT_EQ(config->CardKeyFile, "before");
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("keys")));
      }
    }
  });
}

}  // namespace
