// The token key list behind "Show" on the token page.
#include "app/sheet/main_sheet.h"
#include "app/sheet/token_keys_page.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"
#include "signature/frame/library.h"

void CMyPropertySheet::OnShowTokenKeys() {
  const KeyDevice* device = page3.SelectedDevice();
  if (!device || CryptoEngineControl(device->engine, CmdIsReady) <= 0 ||
      CryptoEngineControl(device->engine, CmdGetSlotCount) <= 0) {
    MessageBoxA(m_hWnd, LoadResString(172), LoadResString(142), MB_ICONWARNING);
    page3.password.clear();
    return;
  }
  // The program's text is UTF-8 already: the password goes to the token as typed.
  std::string typed = page3.m_password.GetWindowText();
  SecureString pin(typed);
  OPENSSL_cleanse(typed.data(), typed.size());
  if (pin.empty()) {
    MessageBoxA(m_hWnd, LoadResString(178), LoadResString(182), MB_ICONWARNING);
  } else {
    page3.ListTokenKeys(pin);
  }
  page3.password.clear();
  UpdateWindow();
}
