#pragma once
// The date-time encoding every date of the program uses: days since 1899-12-30 plus the
// time of day (with its milliseconds) as the fraction.

#include <QDate>
#include <QTime>

double DateTimeToDays(const QDate& date, const QTime& time);
