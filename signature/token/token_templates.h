// The objects the token engines write and the templates they search with. Engines 2
// and 5 share the core forms; engine 6 keeps the user identifier in CKA_ID and has forms
// of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "signature/token/attribute_template.h"

// "quilo" and the key serial in decimal: the CKA_LABEL of both objects of a key pair.
[[nodiscard]] std::string FormatTokenKeyLabel(uint32_t serial);
inline constexpr std::string_view kTokenKeyLabelPrefix = "quilo";

// CKA_APPLICATION of the data objects.
inline constexpr std::string_view kDataObjectApplication = "zemkoPG";

struct KeyPairTemplates {
  AttributeTemplate publicKey;
  AttributeTemplate privateKey;
};

// Engines 2 and 5: the user identifier in CKA_SUBJECT, the label in CKA_ID; the usage
// attributes only for the "jcPKCS11-2.dll" family (variant 4).
[[nodiscard]] KeyPairTemplates CoreKeyPairTemplates(std::string_view label,
                                                    std::string_view userId, int bits,
                                                    int variant);
// Engine 6: the user identifier in CKA_ID.
[[nodiscard]] KeyPairTemplates IsbcKeyPairTemplates(std::string_view label,
                                                    std::string_view userId, int bits);

// A public key written from key material; n and e without their leading zero bytes.
[[nodiscard]] AttributeTemplate CorePublicKeyObject(std::string_view label,
                                                    std::string_view userId,
                                                    std::span<const uint8_t> n,
                                                    std::span<const uint8_t> e, int variant);
[[nodiscard]] AttributeTemplate IsbcPublicKeyObject(std::string_view label,
                                                    std::string_view userId,
                                                    std::span<const uint8_t> n,
                                                    std::span<const uint8_t> e);

[[nodiscard]] AttributeTemplate DataObjectTemplate(std::string_view label,
                                                   std::span<const uint8_t> value);

// Search templates.
[[nodiscard]] AttributeTemplate KeySearchTemplate(std::string_view label, int kind);
[[nodiscard]] AttributeTemplate KeyListTemplate(bool privateKeys);
[[nodiscard]] AttributeTemplate DataSearchTemplate(std::string_view label);
[[nodiscard]] AttributeTemplate LabelSearchTemplate(std::string_view label);

// The user identifier of a handle or material as the text it holds (at most 24 bytes).
[[nodiscard]] std::string_view UserIdText(const char (&userId)[24]);

// A number's bytes without its leading zero bytes.
[[nodiscard]] std::span<const uint8_t> WithoutLeadingZeros(std::span<const uint8_t> number);
