#include "app/sheet/cert_dialog.h"

#include <climits>

#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"
#include "signature/frame/clock.h"

namespace {

constexpr std::time_t kOneYear = 31536000;  // 365 days
constexpr int kCountryRussia = 251;         // "RU (Russia)"

// The edits of subject fields 1 (L) to 11 (description), in field order.
constexpr int kFieldEdits[11] = {1004, 1012, 1008, 1010, 1020, 1026, 1033, 1023, 1017, 1029, 1036};

// A picked date and time as seconds since 1970; a date before the year 1900 gives 0.
int64_t ValidityTime(std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local) || local.tm_year < 0) return 0;
  return static_cast<int64_t>(when);
}

}  // namespace

CCertDialog::CCertDialog(CertInfo certificate, const char* algorithmText, CWnd* parent)
    : CDialog(277, parent), info(std::move(certificate)), algorithm(algorithmText ? algorithmText : "") {
  if (info.serial < INT_MAX) ++info.serial;
}

BOOL CCertDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  country_.AddString(LoadResString(kCountryRussia));
  country_.SetCurSel(0);
  // Every opening proposes one year from now; the stored validity is not shown.
  std::time_t now = static_cast<std::time_t>(LibNow());
  from_.SetTime(now);
  till_.SetTime(now + kOneYear);
  for (int i = 0; i < 11; ++i) SetDlgItemText(kFieldEdits[i], info.subject[i + 1]);
  SetDlgItemText(1014, std::to_string(info.serial));
  SetDlgItemText(1086, algorithm);
  return TRUE;
}

void CCertDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, 1099, from_);
  DDX_Control(dx, 1100, till_);
  DDX_Control(dx, 1098, country_);
  DDX_DateTimeCtrl(dx, 1099, fromTime_);
  DDX_DateTimeCtrl(dx, 1100, tillTime_);
  DDX_CBString(dx, 1098, countryText_);
  for (int i = 0; i < 11; ++i) DDX_Text(dx, kFieldEdits[i], fields_[i]);
  DDX_Text(dx, 1014, serial_);
  DDX_Text(dx, 1086, algorithm);
}

void CCertDialog::OnOK() {
  if (!UpdateData(TRUE)) return;  // "Enter an integer." and the dialog stays
  info.notBefore = ValidityTime(fromTime_);
  info.notAfter = ValidityTime(tillTime_);
  info.subject[0] = countryText_.substr(0, 2);
  for (int i = 0; i < 11; ++i) info.subject[i + 1] = fields_[i];
  info.serial = serial_;
  EndDialog(IDOK);
}
