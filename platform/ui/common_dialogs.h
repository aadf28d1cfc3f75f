// The system's file-open and folder dialogs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr uint32_t OFN_EXPLORER = 0x00080000;
inline constexpr uint32_t OFN_ENABLESIZING = 0x00800000;

class CFileDialog {
 public:
  // `filter` in the framework's form: "Name|pattern|Name|pattern||".
  CFileDialog(bool openFileDialog, std::string_view defaultExtension = {},
              std::string_view fileName = {}, uint32_t flags = 0, std::string_view filter = {},
              CWnd* parent = nullptr);
  int DoModal();  // IDOK or IDCANCEL
  std::string GetPathName() const { return path_; }
  std::string GetFileName() const;
  std::string m_title;  // the dialog's title; empty gives the system's

 private:
  bool open_;
  std::string initial_;
  uint32_t flags_;
  std::string filter_;
  CWnd* parent_;
  std::string path_;
};

// Splits a framework filter into (name, pattern) pairs.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(std::string_view filter);

// The folder browser: the folder chosen, nullopt on cancel.
std::optional<std::string> BrowseForFolderDialog(HWND owner, std::string_view title,
                                                 std::string_view initialFolder);
