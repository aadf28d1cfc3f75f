// A PKCS#11 attribute template that owns copies of its values, so a template can be
// built from temporaries and handed to C_CreateObject or C_GenerateKeyPair as is.
#pragma once

#include <cstdint>
#include <list>
#include <string_view>
#include <vector>

#include "signature/token/pkcs11.h"

class AttributeTemplate {
 public:
  AttributeTemplate() = default;
  AttributeTemplate(const AttributeTemplate&) = delete;
  AttributeTemplate& operator=(const AttributeTemplate&) = delete;
  AttributeTemplate(AttributeTemplate&&) = default;
  AttributeTemplate& operator=(AttributeTemplate&&) = default;

  AttributeTemplate& Bytes(CK_ATTRIBUTE_TYPE type, const void* data, size_t size);
  // A text without its terminator.
  AttributeTemplate& Text(CK_ATTRIBUTE_TYPE type, std::string_view text);
  AttributeTemplate& Bool(CK_ATTRIBUTE_TYPE type, bool value);
  AttributeTemplate& Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);

  CK_ATTRIBUTE* data() { return attributes_.data(); }
  CK_ULONG size() const { return attributes_.size(); }
  const std::vector<CK_ATTRIBUTE>& attributes() const { return attributes_; }

 private:
  std::list<std::vector<uint8_t>> values_;  // stable addresses for the attributes
  std::vector<CK_ATTRIBUTE> attributes_;
};
