#pragma once
// Who is running: the program's file version, its user agent, the machine's name.

#include <QString>

// The program's file version ("1.0.0.0") and its user agent ("Velkora/1.0.0.0").
QString FileVersion();
QString UserAgent();
// The machine's host name as the system reports it, at most 15 characters.
QString ComputerName();
