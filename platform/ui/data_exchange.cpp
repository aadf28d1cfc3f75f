#include "platform/ui/data_exchange.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"

namespace {

std::string FrameworkText(const char* english, const char* russian) {
  return DialogLanguage() == "ru" ? russian : english;
}

void FailWith(CDataExchange* dx, const std::string& message) {
  MessageBoxA(dx->m_pDlgWnd ? dx->m_pDlgWnd->m_hWnd : nullptr, message, "",
              MB_ICONEXCLAMATION | MB_OK);
  dx->Fail();
}

size_t CountChars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
  last_ = m_pDlgWnd && m_pDlgWnd->m_hWnd ? m_pDlgWnd->m_hWnd->Child(id) : nullptr;
  return last_;
}

void CDataExchange::Fail() { throw DataExchangeFailure{}; }

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  if (HWND w = dx->PrepareCtrl(id)) control.Attach(w);
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w) return;
  CWnd* c = HandlerOf(w);
  if (dx->m_bSaveAndValidate) value = c->GetWindowText();
  else c->SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, int id, SecureString& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w) return;
  CWnd* c = HandlerOf(w);
  if (dx->m_bSaveAndValidate) {
    std::string text = c->GetWindowText();
    value.assign(text);
    OPENSSL_cleanse(text.data(), text.size());
  } else {
    c->SetWindowText(value.view());
  }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w) return;
  CWnd* c = HandlerOf(w);
  if (!dx->m_bSaveAndValidate) {
    c->SetWindowText(std::to_string(value));
    return;
  }
  std::string text = c->GetWindowText();
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  bool ok = end != p && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
  while (ok && (*end == ' ' || *end == '\t')) ++end;
  if (!ok || *end != '\0') {
    FailWith(dx, FrameworkText("Enter an integer.", "Введите целое число."));
  }
  value = static_cast<int>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w) return;
  auto* b = static_cast<CButton*>(HandlerOf(w));
  if (dx->m_bSaveAndValidate) value = b->GetCheck();
  else b->SetCheck(value);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (!first || !first->parent) return;
  auto& kids = first->parent->children;
  size_t start = 0;
  while (start < kids.size() && kids[start].get() != first) ++start;
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (size_t i = start; i < kids.size(); ++i) {
    Window* k = kids[i].get();
    if (i != start && (k->style & StyleGroup)) break;
    if (k->kind != WindowKind::RadioButton) continue;
    auto* b = static_cast<CButton*>(HandlerOf(k));
    if (dx->m_bSaveAndValidate) {
      if (b->GetCheck() == BST_CHECKED) value = index;
    } else {
      b->SetCheck(index == value ? BST_CHECKED : BST_UNCHECKED);
    }
    ++index;
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w || w->kind != WindowKind::ComboBox) return;
  auto* c = static_cast<CComboBox*>(HandlerOf(w));
  if (dx->m_bSaveAndValidate) value = c->GetCurSel();
  else c->SetCurSel(value);
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w) return;
  CWnd* c = HandlerOf(w);
  if (dx->m_bSaveAndValidate) {
    value = c->GetWindowText();
  } else if (w->kind == WindowKind::ComboBox) {
    (void)static_cast<CComboBox*>(c)->SelectString(-1, value);
  }
}

void DDX_DateTimeCtrl(CDataExchange* dx, int id, std::time_t& value) {
  HWND w = dx->PrepareCtrl(id);
  if (!w || w->kind != WindowKind::DateTime) return;
  auto* c = static_cast<CDateTimeCtrl*>(HandlerOf(w));
  if (dx->m_bSaveAndValidate) value = c->GetTime();
  else c->SetTime(value);
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count) {
  if (dx->m_bSaveAndValidate) {
    if (CountChars(value) > static_cast<size_t>(count)) {
      std::string text = FrameworkText("Enter no more than %d characters.",
                                       "Введите не более %d символов.");
      text.replace(text.find("%d"), 2, std::to_string(count));
      FailWith(dx, text);
    }
  } else if (HWND w = dx->LastCtrl(); w && w->kind == WindowKind::Edit) {
    static_cast<CEdit*>(HandlerOf(w))->SetLimitText(count);
  }
}
