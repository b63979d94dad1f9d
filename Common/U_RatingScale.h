#pragma once
// The star scale against the 0-99 percent scale of the desktop photo schema, and the
// desktop's own rating property.

#include <QString>

int StarsToPercent(int stars);  // 1, 25, 50, 75, 99 for 1 to 5 stars; 0 otherwise
int PercentToStars(int percent);

// The shell's simple-rating property does not exist on Linux desktops: always false.
bool SetShellRating(const QString& path, quint32 value);
