// The text of a registry-export file ("Windows Registry Editor Version 5.00"): key
// sections in brackets, then their values, "name"="text" (with \\ and \" escapes) and
// "name"=dword:0000000a. Strings that hold line breaks or other control characters are
// written as hex(1): (their UTF-16 bytes), as the registry editor does. Values of any
// other type found in a file are kept as written and written back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class RegType { String, Dword, Other };

struct RegValue {
  std::string name;  // empty for the key's default value ("@")
  RegType type = RegType::String;
  std::string text;      // String
  uint32_t dword = 0;    // Dword
  std::string raw;       // Other: the data as it stands after '='
};

struct RegKeySection {
  std::string path;  // full path, hive first: HKEY_CURRENT_USER\Software\...
  std::vector<RegValue> values;
};

struct RegParseResult {
  bool ok = true;
  size_t line = 0;  // 1-based line of the fault
  std::string error;
};

class RegistryDocument {
 public:
  // Reads UTF-8 text (a byte-order mark is skipped) or UTF-16LE text with its mark; an
  // empty text is an empty document. Anything the format does not allow, and text that
  // is not UTF-8, is an error.
  [[nodiscard]] static RegParseResult Parse(std::string_view text, RegistryDocument& out);
  [[nodiscard]] std::string Serialize() const;

  // Key paths and value names compare without regard to ASCII letter case, as in the
  // registry; the case first written is kept.
  [[nodiscard]] bool HasKey(std::string_view path) const;
  [[nodiscard]] const RegValue* FindValue(std::string_view path, std::string_view name) const;
  void CreateKey(std::string_view path);
  void SetString(std::string_view path, std::string_view name, std::string_view text);
  void SetDword(std::string_view path, std::string_view name, uint32_t value);
  bool DeleteValue(std::string_view path, std::string_view name);

  const std::vector<RegKeySection>& keys() const { return keys_; }

 private:
  RegKeySection* FindKey(std::string_view path);
  const RegKeySection* FindKey(std::string_view path) const;
  RegValue& ValueSlot(std::string_view path, std::string_view name);

  std::vector<RegKeySection> keys_;
};

[[nodiscard]] bool EqualNoCase(std::string_view a, std::string_view b);
