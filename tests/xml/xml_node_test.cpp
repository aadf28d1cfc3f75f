#include "xml/xml_node.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_test_util.h"

namespace {

TEST(XmlNode, BuildReadAndChange) {
  CXmlNode root;
  CXmlNode* a = root.AddChild("a");
  ASSERT_NE(a, nullptr);
  a->AddAttribute("x", "1");
  a->AddAttribute("y");
  CXmlNode* b = a->AddChild("b");
  a->AddComment("note");
  a->AddChild("c")->SetTextNumber(-42);
  EXPECT_EQ(a->GetChildCount(), 2);
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_STREQ(a->GetAttributeValue("x"), "1");
  EXPECT_STREQ(a->GetAttributeValue("y"), "");
  EXPECT_STREQ(a->GetAttributeValue("z"), "");
  EXPECT_EQ(a->FindAttribute("z"), nullptr);
  EXPECT_STREQ(a->GetChild(1).GetValue(), "-42");
  EXPECT_TRUE(a->IsNamed("a"));
  EXPECT_FALSE(a->IsNamed("A"));
  EXPECT_TRUE(a->IsNamed(nullptr));
  EXPECT_FALSE(b->IsNamed(nullptr) && b->GetValueLength() != 0);

  // A new attribute goes last; an existing one keeps its place.
  a->SetAttribute("w", "4");
  a->SetAttribute("x", "one");
  std::string order;
  for (CXmlNodeIterator it(*a, CXmlNodeIterator::kAttributes); it.IsValid(); it.Next())
    order += std::string(it.Name()) + "=" + it.Value() + ";";
  EXPECT_EQ(order, "x=one;y=;w=4;");
  std::string children;
  for (CXmlNodeIterator it(*a, CXmlNodeIterator::kChildren); it.IsValid(); it.Next()) children += it.Name();
  EXPECT_EQ(children, "bc");  // comments are passed over

  EXPECT_EQ(b->SetText("text"), 4);
  EXPECT_EQ(b->SetText(""), 0);
  EXPECT_EQ(b->GetValueLength(), 0);
  EXPECT_EQ(b->SetText(nullptr), 0);
}

TEST(XmlNode, SetTextFKeepsAtMost1023Characters) {
  CXmlNode node;
  std::string big(2000, 'q');
  EXPECT_EQ(node.SetTextF("%s", big.c_str()), 1023);
  EXPECT_EQ(std::string(node.GetValue()), big.substr(0, 1023));
  EXPECT_EQ(node.SetTextF("%s\\pubkeys.key", "/home/u/keys"), 24);
  EXPECT_STREQ(node.GetValue(), "/home/u/keys\\pubkeys.key");
}

TEST(XmlNode, MoveDetachRemoveAndFree) {
  CXmlNode root;
  CXmlNode* a = root.AddChild("a");
  CXmlNode* b = root.AddChild("b");
  CXmlNode* c = root.AddChild("c");
  b->Detach();
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(root.GetChildCount(), 2);
  EXPECT_EQ(WriteText(&root), "<a/>\n<c/>\n");
  c->Detach();  // the last child: the list's end moves back
  EXPECT_TRUE(root.AddChild("d"));
  EXPECT_EQ(WriteText(&root), "<a/>\n<d/>\n");
  EXPECT_TRUE(a->AppendChild(b));
  EXPECT_TRUE(a->AppendChild(c));
  EXPECT_FALSE(b->AppendChild(a));  // would hold itself
  EXPECT_FALSE(a->AppendChild(nullptr));
  EXPECT_EQ(WriteText(&root), "<a>\n\t<b/>\n\t<c/>\n</a>\n<d/>\n");
  a->RemoveChildren();
  EXPECT_EQ(a->GetChildCount(), 0);
  CXmlNode* loose = root.AddChild("loose");
  loose->AddChild("inner")->SetText("x");
  loose->Detach();
  CXmlNode::Free(loose);
  EXPECT_EQ(WriteText(&root), "<a/>\n<d/>\n");
  root.Clear();
  EXPECT_EQ(root.GetFirstChild(), nullptr);
}

TEST(XmlNode, LoadedTreeCanBeChangedAndGrown) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a><b k=\"v\">t</b></a>", &root), 0);
  CXmlNode& b = root.Find("a/b");
  b.SetText("new text");
  b.SetAttribute("k", "w");
  b.AddChild("c")->SetAttribute("z", "1");
  root.Find("a").AddComment("added");
  CXmlNode* moved = root.Find("a/b/c").GetParent();
  moved->Detach();
  root.Find("a").AppendChild(moved);
  EXPECT_EQ(WriteText(&root), "<a>\n\t<!--added-->\n\t<b k=\"w\">\n\t\t<c z=\"1\"/>\n\tnew text</b>\n</a>\n");
}

// XML forbids "--" inside a comment and "-" at its end; such a text is refused rather
// than written into a document that reads back differently.
TEST(XmlNode, CommentsThatCannotBeWrittenAreRefused) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a/>", &root), 0);
  CXmlNode& a = root.Find("a");
  for (const char* text : {"a--b", "--", "ends-", "-"}) {
    EXPECT_EQ(a.AddComment(text), nullptr) << text;
  }
  ASSERT_NE(a.AddComment("a-b"), nullptr);
  ASSERT_NE(a.AddComment(""), nullptr);
  EXPECT_EQ(WriteText(&root), "<a>\n\t<!--a-b-->\n\t<!---->\n</a>\n");
}

// Nodes made elsewhere and joined to a loaded tree are freed with it (the sanitizer
// build sees a leak otherwise).
TEST(XmlNode, MixedTreesFreeEverything) {
  CXmlNode root;
  root.AddChild("before")->SetText("made before loading");
  ASSERT_EQ(ParseText("<a><b/></a>", &root), -2);  // a second top-level element
  CXmlNode loaded;
  ASSERT_EQ(ParseText("<a><b/></a>", &loaded), 0);
  CXmlNode loose;
  CXmlNode* stray = loose.AddChild("stray");
  stray->AddChild("inner")->SetText("x");
  stray->Detach();
  EXPECT_TRUE(loaded.Find("a/b").AppendChild(stray));
  CXmlNode* moved = &loaded.Find("a/b");
  moved->Detach();
  EXPECT_TRUE(loose.AppendChild(moved));  // an arena node in a malloc'd tree
  EXPECT_EQ(WriteText(&loose), "<b>\n\t<stray>\n\t\t<inner>x</inner>\n\t</stray>\n</b>\n");
  loose.Clear();
  EXPECT_EQ(WriteText(&loaded), "<a/>\n");
}

TEST(XmlNode, GetChildMissesOnTheSharedNode) {
  CXmlNode root;
  root.AddChild("a");
  CXmlNode& miss = root.GetChild(5);
  EXPECT_STREQ(miss.GetName(), "");
  miss.SetText("x");
  EXPECT_EQ(root.GetChild(-1).GetValueLength(), 0);
  EXPECT_EQ(&root.GetChild(0), root.GetFirstChild());
}

}  // namespace
