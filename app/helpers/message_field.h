// A text of "name<separator>value" lines as a list of named fields, looked up by name
// ignoring case: how the run reads "User ID" out of a fetched key card.
#pragma once

#include <optional>
#include <string>

class CMessage;

class CMessageField {
 public:
  CMessageField(std::optional<std::string> name, std::optional<std::string> value);
  virtual ~CMessageField();
  CMessageField(const CMessageField&) = delete;
  CMessageField& operator=(const CMessageField&) = delete;

  // Null when the field has no name.
  [[nodiscard]] const char* Name() const;
  // "" when the field has no value.
  [[nodiscard]] const char* Value() const;
  [[nodiscard]] CMessageField* Prev() const { return prev_; }
  [[nodiscard]] CMessageField* Next() const { return next_; }

 private:
  friend class CMessage;
  std::optional<std::string> name_;
  std::optional<std::string> value_;
  CMessageField* prev_ = nullptr;
  CMessageField* next_ = nullptr;
};

class CMessage {
 public:
  // With a text, parses it at once with the separator '='.
  explicit CMessage(const char* text = nullptr);
  virtual ~CMessage();
  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage&) = delete;

  // Drops every field, then makes one field for every separator of every line: the
  // name is the trimmed text before it, the value the trimmed rest of the line. 0 for a
  // null or empty text, else 1.
  int Parse(const char* text, char separator);
  // A null name gives the first field; otherwise the first field whose name equals
  // `name` ignoring case; null when none does.
  [[nodiscard]] CMessageField* Find(const char* name) const;
  // The value of Find(name); "" when there is none. Never null.
  [[nodiscard]] const char* GetValue(const char* name) const;
  [[nodiscard]] const char* ValueOf(const char* name) const { return GetValue(name); }
  // Drops every field and the kept text.
  void Clear();
  // Appends a field of the first `nameLength` characters of `name` and the first
  // `valueLength` of `value` (no name or value when null or not positive). 1.
  int AddField(const char* name, const char* value, int nameLength, int valueLength);
  // The span without the blanks and tabs at its ends: its start into `out`, its length
  // as the result; 0 (and `out` untouched) for a null start or out, or a length < 1.
  static int TrimSpan(const char* start, int length, const char** out);

  // One "name=value" line, split at its first '=' (which becomes a NUL in `line`),
  // untrimmed: 1, or 0 for a null or empty line or one without '='.
  int ParseLine(char* line);
  // The kept text, or after SetValue the fields as "name=value\r\n" lines; null when
  // there is nothing to build from.
  const char* BuildText();
  // Replaces the value of the first field named `name` (ignoring case) by the first
  // `length` characters of `value`; false when either is null or no field matches.
  bool SetValue(const char* name, const char* value, int length);
  [[nodiscard]] CMessageField* First() const { return first_; }
  // The text last parsed; null when none.
  [[nodiscard]] const char* RawText() const;

 private:
  CMessageField* first_ = nullptr;
  CMessageField* last_ = nullptr;
  bool modified_ = false;
  std::optional<std::string> raw_;
};
