// The texts that name a key pair made on a token: the subject text "iso" + YYYYMMDD and
// the label "quilo" + hhmmss, both from the local time and both 11 characters.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "certificates/keytoken_pkcs11.h"

namespace Keylib {

struct TokenLabels {
  std::string subject;  // "iso20200326"
  std::string label;    // "quilo140509"; also the key pair's and certificate's CKA_ID
};

// The labels of one moment of local time.
[[nodiscard]] TokenLabels FormatTokenLabels(const std::tm& localTime);

// The labels of the current local time, read again until no object on the token carries
// the label (stored with or without its terminating NUL). False when a search failed: a
// label that could not be proved free is not used.
[[nodiscard]] bool MakeTokenLabels(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                                   TokenLabels& labels);

// Test seam: the source of the local time; an empty function restores the system clock.
void SetLocalTimeSourceForTesting(std::function<std::tm()> source);

}  // namespace Keylib
