// Points the registry at a file in a fresh temporary folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/profile.h"
#include "tests/support/temp_dir.h"

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("config/trovax/registry.reg");
    setenv("TROVAX_REGISTRY_FILE", path_.c_str(), 1);
    SetRegistryKey("Varnholt");
    SetProfileAppName("trovax");
  }
  void TearDown() override { unsetenv("TROVAX_REGISTRY_FILE"); }

  const std::string& path() const { return path_; }
  TempDir dir_;

 private:
  std::string path_;
};
