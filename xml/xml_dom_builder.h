// Builds a CXmlNode tree from the parser's events, converting texts and attribute
// values from the document's encoding into the caller's.
#pragma once

#include "xml/code_page.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

class XmlArena;

class CXmlDomBuilder : public CXmlParser {
 public:
  // The tree is built below `root`; its nodes live in memory that `root` releases.
  explicit CXmlDomBuilder(CXmlNode* root);

  void SetDocumentEncoding(const char* name);
  void SetTargetEncoding(const char* name);
  XmlEncoding DocumentEncoding() const { return documentEncoding_; }
  XmlEncoding TargetEncoding() const { return targetEncoding_; }

 protected:
  int OnProcessingInstruction(const char* text, int length) override;
  int OnStartElement(const char* name, int length) override;
  int OnText(const char* text, int length) override;
  int OnEndElement(const char* name, int length) override;
  int OnAttributeName(const char* name, int length) override;
  int OnAttributeValue(const char* value, int length) override;
  int OnComment(const char* text, int length) override;

 private:
  [[nodiscard]] int StoreText(CXmlNode* node, const char* text, int length);
  [[nodiscard]] char* InternName(const char* name, int length);
  [[nodiscard]] bool HasElementChild(const CXmlNode* node) const;

  CXmlNode* root_;
  CXmlNode* current_;
  XmlEncoding documentEncoding_ = kXmlEncodingUtf8;
  XmlEncoding targetEncoding_ = kXmlEncodingCp1251;
  XmlConverter converter_;
  // Element and attribute names repeat; each distinct name is stored once per load.
  struct NameSlot {
    const char* text;
    int length;
  };
  NameSlot names_[256] = {};
};
