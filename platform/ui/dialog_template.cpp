#include "platform/ui/dialog_template.h"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/embedded_files.h"

namespace {

struct KindName {
  std::string_view name;
  ControlKind kind;
};

constexpr KindName kKinds[] = {
    {"label", ControlKind::Label},         {"group", ControlKind::GroupBox},
    {"button", ControlKind::PushButton},   {"defbutton", ControlKind::DefPushButton},
    {"check", ControlKind::CheckBox},      {"radio", ControlKind::RadioButton},
    {"edit", ControlKind::Edit},           {"combo", ControlKind::ComboBox},
    {"list", ControlKind::ListView},       {"date", ControlKind::DateTime},
    {"progress", ControlKind::Progress},   {"picture", ControlKind::Picture},
};

struct StyleName {
  std::string_view name;
  uint32_t bits;
};

constexpr StyleName kStyles[] = {
    {"center", StyleCenter},       {"right", StyleRight},        {"password", StylePassword},
    {"autohscroll", StyleAutoHScroll}, {"notify", StyleNotify},  {"sort", StyleSort},
    {"readonly", StyleReadOnly},   {"sunken", StyleSunken},      {"number", StyleNumber},
    {"report", StyleReport},       {"transparent", StyleTransparent}, {"tabstop", StyleTabStop},
    {"group", StyleGroup},         {"hscroll", StyleHScroll},    {"vscroll", StyleVScroll},
    {"border", StyleBorder},       {"disabled", StyleDisabled},  {"hidden", StyleHidden},
    {"shortdate", StyleShortDate},
};

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts; false on an unclosed quote or bad escape.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i >= line.size()) break;
          char e = line[i++];
          if (e == 'n') token.text += '\n';
          else if (e == 't') token.text += '\t';
          else if (e == '"' || e == '\\') token.text += e;
          else {
            error = "unknown escape \\" + std::string(1, e);
            return false;
          }
          continue;
        }
        token.text += d;
      }
      if (!closed) {
        error = "unclosed text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        token.text += line[i++];
      }
    }
    out.push_back(std::move(token));
  }
  return true;
}

bool ToInt(const Token& token, int& value) {
  if (token.quoted || token.text.empty()) return false;
  const char* first = token.text.data();
  const char* last = first + token.text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}

}  // namespace

const TemplateItem* DialogTemplate::Find(int itemId) const {
  for (const TemplateItem& item : items) {
    if (item.id == itemId) return &item;
  }
  return nullptr;
}

TemplateParseResult ParseDialogTemplate(std::string_view text) {
  TemplateParseResult result;
  bool haveDialog = false;
  int lineNo = 0;
  auto fail = [&](std::string message) {
    result.ok = false;
    result.line = lineNo;
    result.error = std::move(message);
    return result;
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    std::vector<Token> tokens;
    std::string error;
    if (!Tokenize(line, tokens, error)) return fail(error);
    if (tokens.empty() || (!tokens[0].quoted && tokens[0].text[0] == '#')) {
      if (end == text.size()) break;
      continue;
    }
    const std::string& head = tokens[0].text;
    if (head == "dialog") {
      if (haveDialog) return fail("second dialog line");
      if (tokens.size() != 6 || !ToInt(tokens[1], result.dialog.id) ||
          !ToInt(tokens[3], result.dialog.cx) || !ToInt(tokens[4], result.dialog.cy) ||
          !tokens[5].quoted || (tokens[2].text != "child" && tokens[2].text != "popup")) {
        return fail("expected: dialog <id> child|popup <width> <height> \"<caption>\"");
      }
      result.dialog.child = tokens[2].text == "child";
      result.dialog.caption = tokens[5].text;
      haveDialog = true;
    } else if (head == "font") {
      if (tokens.size() != 3 || !ToInt(tokens[1], result.dialog.fontSize) || !tokens[2].quoted) {
        return fail("expected: font <size> \"<face>\"");
      }
      result.dialog.fontFace = tokens[2].text;
    } else {
      if (!haveDialog) return fail("control before the dialog line");
      TemplateItem item;
      bool known = false;
      for (const KindName& k : kKinds) {
        if (k.name == head) {
          item.kind = k.kind;
          known = true;
        }
      }
      if (!known) return fail("unknown control kind \"" + head + "\"");
      if (tokens.size() < 7 || !ToInt(tokens[1], item.id) || !ToInt(tokens[2], item.x) ||
          !ToInt(tokens[3], item.y) || !ToInt(tokens[4], item.cx) || !ToInt(tokens[5], item.cy) ||
          !tokens[6].quoted) {
        return fail("expected: <kind> <id> <x> <y> <width> <height> \"<text>\" [styles]");
      }
      if (item.cx < 0 || item.cy < 0) return fail("negative size");
      item.text = tokens[6].text;
      // Labels start a group, as the resource compiler makes them, so a radio group
      // ends at the next label.
      if (item.kind == ControlKind::Label) item.style |= StyleGroup;
      for (size_t t = 7; t < tokens.size(); ++t) {
        const std::string& word = tokens[t].text;
        if (tokens[t].quoted) return fail("unexpected text after the control's text");
        if (word.rfind("bitmap=", 0) == 0) {
          Token number{word.substr(7), false};
          if (!ToInt(number, item.bitmap)) return fail("bad bitmap id");
          continue;
        }
        bool found = false;
        for (const StyleName& s : kStyles) {
          if (s.name == word) {
            item.style |= s.bits;
            found = true;
          }
        }
        if (!found) return fail("unknown style \"" + word + "\"");
      }
      if (item.kind == ControlKind::Picture && item.bitmap == 0) return fail("picture without bitmap");
      result.dialog.items.push_back(std::move(item));
    }
    if (end == text.size()) break;
  }
  if (!haveDialog) {
    lineNo = 0;
    return fail("no dialog line");
  }
  result.ok = true;
  return result;
}

namespace {

std::string& LanguageSlot() {
  static std::string language = "en";
  return language;
}

}  // namespace

void SetDialogLanguage(std::string_view language) { LanguageSlot() = language == "ru" ? "ru" : "en"; }

const std::string& DialogLanguage() { return LanguageSlot(); }

namespace {

using TemplateCache = std::map<std::pair<std::string, int>, std::unique_ptr<DialogTemplate>>;

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

TemplateCache& Cache() {
  static TemplateCache cache;
  return cache;
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialog, std::string_view language) {
  std::lock_guard lock(CacheMutex());
  Cache()[std::make_pair(std::string(language), dialog.id)] = std::make_unique<DialogTemplate>(dialog);
}

const DialogTemplate* FindDialogTemplate(int id, std::string_view language) {
  std::lock_guard lock(CacheMutex());
  TemplateCache& cache = Cache();
  auto key = std::make_pair(std::string(language), id);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<DialogTemplate> parsed;
  std::string name = "dialogs/" + std::string(language) + "/" + std::to_string(id) + ".dlg";
  if (auto file = FindEmbeddedFile(name)) {
    TemplateParseResult r = ParseDialogTemplate(
        std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    // The files are checked by the tests; a broken one counts as missing.
    if (r.ok && r.dialog.id == id) parsed = std::make_unique<DialogTemplate>(std::move(r.dialog));
  }
  const DialogTemplate* found = parsed.get();
  cache.emplace(key, std::move(parsed));
  return found;
}

const DialogTemplate* FindDialogTemplate(int id) {
  if (const DialogTemplate* t = FindDialogTemplate(id, DialogLanguage())) return t;
  return FindDialogTemplate(id, "en");
}
