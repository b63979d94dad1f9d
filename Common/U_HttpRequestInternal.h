#pragma once
// HttpRequest with a chosen time-out in place of its 10 seconds. Only tests call it: they
// need a short time-out to show that a silent server cannot hold a caller for ever.

#include <QByteArray>

#include <chrono>

// timeout applies to connecting and to any stretch without progress while sending or
// receiving, like the 10 seconds of HttpRequest.
bool HttpRequestWithTimeout(const QByteArray& url, QByteArray& response, int& statusCode,
                            const QByteArray& postData, std::chrono::seconds timeout);
