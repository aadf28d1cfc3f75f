#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_test_util.h"
#include "xml/xml_node.h"

namespace {

const char* kDoc =
    "<configuration><!-- settings -->"
    "<appSettings>"
    "<add key=\"SD\" value=\"1\"/>"
    "<add key=\"AP\"/>"
    "<add key=\"SD\" value=\"second\"/>"
    "<add key=\"a]b\" value=\"bracket\"/>"
    "<add key='say \"hi\"' value=\"quote\"/>"
    "<add value=\"nokey\"/>"
    "<item id=\"7\">seven</item>"
    "<item id=\"a]b\">odd</item>"
    "<item>plain</item>"
    "<x" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" ">long</x" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" ">"
    "</appSettings></configuration>";

struct PathCase {
  std::string from;  // path to the starting node
  std::string path;
  std::string found;  // the name/value of the node found, "" for the shared empty node
};

std::string Describe(CXmlNode& node) { return std::string(node.GetName()) + "=" + node.GetValue(); }

const PathCase kPaths[] = {
    {"", "configuration/appSettings", "appSettings="},
    {"", "/configuration//appSettings/", "appSettings="},
    {"", "\\configuration\\appSettings", "appSettings="},
    {"", "", "="},
    {"configuration", "appSettings/add[key=SD]/@value", "value=1"},
    {"configuration/appSettings", "add[key=SD]@value", "add="},  // the bracket form; what follows "]" is ignored
    {"configuration/appSettings", "add[key=AP]/@value", "="},
    {"configuration/appSettings", "add[key=XX]/@value", "="},
    {"configuration/appSettings", "add[key=]/@value", "value=nokey"},  // missing attribute counts as empty
    {"configuration/appSettings", "add[key=\"a]b\"]/@value", "value=bracket"},
    {"configuration/appSettings", "add[key='say \"hi\"']/@value", "value=quote"},
    {"configuration/appSettings", "add[key=a]b]/@value", "="},
    {"configuration/appSettings", "add@value", "value=1"},
    {"configuration/appSettings", "add@nothere", "="},
    {"configuration/appSettings/add", "@key", "key=SD"},
    {"configuration/appSettings", "item#7", "item=seven"},
    {"configuration/appSettings", "item[id=7]", "item=seven"},
    {"configuration/appSettings", "item[id='a]b']", "item=odd"},
    {"configuration/appSettings", "item#a]b", "item=odd"},
    {"configuration/appSettings", "item", "item=seven"},
    {"configuration/appSettings", "Item", "="},
    {"configuration/appSettings", "add[key", "="},
    {"configuration/appSettings", "add[key=SD", "="},
    {"configuration/appSettings", "add[key='SD]", "="},
    {"configuration/appSettings", "[key=SD]", "="},
    {"configuration/appSettings", "x" + std::string(62, 'A') + "Z" + std::string(6, 'B'), "x" + std::string(62, 'A') + "=long"},
    {"configuration/appSettings", "x" + std::string(62, 'A') + "/", "x" + std::string(62, 'A') + "=long"},
    {"", "configuration/appSettings/add[key=SD]/missing", "="},
};

TEST(XmlFind, PathForms) {
  CXmlNode root;
  ASSERT_EQ(ParseText(kDoc, &root), 0);
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.from + " | " + c.path);
    CXmlNode& start = root.Find(c.from.c_str());
    CXmlNode& found = root.Find(c.from.c_str()).Find(c.path.c_str());
    if (c.path.empty()) {
      EXPECT_EQ(&found, &start);
    } else if (c.found == "=") {
      EXPECT_EQ(Describe(found), "=");
      EXPECT_EQ(found.GetFirstChild(), nullptr);
      EXPECT_EQ(found.GetFirstAttribute(), nullptr);
    } else {
      EXPECT_EQ(Describe(found), c.found);
    }
  }
  EXPECT_EQ(&root.FindF("configuration/%s/item#%d", "appSettings", 7), &root.Find("configuration/appSettings/item#7"));
}

TEST(XmlFind, MissesCarryNothingFromOneToTheNext) {
  CXmlNode root;
  ASSERT_EQ(ParseText(kDoc, &root), 0);
  CXmlNode& settings = root.Find("configuration/appSettings");
  CXmlNode& miss = settings.Find("add[key=OP]");
  miss.SetAttribute("value", "changed");
  miss.AddChild("junk");
  miss.SetText("text");
  settings.Find("add[key=XX]/@value").SetTextF("%s\\secret.key", "/keys");

  CXmlNode& next = settings.Find("add[key=ZZ]");
  EXPECT_EQ(next.GetFirstAttribute(), nullptr);
  EXPECT_EQ(next.GetFirstChild(), nullptr);
  EXPECT_EQ(next.GetValueLength(), 0);
  EXPECT_STREQ(next.GetAttributeValue("value"), "");

  // A lookup that starts on the shared node and misses empties it again.
  CXmlNode& gone = root.Find("nothing");
  gone.AddChild("child");
  EXPECT_EQ(&gone.Find("other"), &gone);
  EXPECT_EQ(gone.GetFirstChild(), nullptr);

  // The document itself is untouched.
  CXmlNode fresh;
  ASSERT_EQ(ParseText(kDoc, &fresh), 0);
  EXPECT_TRUE(SameTree(&root, &fresh));
}

TEST(XmlFind, CommentsAreNeverFound) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a><!--b--><b/></a>", &root), 0);
  EXPECT_TRUE(root.Find("a").GetFirstChild()->IsComment());
  EXPECT_STREQ(root.Find("a/b").GetName(), "b");
  EXPECT_EQ(root.Find("a/[x=]").GetName()[0], '\0');
}

TEST(XmlFind, FindOrCreate) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<cfg><a k=\"1\"/></cfg>", &root), 0);
  CXmlNode& made = root.FindOrCreate("cfg/b/c@attr");
  EXPECT_STREQ(made.GetName(), "attr");
  made.SetText("v");
  EXPECT_EQ(&root.FindOrCreate("cfg/a[k=1]"), &root.Find("cfg/a"));
  EXPECT_EQ(&root.FindOrCreate("cfg/b/c@attr"), &made);
  EXPECT_STREQ(root.FindOrCreate("cfg/b/c").GetAttributeValue("attr"), "v");
  EXPECT_STREQ(root.FindOrCreate("cfg\\d").GetName(), "d");
  // Forms that are not plain names are never created.
  for (const char* path : {"cfg/a[k=2]", "cfg/e#1", "cfg/b/@", "cfg/b@bad name", "cfg/1x", "cfg/b@x/y"})
    EXPECT_STREQ(root.FindOrCreate(path).GetName(), "") << path;
  EXPECT_EQ(WriteText(&root), "<cfg>\n\t<a k=\"1\"/>\n\t<b>\n\t\t<c attr=\"v\"/>\n\t</b>\n\t<d/>\n</cfg>\n");
}

}  // namespace
