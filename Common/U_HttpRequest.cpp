// The plain HTTP request of the rating service and the album information, on libcurl.
// Every call builds and frees its own handles, so calls share nothing and may run on any
// thread at the same time.

#include "Common/U_HttpRequest.h"

#include "Common/U_AppInfo.h"
#include "Common/U_HttpRequestInternal.h"

#include <QString>

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// The longest host, path and query the request takes. Longer parts are refused rather
// than cut, since a cut path or query would ask the server for something else.
constexpr qsizetype kMaxHostLength = 255;
constexpr qsizetype kMaxPathLength = 2047;
constexpr qsizetype kMaxQueryLength = 1023;  // the query with its leading "?"

constexpr long kMaxRedirects = 10;
constexpr std::chrono::seconds kDefaultTimeout{10};

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// curl_global_init is not thread-safe, and the first request may come from any worker.
bool CurlReady() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

// The part, or a null array when the URL has none.
QByteArray UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  QByteArray result(text);
  curl_free(text);
  return result;
}

// Limits count characters, not bytes, as a host name in another script is still short.
qsizetype Characters(const QByteArray& utf8) { return QString::fromUtf8(utf8).size(); }

UrlHandle SplitUrl(const QByteArray& url) {
  if (url.isEmpty() || url.contains('\0')) return nullptr;
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK)
    return nullptr;

  const QByteArray scheme = UrlPart(handle.get(), CURLUPART_SCHEME).toLower();
  if (scheme != "http" && scheme != "https") return nullptr;

  const QByteArray host = UrlPart(handle.get(), CURLUPART_HOST);
  if (host.isEmpty() || Characters(host) > kMaxHostLength) return nullptr;
  if (Characters(UrlPart(handle.get(), CURLUPART_PATH)) > kMaxPathLength) return nullptr;
  const QByteArray query = UrlPart(handle.get(), CURLUPART_QUERY);
  if (!query.isNull() && 1 + Characters(query) > kMaxQueryLength) return nullptr;

  // The request carries no authentication: credentials written into a URL are not sent.
  if (curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK)
    return nullptr;
  return handle;
}

struct Transfer {
  QByteArray* body = nullptr;
  std::chrono::seconds timeout{};
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;
  bool finalStatusSeen = false;  // the status line of a non-interim response has come
  long completeResponses = 0;    // header blocks of non-interim responses fully received
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  try {
    transfer->body->append(data, static_cast<qsizetype>(bytes));
  } catch (...) {
    return 0;  // out of memory: a short count makes curl stop the transfer
  }
  return bytes;
}

// Ends the transfer once no byte has moved either way for the time-out. curl's low-speed
// limit alone reacts late: it averages over several seconds, so a request body sent at
// the start keeps a silent server's "speed" above the limit for a while.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
    transfer->downloaded = downloaded;
    transfer->uploaded = uploaded;
    transfer->lastActivity = now;
  }
  return now - transfer->lastActivity >= transfer->timeout ? 1 : 0;
}

// Counts the answers that arrived, so that the result can tell an answer cut off in its
// body from a redirect whose next hop could not be reached.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  // curl's progress counts body bytes only; header lines are progress all the same.
  transfer->lastActivity = std::chrono::steady_clock::now();
  if (line.starts_with("HTTP/")) {
    // "100 Continue" and friends announce an answer without being one.
    int code = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos)
      std::from_chars(line.data() + space + 1, line.data() + line.size(), code);
    transfer->finalStatusSeen = code >= 200;
    // Only the last answer's body belongs in the response.
    transfer->body->clear();
  } else if ((line == "\r\n" || line == "\n") && transfer->finalStatusSeen) {
    transfer->finalStatusSeen = false;
    ++transfer->completeResponses;
  }
  return bytes;
}

bool Configure(CURL* easy, CURLU* url, curl_slist* headers, Transfer& transfer,
               const QByteArray& postData, std::chrono::seconds timeout) {
  const long seconds = static_cast<long>(timeout.count());
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };

  set(curl_easy_setopt(easy, CURLOPT_CURLU, url));
  // Workers call this; signals would reach whichever thread the process picks.
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  // A silent server must not hold the caller: connecting is bounded, and so is any
  // stretch without a byte moving while the request goes out or the answer comes in.
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, seconds * 1000L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds));
  set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer));
  // Redirects as a system HTTP layer follows them, never off the web.
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  // A proxy's "Connection established" is not the server's answer.
  set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));

  if (postData.isEmpty()) {
    set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  } else {
    set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(postData.size())));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postData.constData()));
  }

  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
  return ok;
}

HeaderList RequestHeaders() {
  const QByteArray userAgent = "User-Agent: " + UserAgent().toUtf8();
  curl_slist* list = nullptr;
  for (const char* header :
       {userAgent.constData(),
        "Content-Type: application/x-www-form-urlencoded; charset=\"utf-8\"",
        // curl would otherwise hold a larger body back for a "100 Continue".
        "Expect:"}) {
    curl_slist* longer = curl_slist_append(list, header);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return HeaderList(list);
}

}  // namespace

bool HttpRequestWithTimeout(const QByteArray& url, QByteArray& response, int& statusCode,
                            const QByteArray& postData, std::chrono::seconds timeout) {
  response.clear();
  if (!CurlReady()) return false;
  const UrlHandle splitUrl = SplitUrl(url);
  if (!splitUrl) return false;
  const EasyHandle easy(curl_easy_init());
  const HeaderList headers = RequestHeaders();
  if (!easy || !headers) return false;

  Transfer transfer;
  transfer.body = &response;
  transfer.timeout = timeout;
  if (!Configure(easy.get(), splitUrl.get(), headers.get(), transfer, postData, timeout))
    return false;

  const CURLcode result = curl_easy_perform(easy.get());
  // Every followed redirect is one complete answer that was not the last; one more means
  // the last hop answered, even when its body was then cut off.
  long redirects = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
  const bool answered = result == CURLE_OK || transfer.completeResponses > redirects;
  if (!answered) {
    response.clear();
    return false;
  }
  long code = 0;
  if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
    statusCode = static_cast<int>(code);
  return true;
}

bool HttpRequest(const QByteArray& url, QByteArray& response, int& statusCode,
                 const QByteArray& postData) {
  return HttpRequestWithTimeout(url, response, statusCode, postData, kDefaultTimeout);
}
