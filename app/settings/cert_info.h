// The certificate settings of certificate mode: serial number, validity and subject.
// Plain value semantics; the certificate settings dialog works on a copy.
#pragma once

#include <cstdint>
#include <string>

struct CertInfo {
  int serial = 0;
  int64_t notBefore = 0;  // seconds since 1970
  int64_t notAfter = 0;
  std::string first[12];  // copied with the record, read nowhere
  // By index: 0 C, 1 L, 2 O, 3 OU, 4 CN, 5 SN, 6 G, 7 E, 8 STREET, 9 S, 10 T,
  // 11 description.
  std::string subject[12];
};
