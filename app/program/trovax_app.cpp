#include "app/program/trovax_app.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/instance/instance.h"
#include "platform/registry/profile.h"
#include "platform/resources/string_table.h"
#include "platform/shell/help_pages.h"
#include "platform/ui/message_box.h"
#include "signature/frame/library.h"

namespace {

constexpr int kTokenEngines[] = {EtTokenEngine, RtTokenEngine, IsbcTokenEngine};

bool AnyTokenEngineReady() {
  for (int engine : kTokenEngines) {
    if (CryptoEngineControl(engine, CmdIsReady) == 1 && CryptoEngineControl(engine, CmdGetStatus) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string HelpPageFor(int page) {
  switch (page) {
    case 2: return "import.htm";
    case 3: return "showkeys.htm";
    case 4: return "tunes.htm";
    default: return "generate.htm";
  }
}

CTrovax4App::CTrovax4App() : libraryInit(CryptoLibInit), libraryDone(CryptoLibDone) {
  Map().Command(BN_CLICKED, ID_HELP, [this] { OnHelp(); });
}

BOOL CTrovax4App::InitInstance() {
  // The lock stays held until the process ends, as the system's mutex did. Only another
  // copy holding it ends this one; a lock that cannot be taken at all (a lock file that
  // is not ours, a folder that takes no file) keeps nobody from their keys.
  static std::unique_ptr<SingleInstanceLock> instance;
  instance.reset();
  instance = std::make_unique<SingleInstanceLock>("Trovax");
  if (instance->state() == InstanceState::AlreadyRunning) {
    instance.reset();
    return FALSE;
  }

  std::string line = m_lpCmdLine;
  std::transform(line.begin(), line.end(), line.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Config::Instance()->startedByQuentrix = line.find("quentrix") != std::string::npos;

  (void)ExtractEmbeddedFiles();

  if (libraryInit() != 0) {
    MessageBoxA(nullptr, LoadResString(141), LoadResString(142), MB_ICONWARNING);
    return FALSE;
  }
  Config::Instance()->tokensAvailable = AnyTokenEngineReady() ? 1 : 0;

  SetRegistryKey("Varnholt");
  ::SetRegistryKey(m_pszRegistryKey);
  ::SetProfileAppName(m_pszAppName);
  Config::Instance()->Load();
  {
    CMyPropertySheet sheet;
    m_pMainWnd = &sheet;
    (void)sheet.DoModal();
    m_pMainWnd = nullptr;
  }
  // A settings file that could not be written is said, not passed over.
  if (FileResult saved = Config::Instance()->Save(); !saved) {
    MessageBoxA(nullptr, saved.error, LoadResString(142), MB_ICONWARNING);
  }
  libraryDone();
  RemoveExtractedFiles();
  return FALSE;
}

BOOL CTrovax4App::PreTranslateMessage(MSG* msg) {
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) msg->wParam = 0;
  return CWinApp::PreTranslateMessage(msg);
}

void CTrovax4App::OnHelp() {
  // Whatever the browser shows for a missing page is all the user gets, as before.
  (void)OpenHelpPage(HelpPageFor(Config::Instance()->currentPage));
}

BOOL CTrovax4App::ExtractEmbeddedFiles() {
  std::string folder = CreateUserTempFolder("Trovax");
  if (folder.empty()) return FALSE;
  std::string list = LoadResString(273);
  if (list.empty()) return FALSE;
  tempFolder = folder;
  languages = list;
  // The program carries no help or language files to put there; the folder stays empty.
  return TRUE;
}

void CTrovax4App::RemoveExtractedFiles() {
  if (tempFolder.empty()) return;
  std::error_code ec;
  size_t codes = (languages.size() + 1) / 3;
  for (size_t i = 0; i < codes; ++i) {
    std::string code = languages.substr(3 * i, 2);
    std::filesystem::remove(tempFolder + "trovax_" + code + ".chm", ec);
    std::filesystem::remove(tempFolder + "lng_" + code + ".dll", ec);
  }
  std::filesystem::remove(tempFolder.substr(0, tempFolder.size() - 1), ec);
}
