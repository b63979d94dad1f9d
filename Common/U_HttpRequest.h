#pragma once
// The plain HTTP request of the rating service and the album information, on libcurl with
// the program's user agent and the proxy from the environment.

#include <QByteArray>

// A plain GET (empty postData) or POST with the form content type and 10-second
// time-outs. True when an answer arrived, whatever its status: callers look at
// statusCode and response themselves. False when no answer came (or the URL is unusable).
bool HttpRequest(const QByteArray& url, QByteArray& response, int& statusCode,
                 const QByteArray& postData = {});
