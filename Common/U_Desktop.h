#pragma once
// The desktop around the program as logic code sees it: the screen's density and the
// alert sound.

// A 96-dpi pixel size scaled to the screen; the first form asks the primary screen.
int ScaleToDpi(int value);
int ScaleToDpi(int value, double dotsPerInch);

// The system's default alert sound. Logic code calls MessageBeep; the application
// installs the handler that makes the sound (none in tests).
void MessageBeep();
void SetMessageBeepHandler(void (*handler)());
