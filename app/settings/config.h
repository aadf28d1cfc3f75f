// The application's one settings object: the options that persist from run to run in
// the user's registry profile (section "Trovax"), and beside them the run-time state
// that the sheet, the pages and the runs share. Reached through Config::Instance,
// loaded once before the sheet opens and saved once after it closes.
#pragma once

#include <string>

#include "app/settings/cert_info.h"
#include "platform/files/files.h"
#include "signature/frame/secure_buffer.h"

class Config {
 public:
  // The process-wide object, made at the first call.
  static Config* Instance();

  // A fresh object with the defaults; the application uses Instance().
  Config();
  virtual ~Config();

  // Reads the profile; missing or wrongly typed values keep their defaults.
  void Load();
  // Writes the profile. Every value is attempted; the result names the first write
  // that failed.
  [[nodiscard]] FileResult Save();
  void LoadCertSettings();
  [[nodiscard]] FileResult SaveCertSettings();
  // Reads "./Trovax.ini" (start-up never calls it).
  void LoadIni();

  std::string TrovaxFolder;    // "TrovaxFolder": key folder of the key-generation page
  std::string ImpKeyFolder;    // "ImpKeyFolder": secret-key folder of the import page
  std::string CardKeyFile;     // "CardKeyFile": key-card file
  std::string importKeyFile;   // "importKeyFile": public-key file of the import page
  int country = 0;             // country index 0..4
  int copyPath = 1;            // option: copy the phrase and folder to the import page
  int importKey = 1;           // option: import the network's public keys
  int openFolder = 1;          // option: open the key folder after a run
  int extendedInt = 0;         // option: enhanced interface
  int addKeyCard2Path = 1;     // option: subfolder named after the user identifier
  int engine = 0;              // location index: 0 key files, n the n-th token device
  int keyLength = 1;           // 0 1024 bits, 1 2048 bits
  int savePath = 0;            // option: remember the key folders
  int saveCardPath = 0;        // option: remember the key-card file
  int useProxy = 0;            // option: reach the key server through a proxy
  int useAdminToken = 0;       // saved, never read back
  std::string proxyAddress;    // host[:port]
  std::string iniServerAddress;
  std::string proxyLogin;
  SecureString proxyPassword;  // for this run only; never stored
  int HardArchor = 1;          // bind key files to this computer: 1 yes, 0 no, -1 not chosen
  int currentPage = 1;         // 1..4, the active wizard page
  int tokensAvailable = 0;     // a PKCS#11 token library is present
  bool startedByQuentrix = false;
  bool useKeyName = false;
  std::string keyName;
  std::string lang;            // read at load, used nowhere
  CertInfo cert;
  int keySize = 0;             // set only by LoadIni
  std::string iniLogin;
  SecureString iniPassword;
  bool showServerErrors = false;  // set only by LoadIni
  std::string cardLogin;
  SecureString cardPassword;
  int keyCardSource = 0;       // KeyCardSource: 0 server, 1 file, 2 certificate mode
  std::string keyCardText;
  std::string keyCardSD;
  std::string keyCardAP;
  std::string keyCardOP;
};
