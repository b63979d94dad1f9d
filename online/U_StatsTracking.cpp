#include "online/U_StatsTracking.h"

void SendEventNow(const QString&, const QString&, int) {}
