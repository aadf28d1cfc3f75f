/*
 * Builds the form bodies for the two key-server requests, sends them with HttpPost and hands the
 * reply to the matching parser. Each value is measured with UrlEncodedLength and refused with -3
 * and a text when it is over the server's limit, so none is cut. Bodies grow inside a RequestBody
 * whose buffer is reserved once and wiped when it goes.
 */
#include "app/key_server/key_server_client.h"

#include <openssl/crypto.h>

#include "app/key_server/form_codec.h"
#include "app/key_server/http_post.h"
#include "app/key_server/key_server_address.h"
#include "app/key_server/key_server_reply.h"
#include "app/key_server/key_server_texts.h"
#include "app/settings/config.h"
#include "platform/resources/string_table.h"
#include "platform/ui/data_exchange.h"

using namespace key_server_text;

namespace {

// Longest form-encoded values and bodies the server takes.
constexpr size_t kMaxLogin = 63;
constexpr size_t kMaxPassword = 127;
constexpr size_t kMaxPublicKey = 4095;
constexpr size_t kMaxUploadBody = 6095;

// A request body: it holds the password, so it is wiped when it goes. Its room is
// reserved up front so that appending never leaves an unwiped copy behind.
class RequestBody {
 public:
  // The reserved room must hold the finished body plus the NUL that AppendEncoded briefly adds;
  // outgrowing it would reallocate and leave the old buffer unwiped.
  explicit RequestBody(size_t room) { text_.reserve(room); }
  // The whole capacity is wiped, so bytes beyond the size, such as the NUL removed by pop_back,
  // are cleared too.
  ~RequestBody() { OPENSSL_cleanse(text_.data(), text_.capacity()); }
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  RequestBody& Append(std::string_view plain) {
    text_.append(plain);
    return *this;
  }
  RequestBody& AppendEncoded(std::string_view value) {
    size_t at = text_.size();
    size_t length = UrlEncodedLength(value);
    text_.resize(at + length);
    // One place more for the NUL that UrlEncode writes, within the reserved room.
    text_.push_back('\0');
    // Given length + 1 bytes, UrlEncode never stops short: for "a b" the text grows by 3 plus 1,
    // and "a+b" with its NUL fills the 4 bytes.
    UrlEncode(value.data(), static_cast<int>(value.size()), text_.data() + at,
              static_cast<int>(length + 1));
    // Afterwards the body's size is exactly the encoded text again.
    text_.pop_back();
    return *this;
  }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

CGetKeyCardDlg::CGetKeyCardDlg(std::string_view login, std::string_view password)
    : CPropertyPage(106), m_login(login), m_password(password) {}

void CGetKeyCardDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, 107, m_login);
  DDX_Text(dx, 108, m_password);
}

int CGetKeyCardDlg::GetKeyCard(std::string& keyCard, std::string& sd, std::string& ap,
                               std::string& op) {
  // A value that does not fit is refused: a cut login or password would be sent as
  // another one.
  if (UrlEncodedLength(m_login) > kMaxLogin) {
    m_errorText = LoadResString(kLoginTooLong);
    return -3;
  }
  if (UrlEncodedLength(m_password.view()) > kMaxPassword) {
    m_errorText = LoadResString(kPasswordTooLong);
    return -3;
  }
  // The 128 bytes cover "UserID=", "&Password=" and "&query=getcard" beside the two longest values
  // allowed above.
  RequestBody body(128 + kMaxLogin + kMaxPassword);
  body.Append("UserID=").AppendEncoded(m_login);
  body.Append("&Password=").AppendEncoded(m_password.view());
  body.Append("&query=getcard");
  std::string reply;
  // HttpPost writes m_errorText, which must still be empty here; text left from an earlier failure
  // on this object makes the result -3.
  int result = HttpPost(ServerUrl().c_str(), body.view(), reply, m_errorText);
  if (result != 0) return result;
  return ParseKeyCardReply(reply, keyCard, sd, ap, op, m_errorText);
}

int CGetKeyCardDlg::PutPublicKey(const char* phrase, const char* publicKey,
                                 std::string& networkKey) {
  return PostPublicKey(ServerUrl(), m_login, m_password.view(), phrase, publicKey, networkKey,
                       m_errorText);
}

int PostPublicKey(const std::string& address, std::string_view login, std::string_view password,
                  const char* phrase, const char* key, std::string& networkKey,
                  std::string& errorText) {
  std::string_view keyText = key ? key : "";
  std::string_view phraseText = phrase ? phrase : "";
  // A null or empty key returns before any check, leaving errorText as it was.
  if (keyText.empty()) return -1;
  size_t keyLength = UrlEncodedLength(keyText);
  if (keyLength > kMaxPublicKey) {
    errorText = LoadResString(kPublicKeyTooLong);
    return -3;
  }
  static constexpr std::string_view kParts[] = {"UserID=", "&Password=",
                                                "&query=putpublickey&phrase=", "&key="};
  // The exact length of the body that would be sent: the four encoded values plus the four fixed
  // parts.
  size_t length = keyLength + UrlEncodedLength(login) + UrlEncodedLength(password) +
                  UrlEncodedLength(phraseText);
  for (std::string_view part : kParts) length += part.size();
  if (length > kMaxUploadBody) {
    errorText = LoadResString(kUploadTooLong);
    return -3;
  }
  // One byte beyond the body for the NUL the last AppendEncoded adds.
  RequestBody body(length + 1);
  body.Append(kParts[0]).AppendEncoded(login);
  body.Append(kParts[1]).AppendEncoded(password);
  body.Append(kParts[2]).AppendEncoded(phraseText);
  body.Append(kParts[3]).AppendEncoded(keyText);
  std::string reply;
  int result = HttpPost(address.c_str(), body.view(), reply, errorText);
  if (result != 0) return result;
  return ParsePublicKeyReply(reply, networkKey, errorText);
}

std::string ServerUrl() { return KeyServerAddress(Config::Instance()->country); }

std::string ServerHost() {
  std::string url = ServerUrl();
  // Without a "/", find gives npos and the whole address is the host, while ServerPath is empty.
  return url.substr(0, url.find('/'));
}

std::string ServerPath() {
  std::string url = ServerUrl();
  size_t slash = url.find('/');
  return slash == std::string::npos ? std::string() : url.substr(slash);
}
