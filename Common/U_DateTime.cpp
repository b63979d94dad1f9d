/*
 * Turns a date and a time of day into fractional days since 1899-12-30.
 */
#include "Common/U_DateTime.h"

double DateTimeToDays(const QDate& date, const QTime& time) {
  static const QDate epoch(1899, 12, 30);
  return static_cast<double>(epoch.daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}
