#include <dlfcn.h>

#include "platform/ui/wx/wx_peers.h"

namespace {

// The dialogs are laid out in dialog units of an 8-point font, with edits and buttons
// 12 to 14 units high; the desktop theme pads its widgets for larger type. This style
// sheet trims the padding and minimum sizes so that every control shows whole inside
// the rectangle its template gives it.
constexpr const char* kCompactStyle = R"css(
entry { min-height: 0; padding: 0 3px; }
button { min-height: 0; min-width: 0; padding: 0 4px; }
combobox button { min-height: 0; padding: 1px 4px; }
combobox arrow { min-width: 10px; min-height: 10px; }
checkbutton, radiobutton { min-height: 0; padding: 0; }
checkbutton check, radiobutton radio { min-width: 12px; min-height: 12px; margin: 0 4px 0 0; }
notebook tab { min-height: 0; padding: 2px 6px; }
notebook > header.top > tabs > tab { padding-left: 6px; padding-right: 6px; }
frame > label { margin: 0 2px; }
treeview.view header button { padding: 1px 4px; }
spinbutton button { padding: 0 2px; min-height: 0; }
)css";

// GTK is the toolkit under wxWidgets here, loaded with the program; its style calls are
// looked up at run time, so the build needs no GTK headers of its own.
using CssProviderNew = void* (*)();
using CssProviderLoad = int (*)(void* provider, const char* data, long length, void** error);
using ScreenGetDefault = void* (*)();
using AddProviderForScreen = void (*)(void* screen, void* provider, unsigned priority);

constexpr unsigned kApplicationPriority = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION

}  // namespace

void InstallCompactStyle() {
  auto make = reinterpret_cast<CssProviderNew>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
  auto load = reinterpret_cast<CssProviderLoad>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
  auto screen = reinterpret_cast<ScreenGetDefault>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
  auto add = reinterpret_cast<AddProviderForScreen>(
      dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
  if (!make || !load || !screen || !add) return;
  void* display = screen();
  void* provider = make();
  if (!display || !provider) return;
  void* error = nullptr;
  if (!load(provider, kCompactStyle, -1, &error)) return;
  add(display, provider, kApplicationPriority);
}
