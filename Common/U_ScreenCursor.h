#pragma once
// The application-wide mouse cursor, as one setting rather than a stack: the loader's
// "back to normal" must not depend on how often a wait cursor was asked for.

enum class TScreenCursor { Default, HourGlass, AppStart };

// Does nothing without a GUI application (tests of the logic, headless benchmarks).
void SetScreenCursor(TScreenCursor cursor);
