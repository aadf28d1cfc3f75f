/*
 * Loads and saves the settings object's lasting options in the profile section "Trovax", with the
 * current folder as the fallback for every folder and file path. Load reads each value with the
 * member's present value as its default, then drops what the switched-off options do not keep, and
 * ends with the certificate settings and the language. Save sends every write through a
 * SaveResult, so one failed write does not stop the rest, and the certificate settings are written
 * last into the same result.
 */
#include "app/settings/config.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

#include "platform/registry/profile.h"

namespace {

constexpr const char* kSection = "Trovax";
constexpr int64_t kOneYear = 31536000;  // 365 days

// The buffer doubles while getcwd reports ERANGE; any other error gives an empty string, which
// then becomes the default of every folder and file path.
std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The profile keeps times as 32-bit DWORDs: the low 32 bits are written and read back
// as an unsigned number of seconds.
int TimeToProfile(int64_t time) { return int(uint32_t(uint64_t(time))); }
// The value is read back as unsigned, so a time of 2147483648 that was written as the int
// -2147483648 returns as 2147483648, and times up to 4294967295 survive the round trip.
int64_t TimeFromProfile(int value) { return int64_t(uint32_t(value)); }

// Remembers the first failed write of a save.
class SaveResult {
 public:
  // Only the first failure is kept: once first_ holds a failed result it tests false and later
  // results are ignored, and with no failure get returns the default-constructed result.
  void operator+=(const FileResult& result) {
    if (!result && first_) first_ = result;
  }
  FileResult get() const { return first_; }

 private:
  FileResult first_;
};

}  // namespace

Config* Config::Instance() {
  static Config instance;
  return &instance;
}

Config::Config() = default;
Config::~Config() = default;

void Config::Load() {
  std::string here = CurrentDirectory();
  TrovaxFolder = GetProfileString(kSection, "TrovaxFolder", here);
  ImpKeyFolder = GetProfileString(kSection, "ImpKeyFolder", here);
  CardKeyFile = GetProfileString(kSection, "CardKeyFile", here);
  importKeyFile = GetProfileString(kSection, "importKeyFile", here);

  // Each integer read falls back to the member's present value, so a first start with no profile
  // keeps the class defaults.
  country = GetProfileInt(kSection, "country", country);
  copyPath = GetProfileInt(kSection, "copyPath", copyPath);
  importKey = GetProfileInt(kSection, "importKey", importKey);
  openFolder = GetProfileInt(kSection, "openFolder", openFolder);
  addKeyCard2Path = GetProfileInt(kSection, "addKeyCard2Path", addKeyCard2Path);
  savePath = GetProfileInt(kSection, "savePath", savePath);
  saveCardPath = GetProfileInt(kSection, "saveCardPath", saveCardPath);
  extendedInt = GetProfileInt(kSection, "extendedInt", extendedInt);
  engine = GetProfileInt(kSection, "engine", engine);
  keyLength = GetProfileInt(kSection, "keyLength", keyLength);
  HardArchor = GetProfileInt(kSection, "HardArchor", HardArchor);

  // Without the enhanced interface only 2048-bit keys are made; the stored folders and
  // key-card file come back only when their options are on.
  if (extendedInt == 0) keyLength = 1;
  if (savePath == 0) {
    TrovaxFolder = here;
    ImpKeyFolder = here;
  }
  if (saveCardPath == 0) CardKeyFile = here;

  useProxy = GetProfileInt(kSection, "useProxy", useProxy);
  proxyAddress = GetProfileString(kSection, "proxyAddress", proxyAddress);
  proxyLogin = GetProfileString(kSection, "proxyLogin", proxyLogin);
  useAdminToken = 0;

  LoadCertSettings();
  lang = GetProfileString(kSection, "lang", "");
}

void Config::LoadCertSettings() {
  int64_t now = std::time(nullptr);
  // Missing times default to now and to one year later, passed through TimeToProfile so that a
  // default takes the same 32-bit round trip as a stored value.
  cert.notBefore = TimeFromProfile(GetProfileInt(kSection, "certNotBefore", TimeToProfile(now)));
  cert.notAfter = TimeFromProfile(GetProfileInt(kSection, "certNotAfter", TimeToProfile(now + kOneYear)));
  cert.subject[0] = GetProfileString(kSection, "certSubjectContry", "");
  cert.subject[1] = GetProfileString(kSection, "certSubjectLocality", "");
  cert.serial = GetProfileInt(kSection, "certSerialNumber", 0);
}

FileResult Config::Save() {
  SaveResult result;
  // Every write runs even after an earlier one failed; the += only decides which result is
  // returned.
  result += WriteProfileString(kSection, "TrovaxFolder", TrovaxFolder);
  result += WriteProfileString(kSection, "ImpKeyFolder", ImpKeyFolder);
  result += WriteProfileString(kSection, "CardKeyFile", CardKeyFile);
  result += WriteProfileString(kSection, "importKeyFile", importKeyFile);
  result += WriteProfileInt(kSection, "country", country);
  result += WriteProfileInt(kSection, "copyPath", copyPath);
  result += WriteProfileInt(kSection, "importKey", importKey);
  result += WriteProfileInt(kSection, "openFolder", openFolder);
  result += WriteProfileInt(kSection, "addKeyCard2Path", addKeyCard2Path);
  result += WriteProfileInt(kSection, "savePath", savePath);
  result += WriteProfileInt(kSection, "saveCardPath", saveCardPath);
  result += WriteProfileInt(kSection, "extendedInt", extendedInt);
  result += WriteProfileInt(kSection, "engine", engine);
  result += WriteProfileInt(kSection, "keyLength", keyLength);
  result += WriteProfileInt(kSection, "HardArchor", HardArchor);
  result += WriteProfileInt(kSection, "useProxy", useProxy);
  result += WriteProfileString(kSection, "proxyAddress", proxyAddress);
  result += WriteProfileString(kSection, "proxyLogin", proxyLogin);
  result += WriteProfileInt(kSection, "useAdminToken", useAdminToken);
  result += SaveCertSettings();
  return result.get();
}

FileResult Config::SaveCertSettings() {
  SaveResult result;
  result += WriteProfileInt(kSection, "certNotBefore", TimeToProfile(cert.notBefore));
  result += WriteProfileInt(kSection, "certNotAfter", TimeToProfile(cert.notAfter));
  result += WriteProfileString(kSection, "certSubjectContry", cert.subject[0]);
  result += WriteProfileString(kSection, "certSubjectLocality", cert.subject[1]);
  result += WriteProfileInt(kSection, "certSerialNumber", cert.serial);
  return result.get();
}
