/*
 * Keeps the parsed fields as a doubly linked list of heap-allocated CMessageField nodes owned by
 * CMessage, with first_ and last_ as its ends and the parsed text kept in raw_. Parse and
 * ParseLine clear the list and then append through AddField. Find, GetValue and SetValue walk the
 * list from first_. BuildText rebuilds the text from the list only once SetValue has changed a
 * value. Clear frees every node and is run again by the destructor.
 */
#include "app/helpers/message_field.h"

#include <cstring>

#include "platform/ui/controls.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A null or empty span gives an absent optional rather than an empty string, so a field parsed
// from "=x" has no name and Name() gives null for it.
std::optional<std::string> SpanCopy(const char* text, int length) {
  if (!text || length <= 0) return std::nullopt;
  return std::string(text, size_t(length));
}

// A field without a name never matches, whatever name is asked for.
bool NamesEqual(const char* fieldName, const char* name) {
  return fieldName && CompareNoCase(fieldName, name) == 0;
}

}  // namespace

CMessageField::CMessageField(std::optional<std::string> name, std::optional<std::string> value)
    : name_(std::move(name)), value_(std::move(value)) {}

CMessageField::~CMessageField() = default;

const char* CMessageField::Name() const { return name_ ? name_->c_str() : nullptr; }

const char* CMessageField::Value() const { return value_ ? value_->c_str() : ""; }

CMessage::CMessage(const char* text) {
  if (text) Parse(text, '=');
}

CMessage::~CMessage() { Clear(); }

void CMessage::Clear() {
  // Each node's next pointer is read before the node is deleted; the ends are then reset so the
  // next AddField starts a new list.
  CMessageField* field = first_;
  while (field) {
    CMessageField* next = field->next_;
    delete field;
    field = next;
  }
  first_ = last_ = nullptr;
  raw_.reset();
}

// For example, " ab\t" of length 4 sets out to 'a' and gives 2, while an all-blank span sets out
// to its end and gives 0.
int CMessage::TrimSpan(const char* start, int length, const char** out) {
  if (!out || !start || length <= 0) return 0;
  const char* begin = start;
  const char* end = start + length;
  while (begin < end && IsBlankOrTab(*begin)) ++begin;
  while (end > begin && IsBlankOrTab(end[-1])) --end;
  *out = begin;
  return int(end - begin);
}

// The new field goes at the tail: prev_ points to the old last_, and on an empty list it becomes
// first_ as well.
int CMessage::AddField(const char* name, const char* value, int nameLength, int valueLength) {
  auto* field = new CMessageField(SpanCopy(name, nameLength), SpanCopy(value, valueLength));
  field->prev_ = last_;
  if (last_) last_->next_ = field;
  else first_ = field;
  last_ = field;
  return 1;
}

int CMessage::Parse(const char* text, char separator) {
  Clear();
  if (!text || !*text) return 0;
  raw_ = text;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t' || IsLineEnd(*p)) ++p;
    const char* line = p;
    while (*p && !IsLineEnd(*p)) ++p;
    const int lineLength = int(p - line);
    // Every separator makes a field, so "a=b=c" gives name "a" with value "b=c", then name "a=b"
    // with value "c". A line without a separator adds nothing.
    for (int i = 0; i < lineLength; ++i) {
      if (line[i] != separator) continue;
      const char* name = nullptr;
      const char* value = nullptr;
      const int nameLength = TrimSpan(line, i, &name);
      const int valueLength = TrimSpan(line + i + 1, lineLength - i - 1, &value);
      AddField(name, value, nameLength, valueLength);
    }
  }
  return 1;
}

CMessageField* CMessage::Find(const char* name) const {
  // A null name returns the head, so GetValue(nullptr) gives the first field's value.
  if (!name) return first_;
  for (CMessageField* field = first_; field; field = field->next_)
    if (NamesEqual(field->Name(), name)) return field;
  return nullptr;
}

const char* CMessage::GetValue(const char* name) const {
  const CMessageField* field = Find(name);
  return field ? field->Value() : "";
}

int CMessage::ParseLine(char* line) {
  Clear();
  if (!line || !*line) return 0;
  // The whole line is copied into raw_ before its '=' becomes a NUL, so RawText still shows the
  // line with its '='.
  raw_ = line;
  char* equals = std::strchr(line, '=');
  if (!equals) return 0;
  *equals = '\0';
  const char* value = equals + 1;
  // The spans on either side of the '=' are not trimmed; "a=" gives a field named "a" with no
  // value.
  AddField(line, value, int(equals - line), int(std::strlen(value)));
  return 1;
}

const char* CMessage::BuildText() {
  // Once SetValue has changed a value, a field with no name or no value still writes its '='. An
  // empty list gives null and leaves the old raw_ in place.
  if (!modified_) return RawText();
  std::string text;
  for (const CMessageField* field = first_; field; field = field->next_) {
    if (field->name_) text += *field->name_;
    text += '=';
    if (field->value_) text += *field->value_;
    text += "\r\n";
  }
  if (text.empty()) return nullptr;
  raw_ = std::move(text);
  return raw_->c_str();
}

bool CMessage::SetValue(const char* name, const char* value, int length) {
  // Only the first matching field changes. A zero or negative length stores no value, so Value()
  // then gives "".
  if (!name || !value) return false;
  for (CMessageField* field = first_; field; field = field->next_) {
    if (!NamesEqual(field->Name(), name)) continue;
    // Never past the value's terminator, whatever the length says.
    const size_t size = length > 0 ? strnlen(value, size_t(length)) : 0;
    field->value_ = SpanCopy(value, int(size));
    modified_ = true;
    return true;
  }
  return false;
}

const char* CMessage::RawText() const { return raw_ ? raw_->c_str() : nullptr; }
