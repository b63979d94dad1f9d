#pragma once
// The program's HTTP requests on libcurl: the plain request of the rating service and the
// album information, and the general exchange under the online clients (OAuth, Dropbox).

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// A plain GET (empty postData) or POST with the form content type and 10-second
// time-outs. True when an answer arrived, whatever its status: callers look at
// statusCode and response themselves. False when no answer came (or the URL is unusable).
bool HttpRequest(const QByteArray& url, QByteArray& response, int& statusCode,
                 const QByteArray& postData = {});

// A proxy chosen by the caller; an empty host means a direct connection.
struct THttpProxy {
  QString Host;
  int Port = 0;
};

// One request of an online client. Redirects are followed, the peer's certificate and
// name are always checked.
struct THttpCall {
  QByteArray Url;
  bool Post = false;
  QByteArray ContentType;          // POST only; empty: none sent
  QByteArray Body;                 // POST only
  QList<QByteArray> HeaderLines;   // "Name: value", sent in this order
  QByteArray UserAgent;            // empty: the program's user agent
  // Connecting, and any stretch without a byte moving either way, may last this long.
  std::chrono::milliseconds Timeout{30000};
  // When set: connecting may last this long instead of Timeout.
  std::optional<std::chrono::milliseconds> ConnectTimeout;
  // When set: the whole request, connecting included, may last at most this long.
  std::optional<std::chrono::milliseconds> TotalTimeout;
  // Unset: the proxy from the environment as curl reads it. Set: exactly this one.
  std::optional<THttpProxy> Proxy;
  bool Tls12OrNewer = true;
  QString CaFile;                  // trusted certificates; empty: the system's
  // Polled while the request runs; false stops it. Bytes sent so far and in all.
  std::function<bool(qint64 sent, qint64 total)> Continue;
};

struct THttpReply {
  bool Answered = false;   // a complete status line and header block arrived
  int StatusCode = 0;
  QByteArray StatusLine;   // "HTTP/1.1 200 OK", without the line end
  QByteArray Body;
  // Seconds the server asked to wait before the next request (Retry-After, as a number of
  // seconds or as a date); -1 when it did not ask.
  int RetryAfter = -1;
  // Without an answer: why not, as a sentence for the user.
  QString Error;
  bool Cancelled = false;  // Continue said stop
  bool TimedOut = false;
};

THttpReply HttpCall(const THttpCall& call);
