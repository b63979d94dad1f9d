#pragma once
// The proxy every online request goes through. The desktop's proxy setting comes from the
// environment (http_proxy, https_proxy, no_proxy) and is put into the one-line list form
// "http=host:port;https=host:port" that the lookup below reads, so that a list written by
// hand ("proxy:8080") works the same way.

#include <QString>

struct THttpCall;

// The list text of the environment for url: empty when no_proxy names url's host.
QString SystemProxyList(const QString& url);

// The proxy of url by the list text. Found may be true with an empty host: the list named
// the scheme without a usable address, which means a direct connection.
bool GetProxyForUrl(const QString& url, const QString& proxyList, QString& host, int& port);
// The same with the environment's list.
bool GetProxyForUrl(const QString& url, QString& host, int& port);

// Sets the call's proxy for its address, or a direct connection when there is none.
void ApplyProxy(const QString& url, THttpCall& call);
