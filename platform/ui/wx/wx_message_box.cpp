#include "platform/ui/wx/wx_message_box.h"

#include <wx/artprov.h>
#include <wx/statbmp.h>
#include <wx/stockitem.h>

#include <algorithm>

#include "platform/resources/string_table.h"
#include "platform/ui/wx/wx_peers.h"

namespace {

// A box's text wraps at a space past five eighths of the screen's width, as the
// system's boxes do, and never before this width.
constexpr int kLeastTextWidth = 400;
constexpr int kMinButtonWidth = 88;

// Labels the toolkit has no stock item (and so no translation) for.
constexpr unsigned kAbortLabel = 462;
constexpr unsigned kRetryLabel = 463;
constexpr unsigned kIgnoreLabel = 464;

struct Choice {
  int answer;
  wxWindowID stock;  // wxID_NONE: labelled from the string table
  unsigned label;
  const char* name;
};

constexpr Choice kOk{IDOK, wxID_OK, 0, "ok"};
constexpr Choice kCancel{IDCANCEL, wxID_CANCEL, 0, "cancel"};
constexpr Choice kYes{IDYES, wxID_YES, 0, "yes"};
constexpr Choice kNo{IDNO, wxID_NO, 0, "no"};
constexpr Choice kAbort{IDABORT, wxID_NONE, kAbortLabel, "abort"};
constexpr Choice kRetry{IDRETRY, wxID_NONE, kRetryLabel, "retry"};
constexpr Choice kIgnore{IDIGNORE, wxID_NONE, kIgnoreLabel, "ignore"};

// The buttons of a box type, left to right as the system's boxes have them.
std::vector<Choice> ChoicesOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE: return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL: return {kYes, kNo, kCancel};
    case MB_YESNO: return {kYes, kNo};
    case MB_RETRYCANCEL: return {kRetry, kCancel};
    default: return {kOk};
  }
}

// The icon the type asks for; a type that names none gets the question mark when it
// asks Yes or No, else the information sign.
const char* IconKindOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return "error";
    case MB_ICONWARNING: return "warning";
    case MB_ICONQUESTION: return "question";
    case MB_ICONINFORMATION: return "information";
    default: break;
  }
  UINT set = type & MB_TYPEMASK;
  return set == MB_YESNO || set == MB_YESNOCANCEL ? "question" : "information";
}

wxArtID ArtOf(const std::string& kind) {
  if (kind == "error") return wxART_ERROR;
  if (kind == "warning") return wxART_WARNING;
  if (kind == "question") return wxART_QUESTION;
  return wxART_INFORMATION;
}

unsigned long& LastSerial() {
  static unsigned long serial = 0;
  return serial;
}

}  // namespace

WxMessageBox::WxMessageBox(wxWindow* owner, const MessageBoxRequest& request)
    : serial_(++LastSerial()), iconKind_(IconKindOf(request.type)), message_(request.text) {
  std::vector<Choice> choices = ChoicesOf(request.type);
  // Escape and the close box answer as the system's box does: Cancel where there is one,
  // OK in a box that has nothing else; a question without Cancel must be answered.
  for (const Choice& c : choices) {
    if (c.answer == IDCANCEL || (c.answer == IDOK && choices.size() == 1)) escapeAnswer_ = c.answer;
  }
  long style = wxCAPTION | wxSYSTEM_MENU | (escapeAnswer_ ? wxCLOSE_BOX : 0);
  Create(owner, wxID_ANY, ToWx(request.caption), wxDefaultPosition, wxDefaultSize, style);
  SetEscapeId(wxID_NONE);

  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(ArtOf(iconKind_), wxART_MESSAGE_BOX)), 0,
            wxALIGN_TOP | wxRIGHT, 14);
  text_ = new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(ToWx(request.text)));
  text_->Wrap(std::max(kLeastTextWidth, wxGetDisplaySize().x * 5 / 8));
  body->Add(text_, 1, wxALIGN_CENTER_VERTICAL);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  for (const Choice& c : choices) {
    wxString label = c.stock != wxID_NONE ? wxGetStockLabel(c.stock) : ToWx(LoadResString(c.label));
    auto* b = new wxButton(this, wxID_ANY, label);
    wxSize best = b->GetBestSize();
    b->SetMinSize(wxSize(std::max(kMinButtonWidth, best.x + 16), best.y + 4));
    int answer = c.answer;
    b->Bind(wxEVT_BUTTON, [this, answer](wxCommandEvent&) { EndModal(answer); });
    row->Add(b, 0, wxLEFT, 8);
    buttons_.push_back(Button{b, c.answer, c.name});
  }

  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(body, 1, wxEXPAND | wxALL, 16);
  whole->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  SetSizerAndFit(whole);

  size_t first = (request.type & MB_DEFBUTTON2) && buttons_.size() > 1 ? 1 : 0;
  buttons_[first].button->SetDefault();
  buttons_[first].button->SetFocus();

  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& ev) {
    if (ev.GetKeyCode() != WXK_ESCAPE || ev.HasAnyModifiers()) {
      ev.Skip();
      return;
    }
    if (escapeAnswer_) EndModal(escapeAnswer_);
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& ev) {
    if (escapeAnswer_) EndModal(escapeAnswer_);
    else if (ev.CanVeto()) ev.Veto();
  });
  if (owner) CentreOnParent();
  else CentreOnScreen();
}

int WxMessageBox::Run() {
  int answer = ShowModal();
  for (const Button& b : buttons_) {
    if (b.answer == answer) return answer;
  }
  // Closed by other means than ours: the answer that changes nothing.
  return escapeAnswer_ ? escapeAnswer_ : buttons_.back().answer;
}
