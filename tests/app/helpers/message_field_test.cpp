/*
 * Tests CMessage, which splits text into named fields at a separator character and keeps them as a
 * doubly linked list reached through First, Next and Prev. Fields flattens that list into
 * comparable pairs and checks the back links on the way. The tests cover the cases of multi-line
 * parsing, name lookups that ignore case, what a second Parse does, the TrimSpan helper, in-place
 * single-line parsing, and how SetValue changes what BuildText returns.
 */
#include "app/helpers/message_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "signature/keys/key_operations.h"

namespace {

// One parsed field as a plain pair; the defaulted == lets whole vectors of fields be compared in a
// single EXPECT_EQ.
struct Field {
  std::string name;  // "(none)" for a field without a name
  std::string value;
  bool operator==(const Field&) const = default;
};

// Walks the list forward and checks that each node's Prev is the node just visited, so every test
// that calls it also checks the back links.
std::vector<Field> Fields(const CMessage& message) {
  std::vector<Field> out;
  const CMessageField* previous = nullptr;
  for (const CMessageField* f = message.First(); f; f = f->Next()) {
    EXPECT_EQ(f->Prev(), previous);
    previous = f;
    out.push_back({f->Name() ? f->Name() : "(none)", f->Value()});
  }
  return out;
}

// Lookups ignore case, ValueOf gives an empty string for an absent name, and Find(nullptr) gives
// the first field.
TEST(MessageField, ReadsTheUserIdOfARealKeyCard) {
  char card[kKeyCardCapacity] = {};
  ASSERT_GT(MakeKeyCard(card, sizeof(card), "DEALER0042", 12345678), 0);
  CMessage message;
  EXPECT_EQ(message.Parse(card, ':'), 1);
  EXPECT_EQ(message.GetValue("User ID"), std::string("DEALER0042"));
  EXPECT_EQ(message.ValueOf("user id"), std::string("DEALER0042"));
  EXPECT_EQ(message.ValueOf("USER KEY"), std::string("12345678"));
  EXPECT_EQ(message.ValueOf("Version"), std::string(message.Find("version")->Value()));
  EXPECT_EQ(message.ValueOf("Missing"), std::string(""));
  EXPECT_STREQ(message.RawText(), card);
  EXPECT_EQ(message.Find(nullptr), message.First());
}

// Names and values lose their outer spaces and tabs, and lines without the separator are skipped.
// A name that is blank becomes no name at all. "key=a=b" yields a field at each '='. Empty or null
// text returns 0.
TEST(MessageField, ParsesEveryKindOfLine) {
  struct Case {
    const char* text;
    char separator;
    int result;
    std::vector<Field> fields;
  } cases[] = {
      {"Version: 1\r\nUser ID: alice\r\nUser Key: 7\r\n",
       ':',
       1,
       {{"Version", "1"}, {"User ID", "alice"}, {"User Key", "7"}}},
      {"User ID:\r\n", ':', 1, {{"User ID", ""}}},
      {"\r\n  \n\t\r\n", ':', 1, {}},
      {"   : value\n", ':', 1, {{"(none)", "value"}}},
      {"key=a=b", '=', 1, {{"key", "a=b"}, {"key=a", "b"}}},
      {"no separator here\nx = 1", '=', 1, {{"x", "1"}}},
      {"\t a \t:\t b c \t", ':', 1, {{"a", "b c"}}},
      {"", ':', 0, {}},
      {nullptr, ':', 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    CMessage message;
    EXPECT_EQ(message.Parse(c.text, c.separator), c.result);
    EXPECT_EQ(Fields(message), c.fields);
  }
}

// The second Parse replaces the first. Blank names never match. GetValue gives "" rather than null
// when nothing matches.
TEST(MessageField, LookupsNeverFindNamelessFieldsAndNeverGiveNull) {
  CMessage message;
  ASSERT_EQ(message.Parse("   : value\nkey=a=b", ':'), 1);
  ASSERT_EQ(message.Parse("   = value\nkey=a=b", '='), 1);
  EXPECT_EQ(message.Find(""), nullptr);
  EXPECT_EQ(message.Find("   "), nullptr);
  EXPECT_STREQ(message.GetValue("key"), "a=b");  // the first field of the name
  EXPECT_STREQ(message.GetValue("nothing"), "");
}

// Parsing empty text leaves no fields and a null RawText.
TEST(MessageField, ASecondParseDropsTheFirst) {
  CMessage message("a=1\nb=2");  // the constructor parses with '='
  EXPECT_EQ(Fields(message), (std::vector<Field>{{"a", "1"}, {"b", "2"}}));
  message.Parse("c:3", ':');
  EXPECT_EQ(Fields(message), (std::vector<Field>{{"c", "3"}}));
  EXPECT_STREQ(message.GetValue("a"), "");
  message.Parse("", ':');
  EXPECT_EQ(message.First(), nullptr);
  EXPECT_EQ(message.RawText(), nullptr);
}

// Returns the trimmed length and points out at its start. For zero length, null text or null out,
// it returns 0 and out is left untouched.
TEST(MessageField, TrimSpan) {
  const char* out = "untouched";
  EXPECT_EQ(CMessage::TrimSpan("  ab \t", 6, &out), 2);
  EXPECT_EQ(std::string(out, 2), "ab");
  EXPECT_EQ(CMessage::TrimSpan("   ", 3, &out), 0);
  out = "untouched";
  EXPECT_EQ(CMessage::TrimSpan("ab", 0, &out), 0);
  EXPECT_EQ(CMessage::TrimSpan(nullptr, 2, &out), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(CMessage::TrimSpan("ab", 2, nullptr), 0);
}

// ParseLine splits at the '=' by writing a terminator into the caller's buffer, and it does not
// trim. A failed ParseLine leaves no fields. SetValue copies at most the given length and stops at
// the value's end: "22 and more" with 2 gives "22", and "x" with 50 gives "x". After a change,
// BuildText rebuilds the text with CRLF after each field.
TEST(MessageField, LineParsingValueChangesAndRebuiltText) {
  CMessage message;
  char line[] = " name = value ";
  EXPECT_EQ(message.ParseLine(line), 1);
  EXPECT_EQ(Fields(message), (std::vector<Field>{{" name ", " value "}}));  // untrimmed
  EXPECT_STREQ(line, " name ");  // the '=' became the end of the caller's text
  char none[] = "no equals";
  EXPECT_EQ(message.ParseLine(none), 0);
  EXPECT_EQ(message.First(), nullptr);

  ASSERT_EQ(message.Parse("a=1\nb=2", '='), 1);
  EXPECT_STREQ(message.BuildText(), "a=1\nb=2");  // unchanged: the text as given
  EXPECT_FALSE(message.SetValue("c", "3", 1));
  EXPECT_FALSE(message.SetValue(nullptr, "3", 1));
  EXPECT_TRUE(message.SetValue("B", "22 and more", 2));
  EXPECT_TRUE(message.SetValue("a", "x", 50));  // never read past the value's end
  EXPECT_STREQ(message.GetValue("b"), "22");
  EXPECT_STREQ(message.BuildText(), "a=x\r\nb=22\r\n");
  EXPECT_TRUE(message.SetValue("a", "", 0));
  EXPECT_STREQ(message.BuildText(), "a=\r\nb=22\r\n");
}

}  // namespace
