// Dialog templates as data: a dialog's size, caption and font, and its controls with
// ids, kinds, texts, styles and positions in dialog units, parsed from the program's
// template files (one per dialog and language).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ControlKind {
  Label,
  GroupBox,
  PushButton,
  DefPushButton,
  CheckBox,
  RadioButton,
  Edit,
  ComboBox,
  ListView,
  DateTime,
  Progress,
  Picture,
};

// Style bits of template items; they keep the Windows values where Windows has one.
enum ItemStyle : uint32_t {
  StyleCenter = 0x0001,       // SS_CENTER
  StyleRight = 0x0002,        // SS_RIGHT
  StylePassword = 0x0020,     // ES_PASSWORD
  StyleAutoHScroll = 0x0080,  // ES_AUTOHSCROLL
  StyleNotify = 0x0100,       // SS_NOTIFY
  StyleSort = 0x0200,         // CBS_SORT, LVS_SORTASCENDING
  StyleReadOnly = 0x0800,     // ES_READONLY
  StyleSunken = 0x1000,       // SS_SUNKEN
  StyleNumber = 0x2000,       // ES_NUMBER
  StyleReport = 0x4000,       // LVS_REPORT
  StyleTransparent = 0x8000,  // WS_EX_TRANSPARENT
  StyleTabStop = 0x00010000,  // WS_TABSTOP
  StyleGroup = 0x00020000,    // WS_GROUP
  StyleHScroll = 0x00100000,  // WS_HSCROLL
  StyleVScroll = 0x00200000,  // WS_VSCROLL
  StyleBorder = 0x00800000,   // WS_BORDER
  StyleDisabled = 0x08000000, // WS_DISABLED
  StyleHidden = 0x40000000,   // not WS_VISIBLE
  StyleShortDate = 0x80000000,
};

struct TemplateItem {
  ControlKind kind = ControlKind::Label;
  int id = -1;  // -1: a control without an id
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t style = 0;
  int bitmap = 0;  // pictures: the bitmap resource shown
};

struct DialogTemplate {
  int id = 0;
  bool child = false;  // a page or child dialog; otherwise a pop-up with caption
  int cx = 0, cy = 0;  // dialog units
  std::string caption;
  int fontSize = 8;
  std::string fontFace = "MS Sans Serif";
  std::vector<TemplateItem> items;

  const TemplateItem* Find(int itemId) const;
};

struct TemplateParseResult {
  bool ok = false;
  int line = 0;  // the line of the first error
  std::string error;
  DialogTemplate dialog;
};

// Parses one template file:
//   dialog <id> child|popup <width> <height> "<caption>"
//   font <size> "<face>"
//   <kind> <id> <x> <y> <width> <height> "<text>" [style ...] [bitmap=<id>]
// Kinds: label group button defbutton check radio edit combo list date progress
// picture. '#' starts a comment line; texts take \n, \t, \" and \\ escapes. Labels
// start a group, as the resource compiler makes them.
[[nodiscard]] TemplateParseResult ParseDialogTemplate(std::string_view text);

// The language of the templates and of the other resources: "en" or "ru".
void SetDialogLanguage(std::string_view language);
const std::string& DialogLanguage();

// The program's template `id` in the current language (English when that language
// lacks it); nullopt when the program has no such template.
[[nodiscard]] const DialogTemplate* FindDialogTemplate(int id);
[[nodiscard]] const DialogTemplate* FindDialogTemplate(int id, std::string_view language);

// Puts a template beside (or over) the program's own, for tests.
void RegisterDialogTemplate(const DialogTemplate& dialog, std::string_view language = "en");
