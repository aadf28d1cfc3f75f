#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "certificates/keylib.h"
#include "certificates/keylib_files.h"
#include "certificates/keylib_messages.h"
#include "certificates/keylib_steps.h"

namespace Keylib {
namespace {

// Bags and MAC as every Windows and Java reader takes them; OpenSSL 3's defaults
// (AES-256, a SHA-256 MAC) are not read everywhere.
constexpr int kBagAlgorithm = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
constexpr int kIterations = 2048;
constexpr int kMacIterations = 2048;
constexpr int kNoMac = -1;  // PKCS12_create's own MAC would be SHA-256

// The password in a zeroed fixed buffer, wiped whatever happens.
class PfxPassword {
 public:
  ~PfxPassword() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }
  [[nodiscard]] bool Set(const char* password) {
    const size_t length = password ? std::strlen(password) : 0;
    if (length > kMaxPfxPasswordBytes) return false;
    if (length > 0) std::memcpy(buffer_.data(), password, length);
    return true;
  }
  const char* c_str() const { return buffer_.data(); }

 private:
  std::array<char, kMaxPfxPasswordBytes + 1> buffer_{};
};

}  // namespace

std::string Pkcs12FriendlyName(const cert& request) {
  std::string name = request.subject[4].c_str();
  name += '[';
  name += std::to_string(request.serial);
  name += ']';
  if (name.size() > kMaxFriendlyNameBytes) {
    size_t cut = kMaxFriendlyNameBytes;
    // Step back over UTF-8 continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

bool WritePkcs12File(const cert& request, const char* pfxPassword, EVP_PKEY* key,
                     X509* certificate, std::string_view folder, std::string& error) {
  const std::string friendlyName = Pkcs12FriendlyName(request);
  PfxPassword password;
  if (!password.Set(pfxPassword)) {
    error = Messages::kPkcs12Password;
    return false;
  }
  Pkcs12Ptr pkcs12(PKCS12_create(password.c_str(), friendlyName.c_str(), key, certificate,
                                 nullptr, kBagAlgorithm, kBagAlgorithm, kIterations, kNoMac,
                                 0));
  if (!pkcs12 || PKCS12_set_mac(pkcs12.get(), password.c_str(), -1, nullptr, 0, kMacIterations,
                                EVP_sha1()) != 1) {
    error = Messages::kPkcs12Create;
    return false;
  }
  AtomicFileWriter file;
  if (!OpenKeylibFile(file, folder, getCertificatePfxName(std::string(folder)), kSecretFileMode,
                      error)) {
    return false;
  }
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio || i2d_PKCS12_bio(bio.get(), pkcs12.get()) != 1 || !WriteBioToFile(bio.get(), file)) {
    error = Messages::kPkcs12Write;
    return false;
  }
  return true;
}

}  // namespace Keylib
