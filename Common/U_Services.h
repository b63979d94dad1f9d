#pragma once
// The upload services and the service-name table that stores them by name:
// 0 "None", 1 "Nimbora", 2 "Google", 3 "Picasa", 4 "Gmail", 5 "Minus". Index 1 is the
// stored name of svDropbox.

#include <QString>

enum E_Service { svNone = 0, svDropbox = 1 };

QString ServiceName(int index);            // empty outside the table
int ServiceFromName(const QString& name);  // first match ignoring case; 0 when none
