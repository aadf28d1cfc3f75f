// A screen for the import that records what it is shown.
#pragma once

#include <string>
#include <vector>

#include "app/runs/import_public_key.h"

class RecordingScreen : public KeyImportScreen {
 public:
  void ShowWaitLabels(bool show) override { waits.push_back(show); }
  void ConfirmFileImport(const std::string& path, const KeyHandle& key) override {
    confirmations.push_back(FileImportConfirmation(path, key));
  }
  std::vector<bool> waits;
  std::vector<std::string> confirmations;
};
