#pragma once
// The crash reporter: a fatal signal writes a report file (the signal, a backtrace, the
// program version and the window's custom data lines) next to the debug log, in
// $XDG_STATE_HOME/Zemaworks/, named Velkora-<date>-<time>-<pid>.txt, and plays the error
// sound. A report can also be asked for by hand (Ctrl+Alt+F12) without ending the program.
//
// The signal handler may only do async-signal-safe work, so the custom data lines are
// formatted beforehand: the window calls SetCrashCustomData whenever they change.

#include <QString>

void InstallCrashReporter();
// The lines added to every report, such as "CurrentFile=/p/a.jpg" and "Count=3 / 10".
void SetCrashCustomData(const QString& lines);
// Writes a report for error without crashing; returns the report's path, empty on failure.
QString WriteCrashReport(const QString& error);
// The folder that receives the reports.
QString CrashReportFolder();
