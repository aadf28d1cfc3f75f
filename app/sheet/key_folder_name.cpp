// Where the page says the keys will go (label 1032), and the name of the key folder in
// certificate mode.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/helpers/key_folder_look.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/safe_name.h"
#include "app/settings/config.h"
#include "app/sheet/key_generation_page.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "signature/frame/clock.h"

namespace {

constexpr int kMaxNumberedVariant = 126;
constexpr int kBadCommonName = 321;  // with %d, the longest name
constexpr int kNoFolder = 322;
constexpr int kAllNamesTaken = 323;  // with %s, the folder name

}  // namespace

KeyFolderName MakeKeyFolderName(const std::string& base, const CertInfo& cert) {
  if (base.empty()) return {{}, LoadResString(kNoFolder)};
  const std::string& commonName = cert.subject[4];
  if (!IsSafeName(commonName)) {
    return {{}, FormatText(LoadResString(kBadCommonName).c_str(), kMaxSafeNameLength)};
  }
  std::time_t now = static_cast<std::time_t>(LibNow());
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::snprintf(date, sizeof date, "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1,
                local.tm_mday);
  std::string name = JoinPath(base, commonName + "_" + date);
  // An entry of any kind holds a name in any letter case, as the file system the key
  // folders were made on finds it: the run refuses a name so held (RefuseTakenName), so
  // the page names one that is free by the same judgement. A base that cannot be listed
  // may not be there yet (the run makes it); only an entry of the very name holds a name
  // in it.
  std::vector<std::string> entries;
  const bool listed = ListFolder(base, entries) == 0;
  auto taken = [&](const std::string& candidate) {
    if (listed) return EntryHoldingName(entries, candidate) != nullptr;
    struct stat st {};
    return ::lstat(JoinPath(base, candidate).c_str(), &st) == 0;
  };
  const std::string plain = commonName + "_" + date;
  if (!taken(plain)) return {name, {}};
  for (int n = 1; n <= kMaxNumberedVariant; ++n) {
    std::string candidate = plain + std::to_string(n);
    if (!taken(candidate)) return {JoinPath(base, candidate), {}};
  }
  // Reusing a folder that already holds someone's keys is never an answer.
  return {{}, FormatText(LoadResString(kAllNamesTaken).c_str(), name.c_str())};
}

bool IsCertificateComplete(const CertInfo& cert) {
  for (int field : {1, 2, 4, 5, 6}) {
    if (cert.subject[field].empty()) return false;
  }
  return true;
}

void CMyPropertyPage1::UpdateSaveToLabel() {
  std::string card, folder;
  GetControlText(&m_keyCardFile, card);
  GetControlText(&m_folder, folder);
  std::string base = FileBaseName(card);
  if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  Config* config = Config::Instance();
  switch (config->keyCardSource) {
    case 0:  // the user identifier comes with the server's reply
      saveToError.clear();
      SetDlgItemText(1032, "");
      break;
    case 1:
      saveToError.clear();
      SetDlgItemText(1032, folder + "/" + base);
      break;
    case 2: {
      KeyFolderName name = MakeKeyFolderName(folder, config->cert);
      saveToError = name.error;
      SetDlgItemText(1032, name.path);
      break;
    }
    default:
      break;
  }
}
