#include "signature/token/ansi_pin.h"

#include <errno.h>
#include <iconv.h>

namespace {

// The length of the UTF-8 sequence a lead byte announces (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

class Converter {
 public:
  Converter() : cd_(iconv_open("WINDOWS-1251", "UTF-8")) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

SecureString Utf8ToAnsiString(std::string_view utf8) {
  // One output byte per input byte at most: every character windows-1251 has is one byte.
  SecureBytes out(utf8.size() + 1);
  Converter converter;
  size_t written = 0;
  if (converter.ok()) {
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size();
    while (inLeft > 0) {
      if (iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) break;
      // Unmappable or malformed: one '?' for the whole sequence.
      size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), inLeft);
      if (errno == EILSEQ && SequenceLength(static_cast<unsigned char>(*in)) > 1) {
        for (size_t i = 1; i < skip; ++i) {
          if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
            skip = i;
            break;
          }
        }
      }
      *outPtr++ = '?';
      --outLeft;
      in += skip;
      inLeft -= skip;
      iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    written = out.size() - outLeft;
  }
  return SecureString(std::string_view(reinterpret_cast<const char*>(out.data()), written));
}
