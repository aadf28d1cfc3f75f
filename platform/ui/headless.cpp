#include "platform/ui/headless.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"

namespace {

const char* KindName(int kind) {
  static const char* names[] = {"a modal step", "a message box", "a file dialog", "a folder dialog"};
  return names[kind];
}

// What an unexpected box gets: the answer that changes nothing.
int SafeAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
  }
}

}  // namespace

HeadlessUi::HeadlessUi(bool install) : installed_(install) {
  if (!install) return;
  previous_ = InstalledUiBackend();
  SetUiBackend(this);
}

HeadlessUi::~HeadlessUi() {
  if (installed_) SetUiBackend(previous_);
}

void HeadlessUi::OnModal(ModalStep step) { script_.push_back(Entry{Kind::Modal, std::move(step), {}, 0, {}}); }

void HeadlessUi::AnswerBox(std::string textPart, int answer) {
  script_.push_back(Entry{Kind::Box, {}, std::move(textPart), answer, {}});
}

void HeadlessUi::AnswerFileDialog(std::optional<std::string> path) {
  script_.push_back(Entry{Kind::File, {}, {}, 0, std::move(path)});
}

void HeadlessUi::AnswerFolderDialog(std::optional<std::string> path) {
  script_.push_back(Entry{Kind::Folder, {}, {}, 0, std::move(path)});
}

void HeadlessUi::Fail(std::string message) { failures_.push_back(std::move(message)); }

bool HeadlessUi::Take(Kind kind, Entry& entry, const std::string& what) {
  if (script_.empty() || script_.front().kind != kind) {
    std::string next = script_.empty() ? "nothing" : KindName(static_cast<int>(script_.front().kind));
    Fail("unexpected " + what + " (the script expected " + next + ")");
    return false;
  }
  entry = std::move(script_.front());
  script_.pop_front();
  return true;
}

COLORREF HeadlessUi::SysColor(int index) {
  switch (index) {
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    default: return RGB(0, 0, 0);
  }
}

void HeadlessUi::RunModal(HWND dialog) {
  for (;;) {
    PumpPostedMessages();
    if (ended_.count(dialog) || !IsWindow(dialog)) break;
    Entry entry;
    if (!Take(Kind::Modal, entry, "modal loop of \"" + dialog->text + "\" with nothing to do")) break;
    if (CWnd* h = HandlerOf(dialog)) entry.step(*h);
  }
  ended_.erase(dialog);
}

int HeadlessUi::ShowMessageBox(const MessageBoxRequest& request) {
  boxes_.push_back(Box{request.owner, request.text, request.caption, request.type});
  if (boxRule_) return boxRule_(request);
  Entry entry;
  if (!Take(Kind::Box, entry, "message box \"" + request.caption + "\": \"" + request.text + "\"")) {
    return SafeAnswer(request.type);
  }
  if (request.text.find(entry.text) == std::string::npos) {
    Fail("message box \"" + request.text + "\" where the script expected \"" + entry.text + "\"");
  }
  return entry.answer;
}

std::optional<std::string> HeadlessUi::ShowFileDialog(const FileDialogRequest& request) {
  fileDialogs_.push_back(request);
  Entry entry;
  if (!Take(Kind::File, entry, "file dialog \"" + request.title + "\"")) return std::nullopt;
  return entry.path;
}

std::optional<std::string> HeadlessUi::ShowFolderDialog(const FolderDialogRequest& request) {
  folderDialogs_.push_back(request);
  Entry entry;
  if (!Take(Kind::Folder, entry, "folder dialog \"" + request.title + "\"")) return std::nullopt;
  return entry.path;
}

void HeadlessUi::SetWaitCursor(bool on) {
  if (on) ++waitCursorShows_;
  waitCursorOn_ = on;
}
