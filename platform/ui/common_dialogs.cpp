#include "platform/ui/common_dialogs.h"

#include "platform/ui/backend.h"
#include "platform/ui/window_tree.h"

std::vector<std::pair<std::string, std::string>> ParseFileFilter(std::string_view filter) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < filter.size()) {
    size_t bar = filter.find('|', pos);
    if (bar == std::string_view::npos) bar = filter.size();
    parts.emplace_back(filter.substr(pos, bar - pos));
    pos = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    out.emplace_back(parts[i], parts[i + 1]);
  }
  return out;
}

CFileDialog::CFileDialog(bool openFileDialog, std::string_view, std::string_view fileName,
                         uint32_t flags, std::string_view filter, CWnd* parent)
    : open_(openFileDialog), initial_(fileName), flags_(flags), filter_(filter), parent_(parent) {}

int CFileDialog::DoModal() {
  FileDialogRequest request;
  request.owner = parent_ && parent_->m_hWnd ? parent_->m_hWnd : GetActiveWindow();
  request.open = open_;
  request.title = m_title;
  request.initialPath = initial_;
  request.filters = ParseFileFilter(filter_);
  request.mustExist = (flags_ & OFN_FILEMUSTEXIST) != 0;
  SystemBoxScope scope;
  std::optional<std::string> chosen = GetUiBackend().ShowFileDialog(request);
  if (!chosen) return IDCANCEL;
  path_ = *chosen;
  return IDOK;
}

std::string CFileDialog::GetFileName() const {
  size_t slash = path_.find_last_of('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::optional<std::string> BrowseForFolderDialog(HWND owner, std::string_view title,
                                                 std::string_view initialFolder) {
  FolderDialogRequest request;
  request.owner = IsWindow(owner) ? owner : GetActiveWindow();
  request.title = std::string(title);
  request.initialFolder = std::string(initialFolder);
  SystemBoxScope scope;
  return GetUiBackend().ShowFolderDialog(request);
}
