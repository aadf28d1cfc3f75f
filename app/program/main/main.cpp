// The program's entry point: the application object, run on the wxWidgets screen.
#include "app/program/trovax_app.h"
#include "platform/resources/string_table.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/wx/wx_backend.h"

CTrovax4App theApp;

int main(int argc, char** argv) {
  SetDialogLanguage(CurrentUiLanguage() == UiLanguage::Russian ? "ru" : "en");
  return RunWithWxBackend(argc, argv, [&] { return AfxWinMain(argc, argv); });
}
