// The application object: the whole run of the program happens in InitInstance, which
// returns FALSE so that the program ends when the sheet closes.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/app.h"

class CTrovax4App : public CWinApp {
 public:
  CTrovax4App();

  BOOL InitInstance() override;
  // Escape never reaches the sheet or the program's dialogs.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Opens the help page of the active wizard page.
  void OnHelp();

  BOOL ExtractEmbeddedFiles();
  void RemoveExtractedFiles();

  // The key library's start and end; tests put failing or fake ones here.
  std::function<int()> libraryInit;
  std::function<int()> libraryDone;

  // The temporary folder (with its trailing '/') and the language list of this run.
  std::string tempFolder;
  std::string languages;
};

// The page of the help that wizard page `page` (Config::currentPage) has.
std::string HelpPageFor(int page);
