#pragma once
// Exiv2 writes warnings about odd files to standard error by default; the program reads
// such files routinely, so its messages are silenced once, before the first use. Its XMP
// toolkit is set up at the same time with a lock, since several threads read metadata.
void InitExiv2();
