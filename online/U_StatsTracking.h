#pragma once
// Usage statistics: the events the program reports to its statistics service.

#include <QString>

// Sends one usage event at once, on the calling thread. Events are not sent yet: the
// statistics sender is not built, so this records nothing for now.
void SendEventNow(const QString& action, const QString& label = {}, int value = 0);
