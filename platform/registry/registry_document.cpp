#include "platform/registry/registry_document.h"

#include <algorithm>
#include <cstdio>

#include "base/texts.h"
#include "platform/text/utf8.h"

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool NeedsHexForm(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Reads a quoted text at the start of `s` (which begins with '"'); advances `s` past the
// closing quote. False when the quote is not closed.
bool ReadQuoted(std::string_view& s, std::string& out) {
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0a,00,41" into bytes; false on anything else.
bool ReadHexBytes(std::string_view s, std::string& out) {
  out.clear();
  s = TrimLeft(TrimRight(s));
  while (!s.empty()) {
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return false;
    out += char(HexDigit(s[0]) * 16 + HexDigit(s[1]));
    s.remove_prefix(2);
    s = TrimLeft(s);
    if (!s.empty()) {
      if (s.front() != ',') return false;
      s = TrimLeft(s.substr(1));
    }
  }
  return true;
}

bool DecodeUtf16Bytes(std::string_view bytes, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
  }
  while (!units.empty() && units.back() == 0) units.pop_back();
  return Utf16ToUtf8(units, out);
}

std::string HexForm(std::string_view text) {
  std::u16string units;
  (void)Utf8ToUtf16(text, units);  // callers pass valid UTF-8
  units += char16_t(0);
  std::string out = "hex(1):";
  char buffer[8];
  for (size_t i = 0; i < units.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%02x,%02x", i ? "," : "", unsigned(units[i] & 0xFF),
                  unsigned(units[i] >> 8));
    out += buffer;
  }
  return out;
}

// UTF-16LE text with its byte-order mark, as the registry editor exports, to UTF-8.
bool FromUtf16File(std::string_view text, std::string& out) {
  std::string bytes(text.substr(2));
  if (bytes.size() % 2) return false;
  std::u16string units;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    units += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
  }
  return Utf16ToUtf8(units, out);
}

// The faults a settings file can have, by their string-table ids.
enum : unsigned {
  kFaultEncoding = 503,
  kFaultHeader = 504,  // %s the header line
  kFaultKeyLine = 505,
  kFaultNeitherKeyNorValue = 506,
  kFaultValueBeforeKey = 507,
  kFaultValueLine = 508,
  kFaultValueData = 509,
};

RegParseResult Fault(size_t line, unsigned text) { return {false, line, BaseText(text)}; }

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

RegParseResult RegistryDocument::Parse(std::string_view input, RegistryDocument& out) {
  out.keys_.clear();
  std::string converted;
  if (input.size() >= 2 && uint8_t(input[0]) == 0xFF && uint8_t(input[1]) == 0xFE) {
    if (!FromUtf16File(input, converted)) return Fault(1, kFaultEncoding);
    input = converted;
  } else if (input.size() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF") {
    input.remove_prefix(3);
  }

  // Names and texts are UTF-8 here. A byte that is not would be written back as an empty
  // text wherever the value needs the hex form, so such a file is refused, not rewritten.
  for (size_t pos = 0; pos < input.size();) {
    Utf8Char c = DecodeUtf8At(input, pos);
    if (c.length == 0) {
      size_t line = 1 + size_t(std::count(input.begin(), input.begin() + pos, '\n'));
      return Fault(line, kFaultEncoding);
    }
    pos += c.length;
  }

  RegistryDocument doc;
  RegKeySection* current = nullptr;
  bool headerSeen = false;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < input.size()) {
    size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    std::string line(TrimRight(input.substr(pos, end - pos)));
    pos = end + 1;
    ++lineNo;
    size_t firstLine = lineNo;
    std::string_view view = TrimLeft(line);
    if (view.empty() || view.front() == ';') continue;
    if (!headerSeen) {
      if (view != kHeader && view != kOldHeader) {
        return {false, lineNo, FormatText(BaseText(kFaultHeader).c_str(), std::string(kHeader).c_str())};
      }
      headerSeen = true;
      continue;
    }
    if (view.front() == '[') {
      // A path in brackets that starts with its hive; a key deletion ("[-HKEY_...]")
      // does not belong in a settings file either.
      if (view.size() < 2 || view.back() != ']') return Fault(lineNo, kFaultKeyLine);
      std::string_view path = view.substr(1, view.size() - 2);
      if (path.rfind("HKEY_", 0) != 0) return Fault(lineNo, kFaultKeyLine);
      doc.CreateKey(path);
      current = doc.FindKey(path);
      continue;
    }
    if (view.front() != '"' && view.front() != '@') {
      return Fault(lineNo, kFaultNeitherKeyNorValue);
    }
    if (!current) return Fault(lineNo, kFaultValueBeforeKey);
    std::string name;
    if (view.front() == '@') {
      view.remove_prefix(1);
    } else if (!ReadQuoted(view, name)) {
      return Fault(lineNo, kFaultValueLine);
    }
    view = TrimLeft(view);
    if (view.empty() || view.front() != '=') return Fault(lineNo, kFaultValueLine);
    view = TrimLeft(view.substr(1));

    if (!view.empty() && view.front() == '"') {
      std::string text;
      if (!ReadQuoted(view, text) || !TrimLeft(view).empty()) {
        return Fault(lineNo, kFaultValueLine);
      }
      doc.SetString(current->path, name, text);
    } else if (view.rfind("dword:", 0) == 0) {
      std::string_view digits = view.substr(6);
      if (digits.empty() || digits.size() > 8) return Fault(lineNo, kFaultValueData);
      uint32_t value = 0;
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return Fault(lineNo, kFaultValueData);
        value = value * 16 + uint32_t(d);
      }
      doc.SetDword(current->path, name, value);
    } else if (view.rfind("hex", 0) == 0) {
      // Long hex data continues on the next lines after a trailing backslash.
      std::string data(view);
      while (!data.empty() && data.back() == '\\' && pos < input.size()) {
        data.pop_back();
        size_t next = input.find('\n', pos);
        if (next == std::string_view::npos) next = input.size();
        data += TrimLeft(TrimRight(input.substr(pos, next - pos)));
        pos = next + 1;
        ++lineNo;
      }
      size_t colon = data.find(':');
      if (colon == std::string::npos) return Fault(firstLine, kFaultValueData);
      std::string bytes;
      if (!ReadHexBytes(std::string_view(data).substr(colon + 1), bytes)) {
        return Fault(firstLine, kFaultValueData);
      }
      std::string text;
      if (data.compare(0, colon, "hex(1)") == 0) {
        if (!DecodeUtf16Bytes(bytes, text)) return Fault(firstLine, kFaultValueData);
        doc.SetString(current->path, name, text);
      } else if (data.compare(0, colon, "hex(4)") == 0 && bytes.size() == 4) {
        doc.SetDword(current->path, name,
                     uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                         uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24);
      } else {
        RegValue& slot = doc.ValueSlot(current->path, name);
        slot.type = RegType::Other;
        slot.raw = data;
      }
    } else {
      // Unknown data, or a value deletion ("name"=-), which does not belong in a
      // settings file.
      return Fault(lineNo, kFaultValueData);
    }
  }
  out = std::move(doc);
  return {};
}

std::string RegistryDocument::Serialize() const {
  std::string out(kHeader);
  out += "\n\n";
  for (const RegKeySection& key : keys_) {
    out += "[" + key.path + "]\n";
    for (const RegValue& value : key.values) {
      out += value.name.empty() ? std::string("@") : Quote(value.name);
      out += '=';
      switch (value.type) {
        case RegType::String:
          out += NeedsHexForm(value.text) ? HexForm(value.text) : Quote(value.text);
          break;
        case RegType::Dword: {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "dword:%08x", unsigned(value.dword));
          out += buffer;
          break;
        }
        case RegType::Other:
          out += value.raw;
          break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

RegKeySection* RegistryDocument::FindKey(std::string_view path) {
  for (RegKeySection& key : keys_) {
    if (EqualNoCase(key.path, path)) return &key;
  }
  return nullptr;
}

const RegKeySection* RegistryDocument::FindKey(std::string_view path) const {
  return const_cast<RegistryDocument*>(this)->FindKey(path);
}

bool RegistryDocument::HasKey(std::string_view path) const { return FindKey(path) != nullptr; }

const RegValue* RegistryDocument::FindValue(std::string_view path, std::string_view name) const {
  const RegKeySection* key = FindKey(path);
  if (!key) return nullptr;
  for (const RegValue& value : key->values) {
    if (EqualNoCase(value.name, name)) return &value;
  }
  return nullptr;
}

void RegistryDocument::CreateKey(std::string_view path) {
  if (!FindKey(path)) keys_.push_back({std::string(path), {}});
}

RegValue& RegistryDocument::ValueSlot(std::string_view path, std::string_view name) {
  CreateKey(path);
  RegKeySection* key = FindKey(path);
  for (RegValue& value : key->values) {
    if (EqualNoCase(value.name, name)) return value;
  }
  key->values.push_back({});
  key->values.back().name = std::string(name);
  return key->values.back();
}

void RegistryDocument::SetString(std::string_view path, std::string_view name, std::string_view text) {
  RegValue& slot = ValueSlot(path, name);
  slot.type = RegType::String;
  slot.text = std::string(text);
  slot.raw.clear();
}

void RegistryDocument::SetDword(std::string_view path, std::string_view name, uint32_t value) {
  RegValue& slot = ValueSlot(path, name);
  slot.type = RegType::Dword;
  slot.dword = value;
  slot.text.clear();
  slot.raw.clear();
}

bool RegistryDocument::DeleteValue(std::string_view path, std::string_view name) {
  RegKeySection* key = FindKey(path);
  if (!key) return false;
  for (auto it = key->values.begin(); it != key->values.end(); ++it) {
    if (EqualNoCase(it->name, name)) {
      key->values.erase(it);
      return true;
    }
  }
  return false;
}
