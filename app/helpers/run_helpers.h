// Small helpers the runs and pages share: text conversion, control texts, names from
// paths, the network's built-in key table, file tests, the API prefix the registry-entry
// rule looks for, and the certificate record for Keylib.
#pragma once

#include <string>
#include <string_view>

#include "app/settings/cert_info.h"
#include "base/texts.h"  // FormatText
#include "certificates/keylib.h"

class CWnd;

// The program's 8-bit text is UTF-8 already, so both are identities.
[[nodiscard]] std::string AnsiToUtf8(std::string_view text);
[[nodiscard]] std::string Utf8ToAnsi(std::string_view utf8);

// The control's text; "" for no control.
void GetControlText(CWnd* control, std::string& out);

// The file name without folder and extension: "/keys/alice.dat" and "alice.dat" both
// give "alice", "a.b.dat" gives "a.b". '/', '\' and ':' separate.
[[nodiscard]] std::string FileBaseName(std::string_view path);

// The string-table id of a built-in public key of the network: for a Rador card the
// country's Rador key whatever the slot, else the key of slot 0..3; 0 for no key, an
// unknown country index (-1 of an empty selection included) or slot.
[[nodiscard]] int BuiltInKeyId(bool rador, int country, int slot);

// Whether the public-key file is of the Rador form: its first 40 bytes can be read and
// byte 10 is 'A' (type "A1" where others have "NS").
[[nodiscard]] bool IsRadorKeyFile(const std::string& path);

// Whether the user identifier's leading run of ASCII letters, lower-cased, is one of
// string entry 116's prefixes ("api;kapi").
[[nodiscard]] bool HasApiPrefix(std::string_view userId);

// The certificate record for Keylib: serial, validity and the twelve subject strings
// in UTF-8; the strings Keylib never reads stay empty.
[[nodiscard]] Keylib::cert MakeCert(const CertInfo& info);
