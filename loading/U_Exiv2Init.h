#pragma once
// Exiv2 writes warnings about odd files to standard error by default; the program reads
// such files routinely, so its messages are silenced once, before the first use.
void InitExiv2();
