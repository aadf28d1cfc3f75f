// The code-phrase and PFX password fields of the key generation page: each is capped at
// 32 characters, the strength label names the first rule the phrase still misses, and
// the "Repeat phrase" label turns green or red by whether the copies agree. The display
// only advises; the run checks the phrases itself.
#include <openssl/crypto.h>

#include "app/helpers/code_phrase.h"
#include "app/helpers/password_rules.h"
#include "app/settings/config.h"
#include "app/sheet/dialog_items.h"
#include "app/sheet/key_generation_page.h"
#include "platform/resources/string_table.h"

namespace {

constexpr int kMaxPhraseLength = 32;
constexpr int kLimitMessage = 275;  // "Max count symbols for password is %d."
constexpr COLORREF kFailing = RGB(127, 0, 0);
constexpr COLORREF kValid = RGB(0, 127, 0);
constexpr int kUnusableCharacter = 325;

// An edit's text in a wiping buffer, no copy left behind.
SecureString TextOf(const CWnd& edit) {
  std::string text = edit.GetWindowText();
  SecureString out(text);
  OPENSSL_cleanse(text.data(), text.size());
  return out;
}

void ShowMatch(const CWnd& first, const CWnd& second, CColorStatic& label) {
  SecureString repeat = TextOf(second);
  if (repeat.empty()) return;  // the label keeps its last colour
  label.SetTextColor(TextOf(first) == repeat ? kValid : kFailing);
}

}  // namespace

void CMyPropertyPage1::ShowPhraseStrength(std::string_view phrase, CColorStatic& label) {
  label.SetTextColor(kFailing);
  // The rules judge the bytes the key library will get.
  SecureString bytes;
  if (!CodePhraseBytes(phrase, bytes)) {
    label.SetWindowText(LoadResString(kUnusableCharacter));
    return;
  }
  std::string_view b = bytes.view();
  int failing = !HasUpper(b)       ? 243
                : !HasLower(b)     ? 244
                : !HasDigit(b)     ? 245
                : !HasSpecial(b)   ? 246
                : !IsLongEnough(b) ? 247
                                   : 0;
  if (failing) {
    label.SetWindowText(LoadResString(failing));
    return;
  }
  label.SetWindowText(LoadResString(248));
  label.SetTextColor(kValid);
}

void CMyPropertyPage1::OnCodePhraseChange() {
  LimitFieldLength(&m_phrase, kMaxPhraseLength, LoadResString(kLimitMessage));
  if (m_location.GetCurSel() != 0) return;  // a token's password: the labels are hidden
  ShowPhraseStrength(TextOf(m_phrase).view(), m_phraseStrength);
  OnCodePhraseRepeatChange();
}

void CMyPropertyPage1::OnCodePhraseRepeatChange() {
  LimitFieldLength(&m_phraseRepeat, kMaxPhraseLength, LoadResString(kLimitMessage));
  if (m_location.GetCurSel() != 0) return;
  ShowMatch(m_phrase, m_phraseRepeat, m_phraseMatch);
}

void CMyPropertyPage1::OnPfxPasswordChange() {
  LimitFieldLength(&m_pfx, kMaxPhraseLength, LoadResString(kLimitMessage));
  if (Config::Instance()->keyCardSource != 2) return;
  ShowPhraseStrength(TextOf(m_pfx).view(), m_pfxStrength);
  OnPfxRepeatChange();
}

void CMyPropertyPage1::OnPfxRepeatChange() {
  LimitFieldLength(&m_pfxRepeat, kMaxPhraseLength, LoadResString(kLimitMessage));
  if (m_location.GetCurSel() != 0) return;
  ShowMatch(m_pfx, m_pfxRepeat, m_pfxMatch);
}
