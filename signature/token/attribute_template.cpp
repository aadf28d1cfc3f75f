#include "signature/token/attribute_template.h"

AttributeTemplate& AttributeTemplate::Bytes(CK_ATTRIBUTE_TYPE type, const void* data,
                                            size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t>& value = values_.emplace_back(bytes, bytes + size);
  // A zero-length value still gets a valid pointer.
  attributes_.push_back({type, value.empty() ? static_cast<void*>(&value) : value.data(),
                         static_cast<CK_ULONG>(value.size())});
  return *this;
}

AttributeTemplate& AttributeTemplate::Text(CK_ATTRIBUTE_TYPE type, std::string_view text) {
  return Bytes(type, text.data(), text.size());
}

AttributeTemplate& AttributeTemplate::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
  const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
  return Bytes(type, &b, sizeof(b));
}

AttributeTemplate& AttributeTemplate::Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  return Bytes(type, &value, sizeof(value));
}
