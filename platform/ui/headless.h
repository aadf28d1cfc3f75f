// The headless backend: no screen. Tests drive the windows directly (user_input.h) and
// script what the modal loops and the system's boxes and dialogs get, in order; anything
// the script does not expect is recorded as a failure.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

class CWnd;

class HeadlessUi : public UiBackend {
 public:
  using ModalStep = std::function<void(CWnd& dialog)>;

  // Becomes the backend in use until it goes (unless `install` is false).
  HeadlessUi() : HeadlessUi(true) {}
  explicit HeadlessUi(bool install);
  ~HeadlessUi() override;

  // The next thing a modal loop does while its dialog is up.
  void OnModal(ModalStep step);
  // The next message box, whose text must contain `textPart`, is answered with `answer`.
  void AnswerBox(std::string textPart, int answer);
  // From now on every message box gets the answer of `rule` in place of the script's
  // (boxes whose number and order a test does not know beforehand); an empty rule goes
  // back to the script.
  void AnswerBoxesBy(std::function<int(const MessageBoxRequest&)> rule) { boxRule_ = std::move(rule); }
  // The next file or folder dialog gives `path` (nullopt: cancelled).
  void AnswerFileDialog(std::optional<std::string> path);
  void AnswerFolderDialog(std::optional<std::string> path);

  struct Box {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
  };
  const std::vector<Box>& Boxes() const { return boxes_; }
  const std::vector<FileDialogRequest>& FileDialogs() const { return fileDialogs_; }
  const std::vector<FolderDialogRequest>& FolderDialogs() const { return folderDialogs_; }
  // Unexpected boxes and dialogs, mismatches, modal loops left without a step.
  const std::vector<std::string>& Failures() const { return failures_; }
  // Script entries that nothing used.
  size_t Unused() const { return script_.size(); }
  int WaitCursorShows() const { return waitCursorShows_; }
  bool WaitCursorOn() const { return waitCursorOn_; }

  CSize DialogBaseUnits() override { return CSize{6, 13}; }
  CRect TabFrame() override { return CRect{4, 22, 4, 4}; }
  COLORREF SysColor(int index) override;
  void Created(HWND) override {}
  void Destroying(HWND) override {}
  void Changed(HWND, Change) override {}
  void RunModal(HWND dialog) override;
  void EndModal(HWND dialog) override { ended_.insert(dialog); }
  void Posted() override {}
  void TimerChanged(HWND, uintptr_t, UINT, bool) override {}
  int ShowMessageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> ShowFolderDialog(const FolderDialogRequest& request) override;
  void SetWaitCursor(bool on) override;

 private:
  enum class Kind { Modal, Box, File, Folder };
  struct Entry {
    Kind kind;
    ModalStep step;
    std::string text;
    int answer = 0;
    std::optional<std::string> path;
  };
  bool Take(Kind kind, Entry& entry, const std::string& what);
  void Fail(std::string message);

  bool installed_;
  UiBackend* previous_ = nullptr;
  std::deque<Entry> script_;
  std::function<int(const MessageBoxRequest&)> boxRule_;
  std::set<HWND> ended_;
  std::vector<Box> boxes_;
  std::vector<FileDialogRequest> fileDialogs_;
  std::vector<FolderDialogRequest> folderDialogs_;
  std::vector<std::string> failures_;
  int waitCursorShows_ = 0;
  bool waitCursorOn_ = false;
};
