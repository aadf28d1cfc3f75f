/*
 * Sends one form body by HTTPS POST through libcurl and turns the outcome into either the reply
 * text or a string-table message. HttpPost reads the limits and the CA bundle, applies every
 * option through SetOptions, runs the transfer and passes libcurl's code and the server and tunnel
 * statuses to FailureText. The limits sit in one namespace-scope value that ScopedHttpLimits swaps
 * and restores, and CurlWriteToString reads that value again for every chunk.
 */
#include "app/key_server/http_post.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>

#include "app/helpers/run_helpers.h"
#include "app/key_server/key_server_texts.h"
#include "app/settings/config.h"
#include "platform/resources/string_table.h"

using namespace key_server_text;

namespace {

// Unset means the HttpLimits defaults; each ScopedHttpLimits puts back what it found, so nested
// scopes unwind in reverse order.
std::optional<HttpLimits> g_forcedLimits;

// The CA bundle a deployment or a test names; none means the system store. libcurl
// reads neither variable by itself here.
std::string CaBundlePath() {
  // CURL_CA_BUNDLE is tried first; a variable set to an empty value counts as unset.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

// Sets every option of the request; false when libcurl refuses one, so that no request
// goes out with verification or a limit missing.
bool SetOptions(CURL* curl, const std::string& url, std::string_view body, std::string& sink,
                char* errorBuffer, const std::string& caBundle, const HttpLimits& limits) {
  const Config* config = Config::Instance();
  bool ok = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  if (ok && config->useProxy) {
    ok = curl_easy_setopt(curl, CURLOPT_PROXY, config->proxyAddress.c_str()) == CURLE_OK;
    if (ok && !config->proxyLogin.empty()) {
      // Name and password apart, so that a ':' in the name stays in the name.
      ok = curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, config->proxyLogin.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, config->proxyPassword.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY) == CURLE_OK;
    }
  }
  // The chain stops at the first refused option. libcurl keeps the POSTFIELDS pointer without
  // copying it, so the body must outlive curl_easy_perform. The low-speed pair ends a transfer
  // moving under 1 byte per second for stallSeconds, and the size cap refuses a reply whose
  // announced length exceeds maxReplyBytes.
  ok = ok && curl_easy_setopt(curl, CURLOPT_HEADER, 0L) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK &&
       // Never a null body: libcurl would read one from the standard input.
       curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data()) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
       (caBundle.empty() || curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str()) == CURLE_OK) &&
       curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxReplyBytes)) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWriteToString) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  return ok;
}

// The text for a request that did not end in a usable reply; empty when it did.
std::string FailureText(CURLcode code, long response, long tunnel, const char* errorBuffer,
                        const std::string& caBundle, const HttpLimits& limits) {
  // Checked before the switch, so a 407 from the proxy tunnel or the server is told as a
  // credentials problem whatever libcurl's code.
  if (tunnel == 407 || response == 407) return LoadResString(kProxyCredentials);
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return LoadResString(kProxyUnreachable);
    case CURLE_PEER_FAILED_VERIFICATION:
      // The error buffer's detail is preferred; libcurl's generic text for the code fills in when
      // the buffer is empty.
      return FormatText(LoadResString(kCertificateNotVerified).c_str(),
                        *errorBuffer ? errorBuffer : curl_easy_strerror(code));
    case CURLE_SSL_CACERT_BADFILE:
      return FormatText(LoadResString(kCertificateFileUnreadable).c_str(), caBundle.c_str());
    case CURLE_OPERATION_TIMEDOUT:
      return LoadResString(kTimedOut);
    // A write error comes from CurlWriteToString returning 0 and a size error from the announced
    // length; both are told as a reply over the limit.
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      return FormatText(LoadResString(kReplyTooLong).c_str(), static_cast<int>(limits.maxReplyBytes));
    default:
      return LoadResString(kConnectionFailed) + curl_easy_strerror(code);
  }
  // The tunnel's answer only tells a proxy refusal; the server's own status decides.
  if (response != 200) return FormatText(LoadResString(kHttpStatus).c_str(), static_cast<int>(response));
  // Reached only with CURLE_OK, no 407 and status 200; the empty text is what HttpPost takes as
  // success.
  return {};
}

}  // namespace

HttpLimits CurrentHttpLimits() { return g_forcedLimits.value_or(HttpLimits{}); }

ScopedHttpLimits::ScopedHttpLimits(const HttpLimits& limits) : previous_(g_forcedLimits) {
  g_forcedLimits = limits;
}

ScopedHttpLimits::~ScopedHttpLimits() { g_forcedLimits = previous_; }

size_t CurlWriteToString(char* data, size_t size, size_t count, void* sink) {
  auto* text = static_cast<std::string*>(sink);
  if (!text) return 0;
  // A size times count that would wrap size_t ends the transfer.
  if (count && size > SIZE_MAX / count) return 0;
  size_t bytes = size * count;
  size_t cap = CurrentHttpLimits().maxReplyBytes;
  // The first test keeps cap minus size from wrapping. With the default cap of 1048576 and 1048000
  // bytes held, a 1000-byte chunk exceeds the 576 left, so 0 is returned and libcurl ends with
  // CURLE_WRITE_ERROR.
  if (text->size() > cap || bytes > cap - text->size()) return 0;
  text->append(data, bytes);
  return bytes;
}

int HttpPost(const char* address, std::string_view body, std::string& reply,
             std::string& errorText) {
  const HttpLimits limits = CurrentHttpLimits();
  const std::string caBundle = CaBundlePath();
  // Every path past this check reaches the curl_global_cleanup at the end, pairing the two calls.
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
    errorText = LoadResString(kNoLibrary);
    return -3;
  }
  if (CURL* curl = curl_easy_init()) {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string url = std::string("https://") + (address ? address : "");
    std::string received;
    if (!SetOptions(curl, url, body, received, errorBuffer, caBundle, limits)) {
      errorText = LoadResString(kNoLibrary);
    } else {
      CURLcode code = curl_easy_perform(curl);
      long response = 0;
      long tunnel = 0;
      // A status libcurl cannot report stays 0, which FailureText treats as not 200.
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
      curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &tunnel);
      std::string failure = FailureText(code, response, tunnel, errorBuffer, caBundle, limits);
      if (!failure.empty()) {
        errorText = std::move(failure);
      } else {
        reply = std::move(received);
      }
    }
    curl_easy_cleanup(curl);
  } else {
    errorText = LoadResString(kNoLibrary);
  }
  curl_global_cleanup();
  return errorText.empty() ? 0 : -3;
}
