#pragma once
// The diagnostic log: one line per call, to standard error when VELKORA_DEBUG is set,
// otherwise to the log file of this run. Nothing reads it back.

#include <QString>

// Safe from any thread.
void DebugLog(const QString& text);
QString DebugLogPath();
// Writes out lines of a burst that are still held back; called at exit and by the crash
// handler.
void FlushDebugLog();
