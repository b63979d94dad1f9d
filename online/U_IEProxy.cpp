#include "online/U_IEProxy.h"

#include "Common/U_HttpRequest.h"

#include <QUrl>
#include <QtGlobal>

namespace {

QString Scheme(const QString& url) {
  for (const char* scheme : {"https", "ftp", "gopher", "socks"})
    if (url.startsWith(QLatin1String(scheme) + QLatin1String("://"), Qt::CaseInsensitive))
      return QLatin1String(scheme);
  return QStringLiteral("http");
}

// The lower-case name wins, as with curl and wget; only the https one is also read in
// capitals, since an upper-case HTTP_PROXY may be set by a web request's header (httpoxy).
QString Environment(const char* name, const char* upperName = nullptr) {
  QString value = qEnvironmentVariable(name);
  if (value.isEmpty() && upperName) value = qEnvironmentVariable(upperName);
  return value.trimmed();
}

// "http://user:secret@proxy:3128/" -> "proxy:3128". Credentials stay out of the list:
// its "host:port" form has no room for them.
QString HostAndPort(const QString& proxyVariable) {
  if (proxyVariable.isEmpty()) return {};
  const QUrl url = QUrl::fromUserInput(proxyVariable.contains(QLatin1String("://"))
                                           ? proxyVariable
                                           : QStringLiteral("http://") + proxyVariable);
  if (!url.isValid() || url.host().isEmpty()) return {};
  // curl's default proxy port, where the variable names none.
  return url.host() + QLatin1Char(':') + QString::number(url.port(1080));
}

bool Bypassed(const QString& url) {
  const QString noProxy = Environment("no_proxy", "NO_PROXY");
  if (noProxy.isEmpty()) return false;
  const QString host = QUrl(url).host().toLower();
  if (host.isEmpty()) return false;
  for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry == QLatin1String("*")) return true;
    if (entry.startsWith(QLatin1Char('.'))) entry.remove(0, 1);
    if (entry.isEmpty()) continue;
    if (host == entry || host.endsWith(QLatin1Char('.') + entry)) return true;
  }
  return false;
}

}  // namespace

QString SystemProxyList(const QString& url) {
  if (Bypassed(url)) return {};
  QStringList entries;
  const QString http = HostAndPort(Environment("http_proxy"));
  const QString https = HostAndPort(Environment("https_proxy", "HTTPS_PROXY"));
  if (!http.isEmpty()) entries << QStringLiteral("http=") + http;
  if (!https.isEmpty()) entries << QStringLiteral("https=") + https;
  return entries.join(QLatin1Char(';'));
}

bool GetProxyForUrl(const QString& url, const QString& proxyList, QString& host, int& port) {
  host.clear();
  port = 0;
  QString list = proxyList.toLower();
  if (list.isEmpty()) return false;

  bool found = false;
  const QString key = Scheme(url) + QLatin1Char('=');
  const qsizetype at = list.indexOf(key);
  if (at >= 0) {
    list = list.mid(at + key.size());
    qsizetype cut = list.indexOf(QLatin1Char(';'));
    if (cut < 0) cut = list.indexOf(QLatin1Char(' '));
    if (cut >= 0) list.truncate(cut);
    found = true;
  }
  // Entries for other schemes only.
  if (list.contains(QLatin1Char('='))) return false;
  const qsizetype colon = list.indexOf(QLatin1Char(':'));
  if (colon < 0) return found;
  host = list.left(colon);
  bool ok = false;
  port = list.mid(colon + 1).toInt(&ok);
  if (!ok) port = 0;
  return true;
}

bool GetProxyForUrl(const QString& url, QString& host, int& port) {
  return GetProxyForUrl(url, SystemProxyList(url), host, port);
}

void ApplyProxy(const QString& url, THttpCall& call) {
  THttpProxy proxy;
  if (!GetProxyForUrl(url, proxy.Host, proxy.Port)) proxy = {};
  call.Proxy = proxy;
}
