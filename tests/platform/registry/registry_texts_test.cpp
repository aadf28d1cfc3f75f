// What the settings file (the registry) says when it cannot be read, locked or parsed,
// and when a key or value cannot be used, reads in the user's language: once in
// Russian, where nothing but the paths and names it quotes may be Latin, and once in
// English, word for word.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry_store.h"
#include "registry_fixture.h"
#include "tests/app/immutable_folder.h"
#include "tests/support/russian_text.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader = "Windows Registry Editor Version 5.00";

struct Case {
  std::string name;
  std::function<std::string()> message;  // provokes the failure and gives its text
  std::string english;
  std::vector<std::string> named;  // the paths and names the message quotes
};

void CheckTexts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ForcedUiLanguage russian(UiLanguage::Russian);
      const std::string message = c.message();
      EXPECT_TRUE(ReadsInRussian(message, c.named));
      for (const std::string& part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    ForcedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(c.message(), c.english);
  }
}

class RegistryTextsTest : public RegistryTest {
 protected:
  // A change of the settings, refused; its reason.
  std::string RefusedChange() {
    FileResult written = WriteProfileString("Settings", "Folder", "/keys");
    EXPECT_FALSE(written);
    return written.error;
  }
};

TEST_F(RegistryTextsTest, ADamagedFileSaysWhereAndWhat) {
  fs::create_directories(fs::path(path()).parent_path());
  const std::string header = kHeader + "\n";
  const std::string key = "[HKEY_CURRENT_USER\\A]\n";
  const std::string notUtf16 = std::string("\xFF\xFE", 2) + "W";
  const struct {
    std::string text;
    unsigned line;
    std::string fault;
  } files[] = {
      {key, 1, "The file does not start with \"" + kHeader + "\"."},
      {notUtf16, 1, "The file holds text in an encoding other than UTF-8 and UTF-16."},
      {header + key + "\"b\"=\"\xE9\"\n", 3, "The file holds text in an encoding other than UTF-8 and UTF-16."},
      {header + "[HKEY_CURRENT_USER\\A\n", 2, "A key line must hold a path in brackets that starts with its hive (HKEY_...)."},
      {header + "[-HKEY_CURRENT_USER\\A]\n", 2, "A key line must hold a path in brackets that starts with its hive (HKEY_...)."},
      {header + key + "plain text\n", 3, "A line is neither a key nor a value."},
      {header + "\"a\"=\"b\"\n", 2, "A value stands before the first key."},
      {header + key + "\"a\"\n", 3, "A value line must have the form \"name\"=data."},
      {header + key + "\"a\"=\"unclosed\n", 3, "A value line must have the form \"name\"=data."},
      {header + key + "\"a\"=dword:xyz\n", 3, "The data of a value is damaged or of an unknown form."},
      {header + key + "\"a\"=hex(1):4\n", 3, "The data of a value is damaged or of an unknown form."},
      {header + key + "\"a\"=-\n", 3, "The data of a value is damaged or of an unknown form."},
  };
  std::vector<Case> cases;
  for (const auto& f : files) {
    cases.push_back({f.fault,
                     [&] {
                       WriteFileBytes(path(), f.text);
                       return RefusedChange();
                     },
                     "The settings file " + path() + " is damaged (line " + std::to_string(f.line) + "): " + f.fault,
                     {path()}});
    // The header the file lacks is quoted as it must stand.
    if (f.fault.find(kHeader) != std::string::npos) cases.back().named.push_back(kHeader);
  }
  CheckTexts(cases);
}

TEST_F(RegistryTextsTest, AFileThatCannotBeReadOrLocked) {
  ASSERT_TRUE(WriteProfileString("Settings", "Folder", "/old"));
  const std::string folder = fs::path(path()).parent_path().string();
  CheckTexts({
      {"the read fails",
       [&] {
         FileFailureSeam seam({.failAtStep = 1, .pathSuffix = "registry.reg"});
         return RefusedChange();
       },
       "The settings file cannot be read: Cannot read the file " + path() + ": Input/output error.",
       {path()}},
      {"a folder in place of the file",
       [&] {
         fs::rename(path(), path() + ".kept");
         fs::create_directory(path());
         const std::string error = ReadRegistry().error;
         fs::remove(path());
         fs::rename(path() + ".kept", path());
         return error;
       },
       "The settings file cannot be read: Cannot use " + path() + " as a file: it is a folder.",
       {path()}},
  });

  // A lock file that cannot be made: the folder takes nothing new.
  fs::remove(path() + ".lock");
  ImmutableFolder immutable(folder);
  if (!immutable.Set()) {
    std::cout << "The immutable flag cannot be set here: the lock is not tried.\n";
    return;
  }
  CheckTexts({{"the lock file cannot be made", [&] { return RefusedChange(); },
               "Cannot lock the settings file " + path() + ".lock: Operation not permitted.",
               {path() + ".lock"}}});
}

TEST_F(RegistryTextsTest, KeysAndValuesThatCannotBeUsed) {
  CRegKey keys;
  ASSERT_EQ(keys.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
  ASSERT_EQ(keys.SetStringValue("Key: alice", "/keys/secret.key"), RegStatus::Success);
  // The reason a call on a key left, after checking its status.
  auto reason = [](CRegKey& key, RegStatus status, RegStatus expected) {
    EXPECT_EQ(status, expected);
    return key.LastError();
  };
  const std::string keyNameFault =
      "The registry key name cannot be used: it is empty, has an empty or over-long part, or holds characters a key "
      "name cannot hold.";
  CheckTexts({
      {"an empty key name",
       [&] {
         CRegKey key;
         return reason(key, key.Create(HKEY_CURRENT_USER, ""), RegStatus::InvalidParameter);
       },
       keyNameFault, {}},
      {"a key name with an empty part",
       [&] {
         CRegKey key;
         return reason(key, key.Create(HKEY_CURRENT_USER, "Software\\\\Double"), RegStatus::InvalidParameter);
       },
       keyNameFault, {}},
      {"a key name part over 255 characters",
       [&] {
         CRegKey key;
         return reason(key, key.Open(HKEY_CURRENT_USER, "Software\\" + std::string(256, 'k')), RegStatus::InvalidParameter);
       },
       keyNameFault, {}},
      {"a value name with a line break",
       [&] { return reason(keys, keys.SetStringValue("bad\nname", "x"), RegStatus::InvalidParameter); },
       "The registry value name cannot be used: it is too long or holds characters a value name cannot hold.", {}},
      {"a text that is not UTF-8",
       [&] {
         FileResult written = WriteProfileString("Settings", "Folder", "/keys/\xFF");
         EXPECT_FALSE(written);
         return written.error;
       },
       "The text to store in the registry is not valid UTF-8.", {}},
      {"a key that is not there",
       [&] {
         CRegKey key;
         return reason(key, key.Open(HKEY_CURRENT_USER, "Software\\Nowhere"), RegStatus::NotFound);
       },
       "The registry key HKEY_CURRENT_USER\\Software\\Nowhere does not exist.", {"HKEY_CURRENT_USER\\Software\\Nowhere"}},
      {"a key not open",
       [&] {
         CRegKey key;
         return reason(key, key.SetDWORDValue("count", 1), RegStatus::InvalidHandle);
       },
       "The registry key is not open.", {}},
      {"a value that is not there",
       [&] {
         std::string text;
         return reason(keys, keys.QueryStringValue("Key: bob", text), RegStatus::NotFound);
       },
       "The registry value \"Key: bob\" does not exist.", {"Key: bob"}},
      {"a value of another type",
       [&] {
         uint32_t number = 0;
         return reason(keys, keys.QueryDWORDValue("Key: alice", number), RegStatus::WrongType);
       },
       "The registry value \"Key: alice\" is of another type.", {"Key: alice"}},
  });
}

}  // namespace
