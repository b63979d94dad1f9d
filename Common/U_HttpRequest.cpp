// The program's HTTP requests on libcurl. Every call builds and frees its own handles, so calls share nothing and may run on any
// thread at the same time.

#include "Common/U_HttpRequest.h"

#include "Common/U_AppInfo.h"
#include "Common/U_HttpRequestInternal.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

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
// 8 KB, as web servers take it in their default set-up (nginx, Apache and most others).
constexpr qsizetype kMaxQueryLength = 8192;  // the query with its leading "?"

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

// Limits: the rating service's host, path and query limits apply (the online clients'
// addresses are built from settings and may carry long tokens).
UrlHandle SplitUrl(const QByteArray& url, bool limits) {
  if (url.isEmpty() || url.contains('\0')) return nullptr;
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK)
    return nullptr;

  const QByteArray scheme = UrlPart(handle.get(), CURLUPART_SCHEME).toLower();
  if (scheme != "http" && scheme != "https") return nullptr;

  const QByteArray host = UrlPart(handle.get(), CURLUPART_HOST);
  if (host.isEmpty()) return nullptr;
  if (limits) {
    if (Characters(host) > kMaxHostLength) return nullptr;
    if (Characters(UrlPart(handle.get(), CURLUPART_PATH)) > kMaxPathLength) return nullptr;
    const QByteArray query = UrlPart(handle.get(), CURLUPART_QUERY);
    if (!query.isNull() && 1 + Characters(query) > kMaxQueryLength) return nullptr;
  }

  // Requests carry their authentication in header lines: credentials written into a URL
  // are not sent.
  if (curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK)
    return nullptr;
  return handle;
}

struct Transfer {
  QByteArray* body = nullptr;
  QByteArray statusLine;
  int retryAfter = -1;
  std::chrono::milliseconds timeout{};
  const std::function<bool(qint64, qint64)>* keepGoing = nullptr;
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;
  bool finalStatusSeen = false;  // the status line of a non-interim response has come
  long completeResponses = 0;    // header blocks of non-interim responses fully received
  bool cancelled = false;
  bool timedOut = false;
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
// the start keeps a silent server's "speed" above the limit for a while. curl calls this
// at least once a second, also while nothing moves, so a cancel is noticed in time.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->keepGoing && *transfer->keepGoing &&
      !(*transfer->keepGoing)(static_cast<qint64>(uploaded), static_cast<qint64>(uploadTotal))) {
    transfer->cancelled = true;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
    transfer->downloaded = downloaded;
    transfer->uploaded = uploaded;
    transfer->lastActivity = now;
  }
  if (now - transfer->lastActivity >= transfer->timeout) {
    transfer->timedOut = true;
    return 1;
  }
  return 0;
}

// The wait a "Retry-After" header line asks for, in whole seconds from now: either a
// number of seconds or an HTTP date. Nothing for other lines and for values that are
// neither; a date in the past asks for no wait.
std::optional<int> RetryAfterSeconds(std::string_view line) {
  constexpr std::string_view kName = "retry-after:";
  if (line.size() < kName.size()) return std::nullopt;
  for (size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return std::nullopt;
  const QByteArray value = QByteArray(line.data() + kName.size(), static_cast<qsizetype>(line.size() - kName.size())).trimmed();
  if (value.isEmpty()) return std::nullopt;
  bool number = false;
  const qlonglong seconds = value.toLongLong(&number);
  if (number) return seconds < 0 ? std::nullopt : std::optional<int>(static_cast<int>(std::min<qlonglong>(seconds, INT_MAX)));
  // HTTP dates end in "GMT", which Qt's RFC 2822 reader takes only as a numeric zone.
  QString date = QString::fromLatin1(value);
  if (date.endsWith(QLatin1String(" GMT"))) date = date.chopped(4) + QStringLiteral(" +0000");
  const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
  if (!at.isValid()) return std::nullopt;
  return static_cast<int>(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(at), 0, INT_MAX));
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
    if (code >= 200) transfer->statusLine = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    // Only the last answer's body and headers belong in the response.
    transfer->body->clear();
    transfer->retryAfter = -1;
  } else if (const auto seconds = RetryAfterSeconds(line)) {
    transfer->retryAfter = *seconds;
  } else if ((line == "\r\n" || line == "\n") && transfer->finalStatusSeen) {
    transfer->finalStatusSeen = false;
    ++transfer->completeResponses;
  }
  return bytes;
}

bool Configure(CURL* easy, CURLU* url, curl_slist* headers, Transfer& transfer,
               const THttpCall& call, char* errorBuffer) {
  const long milliseconds = static_cast<long>(call.Timeout.count());
  // The low-speed guard counts whole seconds; our own idle check is the exact one.
  const long seconds = std::max(1L, (milliseconds + 999) / 1000);
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };

  set(curl_easy_setopt(easy, CURLOPT_CURLU, url));
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer));
  // Workers call this; signals would reach whichever thread the process picks.
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  // A silent server must not hold the caller: connecting is bounded, and so is any
  // stretch without a byte moving while the request goes out or the answer comes in.
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       call.ConnectTimeout ? static_cast<long>(call.ConnectTimeout->count()) : milliseconds));
  if (call.TotalTimeout)
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(call.TotalTimeout->count())));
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
  if (call.Tls12OrNewer)
    set(curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  if (!call.CaFile.isEmpty())
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, call.CaFile.toLocal8Bit().constData()));
  if (call.Proxy) {
    // An empty proxy text is curl's "no proxy at all", the environment included.
    set(curl_easy_setopt(easy, CURLOPT_PROXY, call.Proxy->Host.toUtf8().constData()));
    set(curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(call.Proxy->Port)));
  }

  if (call.Post) {
    set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(call.Body.size())));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, call.Body.constData()));
  } else {
    set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  }

  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
  return ok;
}

HeaderList RequestHeaders(const THttpCall& call) {
  QList<QByteArray> lines;
  lines << "User-Agent: " + (call.UserAgent.isEmpty() ? UserAgent().toUtf8() : call.UserAgent);
  if (!call.ContentType.isEmpty()) lines << "Content-Type: " + call.ContentType;
  // curl would otherwise hold a larger body back for a "100 Continue".
  lines << "Expect:";
  lines << call.HeaderLines;
  curl_slist* list = nullptr;
  for (const QByteArray& header : lines) {
    curl_slist* longer = curl_slist_append(list, header.constData());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return HeaderList(list);
}

THttpReply Perform(const THttpCall& call, bool urlLimits) {
  THttpReply reply;
  reply.Error = QStringLiteral("The request could not be prepared");
  if (!CurlReady()) return reply;
  const UrlHandle splitUrl = SplitUrl(call.Url, urlLimits);
  if (!splitUrl) {
    reply.Error = QStringLiteral("The address is not usable: %1").arg(QString::fromUtf8(call.Url));
    return reply;
  }
  const EasyHandle easy(curl_easy_init());
  const HeaderList headers = RequestHeaders(call);
  if (!easy || !headers) return reply;

  Transfer transfer;
  transfer.body = &reply.Body;
  transfer.timeout = call.Timeout;
  transfer.keepGoing = &call.Continue;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  if (!Configure(easy.get(), splitUrl.get(), headers.get(), transfer, call, errorBuffer))
    return reply;

  const CURLcode result = curl_easy_perform(easy.get());
  // Every followed redirect is one complete answer that was not the last; one more means
  // the last hop answered, even when its body was then cut off.
  long redirects = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
  reply.Answered = result == CURLE_OK || transfer.completeResponses > redirects;
  if (!reply.Answered) {
    reply.Body.clear();
    reply.Cancelled = transfer.cancelled;
    reply.TimedOut = transfer.timedOut || result == CURLE_OPERATION_TIMEDOUT;
    if (reply.Cancelled)
      reply.Error = QStringLiteral("The request was cancelled");
    else if (reply.TimedOut)
      reply.Error = QStringLiteral("The server did not answer in time");
    else
      reply.Error = QString::fromUtf8(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result));
    return reply;
  }
  reply.Error.clear();
  long code = 0;
  if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
    reply.StatusCode = static_cast<int>(code);
  reply.StatusLine = transfer.statusLine;
  reply.RetryAfter = transfer.retryAfter;
  return reply;
}

}  // namespace

THttpReply HttpCall(const THttpCall& call) { return Perform(call, false); }

bool HttpRequestWithTimeout(const QByteArray& url, QByteArray& response, int& statusCode,
                            const QByteArray& postData, std::chrono::seconds timeout) {
  THttpCall call;
  call.Url = url;
  call.Post = !postData.isEmpty();
  call.Body = postData;
  call.ContentType = "application/x-www-form-urlencoded; charset=\"utf-8\"";
  call.Timeout = timeout;
  // The rating service keeps the minimum protocol its system HTTP layer would allow.
  call.Tls12OrNewer = false;
  THttpReply reply = Perform(call, true);
  response = std::move(reply.Body);
  if (!reply.Answered) return false;
  statusCode = reply.StatusCode;
  return true;
}

bool HttpRequest(const QByteArray& url, QByteArray& response, int& statusCode,
                 const QByteArray& postData) {
  return HttpRequestWithTimeout(url, response, statusCode, postData, kDefaultTimeout);
}
