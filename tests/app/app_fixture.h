// A headless screen, a private registry file, temporary and help folders, and a
// recorder in place of the desktop's programs, for the application's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources/string_table.h"
#include "platform/shell/launcher.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"
#include "tests/support/temp_dir.h"

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("TROVAX_REGISTRY_FILE", registryFile.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
    setenv("TMPDIR", dir.str().c_str(), 1);
    setenv("TROVAX_HELP_DIR", TROVAX_SOURCE_DIR "/resources/help", 1);
    SetDialogLanguage("en");
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return LaunchResult::Started;
    });
  }
  void TearDown() override {
    PumpPostedMessages();
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    unsetenv("TROVAX_REGISTRY_FILE");
    SetShellLauncher(nullptr);
    for (const std::string& f : ui.Failures()) ADD_FAILURE() << f;
    EXPECT_EQ(ui.Unused(), 0u) << "script steps left unused";
  }

  TempDir dir;
  std::string registryFile = dir.file("registry.reg");
  ForcedUiLanguage english{UiLanguage::English};
  HeadlessUi ui;
  std::vector<std::vector<std::string>> launched;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The texts of a sheet's tabs, in order.
std::vector<std::string> TabTexts(CWnd& sheet);
